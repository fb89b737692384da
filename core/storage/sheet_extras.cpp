#include "core/storage/sheet_extras.h"

#include <exception>
#include <unordered_set>

#include "core/storage/package_relationships.h"
#include "core/storage/xlsx_package.h"
#include "core/storage/xml_part_scanner.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

namespace {

using Name = XmlPartHandler::Name;

constexpr std::string_view kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
constexpr std::string_view kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr std::string_view kSpreadsheetDrawing = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr std::string_view kChart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr std::string_view kChartEx = "http://schemas.microsoft.com/office/drawing/2014/chartex";

bool isTrue(const char* value) {
  return value != nullptr && (std::string_view(value) == "1" || std::string_view(value) == "true");
}

// Content inside a markup-compatibility fallback repeats what its choice holds, for programs
// that cannot read the choice: it is skipped, so nothing counts twice.
class FallbackSkipper {
 public:
  // Whether the element is to be skipped; call on every start and, with `ending`, every end.
  bool skips(Name name, bool ending) {
    const bool fallback = name.is(kMarkupCompatibility, "Fallback");
    if (!ending) {
      if (depth_ > 0 || fallback) ++depth_;
      return depth_ > 0;
    }
    if (depth_ == 0) return false;
    --depth_;
    return true;
  }

 private:
  int depth_ = 0;
};

class SheetReader final : public XmlPartHandler {
 public:
  explicit SheetReader(SheetExtras& extras) : extras_(extras) {}

  void start(XmlPartScanner&, Name name, const char** attributes) override {
    ++depth_;
    if (skipper_.skips(name, false)) return;
    if (name.is(kX14, "id")) {
      inCompanionId_ = true;
      companionId_.clear();
      return;
    }
    if (name.ns == kX14) return startX14(name, attributes);
    if (!XmlPartScanner::isMain(name.ns)) return;
    const std::string_view local = name.local;
    if (local == "c") {
      cellHasFormula_ = false;
    } else if (local == "f") {
      cellHasFormula_ = true;
    } else if (local == "sheetPr") {
      const char* code = XmlPartScanner::attribute(attributes, "codeName");
      extras_.codeName = code != nullptr && *code != '\0';
    } else if (local == "pageSetUpPr") {
      if (isTrue(XmlPartScanner::attribute(attributes, "fitToPage"))) extras_.printSetup = true;
    } else if (local == "pane") {
      const char* state = XmlPartScanner::attribute(attributes, "state");
      if (state != nullptr && (std::string_view(state) == "frozen" || std::string_view(state) == "frozenSplit")) {
        extras_.frozenPanes = true;
      }
    } else if (local == "sheetProtection") {
      if (isTrue(XmlPartScanner::attribute(attributes, "sheet"))) extras_.protection = true;
    } else if (local == "autoFilter" && depth_ == 2) {
      extras_.autoFilter = true;
    } else if (local == "mergeCell") {
      ++extras_.mergedRanges;
    } else if (local == "conditionalFormatting") {
      ++extras_.conditionalFormats;
    } else if (local == "dataValidation") {
      ++extras_.validations;
    } else if (local == "hyperlink") {
      ++extras_.hyperlinks;
    } else if (local == "tablePart") {
      ++extras_.tables;
    } else if (local == "oleObject") {
      ++extras_.embeddedObjects;
    } else if (local == "brk") {
      extras_.printSetup = true;
    } else if (local == "printOptions") {
      if (isTrue(XmlPartScanner::attribute(attributes, "gridLines")) ||
          isTrue(XmlPartScanner::attribute(attributes, "headings"))) {
        extras_.printSetup = true;
      }
    } else if (local == "pageSetup") {
      const char* orientation = XmlPartScanner::attribute(attributes, "orientation");
      const char* scale = XmlPartScanner::attribute(attributes, "scale");
      if ((orientation != nullptr && std::string_view(orientation) == "landscape") ||
          (scale != nullptr && std::string_view(scale) != "100")) {
        extras_.printSetup = true;
      }
    }
  }

  void end(XmlPartScanner&, Name name) override {
    --depth_;
    if (skipper_.skips(name, true)) return;
    if (name.is(kX14, "id")) {
      inCompanionId_ = false;
      companionIds_.insert(companionId_);
    } else if (name.is(kX14, "conditionalFormatting")) {
      if (x14Rules_ == 0 || !x14Companion_) ++extras_.conditionalFormats;
    } else if (XmlPartScanner::isMain(name.ns) && name.local == "c") {
      if (cellHasFormula_) ++extras_.formulas;
      cellHasFormula_ = false;
    }
  }

  void text(XmlPartScanner&, std::string_view text) override {
    if (inCompanionId_ && companionId_.size() + text.size() <= kLongestId) companionId_ += text;
  }

 private:
  // A rule in the extension list either completes a rule of the sheet's own (a data bar's
  // extra settings, tied to it by id) or stands alone; only those that stand alone count.
  void startX14(Name name, const char** attributes) {
    if (name.local == "conditionalFormatting") {
      x14Rules_ = 0;
      x14Companion_ = true;
    } else if (name.local == "cfRule") {
      ++x14Rules_;
      const char* id = XmlPartScanner::attribute(attributes, "id");
      if (id == nullptr || companionIds_.count(id) == 0) x14Companion_ = false;
    } else if (name.local == "dataValidation") {
      ++extras_.validations;
    }
  }

  static constexpr std::size_t kLongestId = 64;
  SheetExtras& extras_;
  FallbackSkipper skipper_;
  int depth_ = 0;
  bool cellHasFormula_ = false;
  bool inCompanionId_ = false;
  std::string companionId_;
  std::unordered_set<std::string> companionIds_;
  int x14Rules_ = 0;
  bool x14Companion_ = true;
};

class NotesReader final : public XmlPartHandler {
 public:
  explicit NotesReader(SheetExtras& extras) : extras_(extras) {}
  void start(XmlPartScanner&, Name name, const char**) override {
    if (XmlPartScanner::isMain(name.ns) && name.local == "comment") ++extras_.notes;
  }
  void end(XmlPartScanner&, Name) override {}

 private:
  SheetExtras& extras_;
};

// Each anchored object counts once, by what it shows: a chart, a picture, or a shape (any
// other drawing: shapes, groups, connectors, diagrams).
class DrawingReader final : public XmlPartHandler {
 public:
  explicit DrawingReader(SheetExtras& extras) : extras_(extras) {}

  void start(XmlPartScanner&, Name name, const char**) override {
    ++depth_;
    if (skipper_.skips(name, false)) return;
    if (name.ns == kSpreadsheetDrawing &&
        (name.local == "twoCellAnchor" || name.local == "oneCellAnchor" || name.local == "absoluteAnchor")) {
      if (anchorDepth_ == 0) {
        anchorDepth_ = depth_;
        kind_ = Kind::none;
      }
      return;
    }
    if (anchorDepth_ == 0) return;
    if ((name.ns == kChart || name.ns == kChartEx) && name.local == "chart" && kind_ == Kind::frame) {
      kind_ = Kind::chart;
    } else if (kind_ == Kind::none && name.ns == kSpreadsheetDrawing) {
      if (name.local == "pic") kind_ = Kind::picture;
      if (name.local == "graphicFrame") kind_ = Kind::frame;
      if (name.local == "sp" || name.local == "grpSp" || name.local == "cxnSp" || name.local == "contentPart") {
        kind_ = Kind::shape;
      }
    }
  }

  void end(XmlPartScanner&, Name name) override {
    const int depth = depth_--;
    if (skipper_.skips(name, true)) return;
    if (depth != anchorDepth_) return;
    anchorDepth_ = 0;
    if (kind_ == Kind::chart) ++extras_.charts;
    if (kind_ == Kind::picture) ++extras_.pictures;
    if (kind_ == Kind::shape || kind_ == Kind::frame) ++extras_.shapes;
  }

 private:
  enum class Kind { none, frame, chart, picture, shape };
  SheetExtras& extras_;
  FallbackSkipper skipper_;
  int depth_ = 0;
  int anchorDepth_ = 0;
  Kind kind_ = Kind::none;
};

template <typename Reader>
void readPart(const ZipArchive& archive, const std::string& path, SheetExtras& extras) {
  const ZipEntry* entry = archive.find(path);
  if (entry == nullptr || entry->kind != ZipEntryKind::file) return;
  Reader reader(extras);
  try {
    XmlPartScanner::scan(archive, *entry, reader);
  } catch (const std::exception&) {
    // What it counted before the fault stands; the rest of the part is not known.
  }
}

// "1 nota" or "3 notas".
std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string joined(const std::vector<std::string>& items, const char* lastJoin) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? lastJoin : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

bool SheetExtras::empty() const {
  return formulas == 0 && notes == 0 && hyperlinks == 0 && charts == 0 && pictures == 0 && shapes == 0 &&
         embeddedObjects == 0 && tables == 0 && validations == 0 && conditionalFormats == 0 && mergedRanges == 0 &&
         !autoFilter && !frozenPanes && !protection && !printSetup && !codeName;
}

std::string SheetExtras::spanish() const {
  std::vector<std::string> items;
  if (formulas > 0) {
    items.push_back(counted(formulas, "fórmula (queda su valor)", "fórmulas (quedan sus valores)"));
  }
  const std::pair<std::size_t, std::pair<const char*, const char*>> counts[] = {
      {notes, {"nota", "notas"}},
      {hyperlinks, {"hipervínculo", "hipervínculos"}},
      {charts, {"gráfico", "gráficos"}},
      {pictures, {"imagen", "imágenes"}},
      {shapes, {"forma", "formas"}},
      {embeddedObjects, {"objeto incrustado", "objetos incrustados"}},
      {tables, {"tabla", "tablas"}},
      {validations, {"regla de validación de datos", "reglas de validación de datos"}},
      {conditionalFormats, {"formato condicional", "formatos condicionales"}},
      {mergedRanges, {"rango de celdas combinadas", "rangos de celdas combinadas"}},
  };
  for (const auto& [n, words] : counts) {
    if (n > 0) items.push_back(counted(n, words.first, words.second));
  }
  if (autoFilter) items.push_back("el autofiltro");
  if (frozenPanes) items.push_back("los paneles inmovilizados");
  if (protection) items.push_back("la protección de la hoja");
  if (printSetup) items.push_back("la configuración de impresión");
  if (codeName) items.push_back("el nombre de código de la hoja, con el que la nombran las macros");
  return sheet + " tiene elementos que Sarvel no conserva al guardar: " + joined(items, " y ") + ".";
}

std::string SheetExtras::english() const {
  std::vector<std::string> items;
  if (formulas > 0) items.push_back(counted(formulas, "formula (its value stays)", "formulas (their values stay)"));
  const std::pair<std::size_t, std::pair<const char*, const char*>> counts[] = {
      {notes, {"note", "notes"}},
      {hyperlinks, {"hyperlink", "hyperlinks"}},
      {charts, {"chart", "charts"}},
      {pictures, {"picture", "pictures"}},
      {shapes, {"shape", "shapes"}},
      {embeddedObjects, {"embedded object", "embedded objects"}},
      {tables, {"table", "tables"}},
      {validations, {"data-validation rule", "data-validation rules"}},
      {conditionalFormats, {"conditional format", "conditional formats"}},
      {mergedRanges, {"merged cell range", "merged cell ranges"}},
  };
  for (const auto& [n, words] : counts) {
    if (n > 0) items.push_back(counted(n, words.first, words.second));
  }
  if (autoFilter) items.push_back("the autofilter");
  if (frozenPanes) items.push_back("the frozen panes");
  if (protection) items.push_back("the sheet protection");
  if (printSetup) items.push_back("the print setup");
  if (codeName) items.push_back("the sheet's code name, by which macros know it");
  return "the save dropped from " + sheet + " what Sarvel does not keep there: " + joined(items, " and ") +
         "; the backup holds the sheet as it was";
}

std::vector<SheetExtras> SheetExtras::read(const std::filesystem::path& file) { return read(XlsxPackage(file)); }

std::vector<SheetExtras> SheetExtras::read(const XlsxPackage& package) {
  const ZipArchive& archive = package.archive();
  const std::optional<std::string> workbookPath = package.workbookPath();
  if (!workbookPath) return {};
  const XlsxPackage::Workbook workbook = package.workbook(*workbookPath);
  bool macroEnabled = false;
  try {
    PackageRelationships::forEach(archive, *workbookPath, [&](const PackageRelationships::Relationship& r) {
      macroEnabled = macroEnabled || r.isType("vbaProject");
    });
  } catch (const std::exception&) {
  }
  std::vector<SheetExtras> found;
  for (const XlsxPackage::Worksheet& sheet : workbook.worksheets) {
    SheetExtras extras;
    extras.sheet = sheet.name.value_or(sheet.path);
    readPart<SheetReader>(archive, sheet.path, extras);
    if (!macroEnabled) extras.codeName = false;
    std::vector<PackageRelationships::Relationship> relationships;
    try {
      relationships = PackageRelationships::of(archive, sheet.path);
    } catch (const std::exception&) {
    }
    for (const auto& r : relationships) {
      if (r.external) continue;
      if (r.isType("comments")) readPart<NotesReader>(archive, r.target, extras);
      if (r.isType("drawing")) readPart<DrawingReader>(archive, r.target, extras);
    }
    if (!extras.empty()) found.push_back(std::move(extras));
  }
  return found;
}

}  // namespace sarvel::storage
