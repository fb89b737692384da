/*
 * Counts, for each worksheet of a workbook package, what a save that keeps only cell values would
 * drop, and words the result as Spanish or English sentences. read finds the workbook part and
 * checks its relationships for a vbaProject. For each worksheet it streams the sheet's XML through
 * SheetReader, then follows the sheet's internal relationships to notes (NotesReader), drawings
 * (DrawingReader), pivot tables and table parts. The readers are XmlPartScanner handlers that
 * write straight into one SheetExtras, and each skips markup-compatibility fallback content. Table
 * parts are gathered per sheet and handed to TableReferences::read once every sheet is read, and
 * only sheets with something to say are returned.
 */
#include "core/storage/sheet_extras.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <unordered_set>

#include "core/storage/lexical_forms.h"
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

// Only "1" and "true" count; a missing attribute, "0" or "false" all read as false.
bool isTrue(const char* value) {
  return value != nullptr && (std::string_view(value) == "1" || std::string_view(value) == "true");
}

// An unsigned number as the formats write one (plain digits), or none.
std::optional<uint64_t> wholeNumber(const char* text) {
  if (text == nullptr) return std::nullopt;
  return lexical::unsignedInt(text);
}

// Content inside a markup-compatibility fallback repeats what its choice holds, for programs
// that cannot read the choice: it is skipped, so nothing counts twice.
class FallbackSkipper {
 public:
  // Whether the element is to be skipped; call on every start and, with `ending`, every end.
  bool skips(Name name, bool ending) {
    // Inside a fallback, every start adds one and every end takes one off. For
    // <mc:Fallback><a/></mc:Fallback> the starts give 1 then 2 and the ends give 1 then 0, and all
    // four are skipped.
    const bool fallback = name.is(kMarkupCompatibility, "Fallback");
    if (!ending) {
      if (depth_ > 0 || fallback) ++depth_;
      return depth_ > 0;
    }
    // Ends outside any fallback pass through; this relies on every end matching an earlier start.
    if (depth_ == 0) return false;
    --depth_;
    return true;
  }

 private:
  // Elements open from the outermost fallback inward; zero outside a fallback.
  int depth_ = 0;
};

// Elements that occur once set a flag, and repeated ones add to a count. A cell is counted on its
// end tag, once it is known whether an f element appeared inside it.
class SheetReader final : public XmlPartHandler {
 public:
  explicit SheetReader(SheetExtras& extras) : extras_(extras) {}

  void start(XmlPartScanner&, Name name, const char** attributes) override {
    // depth_ counts every element, skipped ones too, so depth 2 is always a direct child of the
    // worksheet root.
    ++depth_;
    if (skipper_.skips(name, false)) return;
    // The text of an x14 id links a main rule to its extension companion; text() gathers it and
    // end() files it in companionIds_.
    if (name.is(kX14, "id")) {
      inCompanionId_ = true;
      companionId_.clear();
      return;
    }
    if (name.ns == kX14) return startX14(name, attributes);
    if (!XmlPartScanner::isMain(name.ns)) return;
    const std::string_view local = name.local;
    // The formula flag starts clear at each c and is set by an f inside it; end() turns it into a
    // count.
    if (local == "c") {
      cellHasFormula_ = false;
    } else if (local == "f") {
      cellHasFormula_ = true;
    } else if (local == "sheetPr") {
      const char* code = XmlPartScanner::attribute(attributes, "codeName");
      // An empty codeName counts as none; read() also clears the flag unless the workbook has a
      // vbaProject relationship.
      extras_.codeName = code != nullptr && *code != '\0';
    } else if (local == "pageSetUpPr") {
      if (isTrue(XmlPartScanner::attribute(attributes, "fitToPage"))) extras_.printSetup = true;
    } else if (local == "pane") {
      const char* state = XmlPartScanner::attribute(attributes, "state");
      // Panes in any other state, or with no state, leave the flag as it is.
      if (state != nullptr && (std::string_view(state) == "frozen" || std::string_view(state) == "frozenSplit")) {
        extras_.frozenPanes = true;
      }
    } else if (local == "sheetProtection") {
      if (isTrue(XmlPartScanner::attribute(attributes, "sheet"))) extras_.protection = true;
    } else if (local == "autoFilter" && depth_ == 2) {
      extras_.autoFilter = true;
    } else if (local == "row") {
      if (isTrue(XmlPartScanner::attribute(attributes, "hidden"))) ++extras_.hiddenRows;
    } else if (local == "col") {
      // A col element can stand for a run of columns, so it adds columnSpan rather than one.
      if (isTrue(XmlPartScanner::attribute(attributes, "hidden"))) extras_.hiddenColumns += columnSpan(attributes);
    } else if (local == "tabColor") {
      extras_.tabColour = true;
    } else if (local == "picture" && depth_ == 2) {
      extras_.backgroundPicture = true;
    } else if (local == "control") {
      ++extras_.formControls;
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
      // Landscape, or any scale written other than "100", counts; a missing scale does not.
      if ((orientation != nullptr && std::string_view(orientation) == "landscape") ||
          (scale != nullptr && std::string_view(scale) != "100")) {
        extras_.printSetup = true;
      }
    }
  }

  void end(XmlPartScanner&, Name name) override {
    // Decrementing before the skip check mirrors start(), which increments before it, so depths
    // stay matched.
    --depth_;
    if (skipper_.skips(name, true)) return;
    if (name.is(kX14, "id")) {
      inCompanionId_ = false;
      // x14 cfRules that start after this are checked against the set.
      companionIds_.insert(companionId_);
    } else if (name.is(kX14, "conditionalFormatting")) {
      // An x14 formatting counts as a range of its own when it holds no rules or has a rule
      // without a known companion. When every rule completes a main rule, the main element has
      // already been counted. Example: two rules whose ids are both in the set add nothing; if one
      // id is missing, the element adds one.
      if (x14Rules_ == 0 || !x14Companion_) ++extras_.conditionalFormats;
    } else if (XmlPartScanner::isMain(name.ns) && name.local == "c") {
      // The flag is cleared so that a later end of c without its own start cannot count this
      // formula again.
      if (cellHasFormula_) ++extras_.formulas;
      cellHasFormula_ = false;
    }
  }

  void text(XmlPartScanner&, std::string_view text) override {
    // Text can arrive in several chunks, so it is appended. A chunk that would take the id past
    // kLongestId characters is dropped, which caps the size of any one stored id.
    if (inCompanionId_ && companionId_.size() + text.size() <= kLongestId) companionId_ += text;
  }

 private:
  // A rule in the extension list either completes a rule of the sheet's own (a data bar's
  // extra settings, tied to it by id) or stands alone; only those that stand alone count.
  void startX14(Name name, const char** attributes) {
    // Each x14 conditionalFormatting resets the rule count and assumes companions until a rule
    // shows otherwise.
    if (name.local == "conditionalFormatting") {
      x14Rules_ = 0;
      x14Companion_ = true;
    } else if (name.local == "cfRule") {
      ++x14Rules_;
      const char* id = XmlPartScanner::attribute(attributes, "id");
      // A single rule with no id, or with an id that no main rule carries, makes the whole element
      // stand alone.
      if (id == nullptr || companionIds_.count(id) == 0) x14Companion_ = false;
    } else if (name.local == "dataValidation") {
      ++extras_.validations;
    } else if (name.local == "sparkline") {
      ++extras_.sparklines;
    }
  }

  // The columns a column element stands for (min to max, within the sheet's 16,384); one when
  // its bounds cannot be read.
  static std::size_t columnSpan(const char** attributes) {
    constexpr uint64_t kLastColumn = 16384;
    const std::optional<uint64_t> min = wholeNumber(XmlPartScanner::attribute(attributes, "min"));
    const std::optional<uint64_t> max = wholeNumber(XmlPartScanner::attribute(attributes, "max"));
    // Unreadable, zero or reversed bounds fall back to one column.
    if (!min || !max || *min == 0 || *max < *min) return 1;
    if (*min > kLastColumn) return 0;
    // Ranges that run past the last column are cut there: min 16380 and max 20000 give 16384 −
    // 16380 + 1 = 5, and min 3 and max 5 give 3. A range that starts beyond the last column counts
    // none.
    return static_cast<std::size_t>(std::min(*max, kLastColumn) - *min + 1);
  }

  static constexpr std::size_t kLongestId = 64;
  SheetExtras& extras_;
  FallbackSkipper skipper_;
  int depth_ = 0;
  bool cellHasFormula_ = false;
  bool inCompanionId_ = false;
  std::string companionId_;
  // Filled as the sheet streams and kept across conditionalFormatting elements.
  std::unordered_set<std::string> companionIds_;
  // State of the x14 conditionalFormatting now open: its rule count, and whether every rule so far
  // had a known companion.
  int x14Rules_ = 0;
  bool x14Companion_ = true;
};

class NotesReader final : public XmlPartHandler {
 public:
  explicit NotesReader(SheetExtras& extras) : extras_(extras) {}
  void start(XmlPartScanner&, Name name, const char**) override {
    // Each comment element in the main namespace is one note; nothing else in the part is read.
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
    // Counted before the skip check, as end() uncounts before it, so anchor depths stay
    // comparable.
    ++depth_;
    if (skipper_.skips(name, false)) return;
    if (name.ns == kSpreadsheetDrawing &&
        (name.local == "twoCellAnchor" || name.local == "oneCellAnchor" || name.local == "absoluteAnchor")) {
      // An anchor nested in another does not start a new object; the outer anchor's count stands.
      if (anchorDepth_ == 0) {
        anchorDepth_ = depth_;
        // Each anchor's kind starts unknown and is settled by the first drawing element seen
        // inside it.
        kind_ = Kind::none;
      }
      return;
    }
    if (anchorDepth_ == 0) return;
    // A chart only upgrades a graphic frame; a frame with no chart inside ends up counted as a
    // shape.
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
    // The depth before the decrement is the one start() gave this element, so only the anchor that
    // opened the object matches anchorDepth_.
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

// An absent path or a directory entry is not a part to read.
bool isFile(const ZipArchive& archive, const std::string& path) {
  const ZipEntry* entry = archive.find(path);
  return entry != nullptr && entry->kind == ZipEntryKind::file;
}

template <typename Reader>
void readPart(const ZipArchive& archive, const std::string& path, SheetExtras& extras) {
  // A missing part counts nothing, and no reader is built for it.
  if (!isFile(archive, path)) return;
  Reader reader(extras);
  try {
    XmlPartScanner::scan(archive, *archive.find(path), reader);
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
    // Items are joined by commas and the last by lastJoin: ["a","b","c"] with " y " gives "a, b y
    // c". One item stands alone, and no items give an empty string.
    if (i > 0) text += i + 1 == items.size() ? lastJoin : ", ";
    text += items[i];
  }
  return text;
}

// The values index the word tables in saidItems, so Spanish must stay 0 and English 1.
enum class Language { spanish = 0, english = 1 };

// What a sheet holds, in the order it is said, in one language.
std::vector<std::string> saidItems(const SheetExtras& e, Language language) {
  struct Count {
    std::size_t n;
    const char* words[2][2];  // by language: one, many
  };
  const Count counts[] = {
      {e.formulas,
       {{"fórmula (queda su valor)", "fórmulas (quedan sus valores)"},
        {"formula (its value stays)", "formulas (their values stay)"}}},
      {e.notes, {{"nota", "notas"}, {"note", "notes"}}},
      {e.hyperlinks, {{"hipervínculo", "hipervínculos"}, {"hyperlink", "hyperlinks"}}},
      {e.charts, {{"gráfico", "gráficos"}, {"chart", "charts"}}},
      {e.pictures, {{"imagen", "imágenes"}, {"picture", "pictures"}}},
      {e.shapes, {{"forma", "formas"}, {"shape", "shapes"}}},
      {e.embeddedObjects, {{"objeto incrustado", "objetos incrustados"}, {"embedded object", "embedded objects"}}},
      {e.sparklines, {{"minigráfico", "minigráficos"}, {"sparkline", "sparklines"}}},
      {e.tables, {{"tabla", "tablas"}, {"table", "tables"}}},
      {e.pivotTables, {{"tabla dinámica", "tablas dinámicas"}, {"pivot table", "pivot tables"}}},
      {e.formControls, {{"control de formulario", "controles de formulario"}, {"form control", "form controls"}}},
      {e.validations,
       {{"regla de validación de datos", "reglas de validación de datos"},
        {"data-validation rule", "data-validation rules"}}},
      {e.conditionalFormats,
       {{"formato condicional", "formatos condicionales"}, {"conditional format", "conditional formats"}}},
      {e.mergedRanges,
       {{"rango de celdas combinadas", "rangos de celdas combinadas"}, {"merged cell range", "merged cell ranges"}}},
      {e.hiddenRows,
       {{"fila oculta (volverá a verse)", "filas ocultas (volverán a verse)"},
        {"hidden row (it shows again)", "hidden rows (they show again)"}}},
      {e.hiddenColumns,
       {{"columna oculta (volverá a verse)", "columnas ocultas (volverán a verse)"},
        {"hidden column (it shows again)", "hidden columns (they show again)"}}},
  };
  struct Flag {
    bool set;
    const char* words[2];
  };
  const Flag flags[] = {
      {e.autoFilter, {"el autofiltro", "the autofilter"}},
      {e.frozenPanes, {"los paneles inmovilizados", "the frozen panes"}},
      {e.backgroundPicture, {"la imagen de fondo", "the background picture"}},
      {e.tabColour, {"el color de la pestaña", "the tab colour"}},
      {e.protection, {"la protección de la hoja", "the sheet protection"}},
      {e.printSetup, {"la configuración de impresión", "the print setup"}},
      {e.codeName,
       {"el nombre de código de la hoja, con el que la nombran las macros",
        "the sheet's code name, by which macros know it"}},
  };
  // Counts come first in table order, then flags; a zero count or an unset flag adds nothing.
  const auto l = static_cast<std::size_t>(language);
  std::vector<std::string> items;
  for (const Count& c : counts) {
    if (c.n > 0) items.push_back(counted(c.n, c.words[l][0], c.words[l][1]));
  }
  for (const Flag& f : flags) {
    if (f.set) items.push_back(f.words[l]);
  }
  return items;
}

// What names the tables, in one language.
std::vector<std::string> referenceItems(const TableReferences& r, Language language) {
  const bool es = language == Language::spanish;
  std::vector<std::string> items;
  for (const TableReferences::SheetFormulas& f : r.formulas) {
    items.push_back(counted(f.formulas, es ? "fórmula de " : "formula on ", es ? "fórmulas de " : "formulas on ") +
                    f.sheet);
  }
  if (r.moreFormulas > 0) {
    items.push_back(es ? counted(r.moreFormulas, "fórmula de otra hoja", "fórmulas de otras hojas")
                       : counted(r.moreFormulas, "formula on another sheet", "formulas on other sheets"));
  }
  // "el nombre definido Total", or "12 nombres definidos (A, B, ... y 4 más)".
  if (r.definedNames.size() == 1 && r.moreDefinedNames == 0) {
    items.push_back((es ? "el nombre definido " : "the defined name ") + r.definedNames[0]);
  } else if (!r.definedNames.empty()) {
    std::vector<std::string> names = r.definedNames;
    if (r.moreDefinedNames > 0) names.push_back(std::to_string(r.moreDefinedNames) + (es ? " más" : " more"));
    items.push_back(std::to_string(r.definedNames.size() + r.moreDefinedNames) +
                    (es ? " nombres definidos (" : " defined names (") + joined(names, es ? " y " : " and ") + ")");
  }
  for (const TableReferences::PivotTable& p : r.pivotTables) {
    items.push_back((es ? "la tabla dinámica " : "the pivot table ") + p.name + (es ? " de " : " on ") + p.sheet);
  }
  if (r.morePivotTables > 0) {
    items.push_back(es ? counted(r.morePivotTables, "tabla dinámica más", "tablas dinámicas más")
                       : counted(r.morePivotTables, "more pivot table", "more pivot tables"));
  }
  if (r.pivotCaches > 0) {
    items.push_back(es ? counted(r.pivotCaches, "caché de tabla dinámica", "cachés de tablas dinámicas")
                       : counted(r.pivotCaches, "pivot cache", "pivot caches"));
  }
  return items;
}

// "Pacientes", "Pacientes y Otra", "T1, T2 y 3 más".
std::string tableNames(const TableReferences& r, Language language) {
  std::vector<std::string> names = r.tables;
  const bool es = language == Language::spanish;
  if (r.moreTables > 0) names.push_back(std::to_string(r.moreTables) + (es ? " más" : " more"));
  return joined(names, es ? " y " : " and ");
}

}  // namespace

// Only counts and flags decide emptiness; tableReferences does not enter into it.
bool SheetExtras::empty() const { return saidItems(*this, Language::english).empty(); }

std::string SheetExtras::spanish() const {
  return sheet + " tiene elementos que Sarvel no conserva al guardar: " +
         joined(saidItems(*this, Language::spanish), " y ") + ".";
}

std::string SheetExtras::english() const {
  return "the save dropped from " + sheet + " what Sarvel does not keep there: " +
         joined(saidItems(*this, Language::english), " and ") + "; the backup holds the sheet as it was";
}

std::string SheetExtras::spanishTableReferences() const {
  const TableReferences& r = tableReferences;
  if (r.empty()) return {};
  // The singular wording is used only when the sheet has exactly one table in all, whether listed
  // or counted in moreTables.
  const bool one = r.tables.size() + r.moreTables == 1;
  return (one ? "La tabla " : "Las tablas ") + tableNames(r, Language::spanish) + " de " + sheet +
         (one ? " se nombra" : " se nombran") + " también en " + joined(referenceItems(r, Language::spanish), " y ") +
         ": tras guardar no nombrarán nada (las fórmulas mostrarán un error, Err:508 en LibreOffice).";
}

std::string SheetExtras::englishTableReferences() const {
  const TableReferences& r = tableReferences;
  if (r.empty()) return {};
  const bool one = r.tables.size() + r.moreTables == 1;
  return std::string("the save dropped ") + (one ? "table " : "tables ") + tableNames(r, Language::english) + " of " +
         sheet + ", which " + joined(referenceItems(r, Language::english), " and ") +
         " still name: they now name nothing (formulas show an error, Err:508 in LibreOffice)";
}

std::vector<SheetExtras> SheetExtras::read(const std::filesystem::path& file) { return read(XlsxPackage(file)); }

std::vector<SheetExtras> SheetExtras::read(const XlsxPackage& package) {
  const ZipArchive& archive = package.archive();
  const std::optional<std::string> workbookPath = package.workbookPath();
  // A package with no workbook part has no sheets to report.
  if (!workbookPath) return {};
  const XlsxPackage::Workbook workbook = package.workbook(*workbookPath);
  bool macroEnabled = false;
  try {
    // Any vbaProject relationship marks the workbook as macro-enabled. If the relationships cannot
    // be read, the flag stays false, which clears every code name.
    PackageRelationships::forEach(archive, *workbookPath, [&](const PackageRelationships::Relationship& r) {
      macroEnabled = macroEnabled || r.isType("vbaProject");
    });
  } catch (const std::exception&) {
  }
  std::vector<SheetExtras> all;
  std::vector<std::string> parts;
  std::vector<std::vector<std::string>> tableParts;  // by sheet
  for (const XlsxPackage::Worksheet& sheet : workbook.worksheets) {
    // all, parts and tableParts grow together, one entry per worksheet, so index i names the same
    // sheet in each.
    SheetExtras& extras = all.emplace_back();
    parts.push_back(sheet.path);
    std::vector<std::string>& sheetTables = tableParts.emplace_back();
    // A sheet with no name is shown by its part path.
    extras.sheet = sheet.name.value_or(sheet.path);
    readPart<SheetReader>(archive, sheet.path, extras);
    if (!macroEnabled) extras.codeName = false;
    std::vector<PackageRelationships::Relationship> relationships;
    // If the relationships cannot be read, the sheet keeps only what its own part gave.
    try {
      relationships = PackageRelationships::of(archive, sheet.path);
    } catch (const std::exception&) {
    }
    for (const auto& r : relationships) {
      // External targets are not parts of this package.
      if (r.external) continue;
      if (r.isType("comments")) readPart<NotesReader>(archive, r.target, extras);
      if (r.isType("drawing")) readPart<DrawingReader>(archive, r.target, extras);
      // A pivot table counts only if its part is present as a file.
      if (r.isType("pivotTable") && isFile(archive, r.target)) ++extras.pivotTables;
      if (r.isType("table")) sheetTables.push_back(r.target);
    }
  }
  // Table references need every sheet's parts at once, so they are read after the loop and matched
  // back to the sheets by position.
  std::vector<TableReferences> references = TableReferences::read(archive, *workbookPath, parts, tableParts);
  std::vector<SheetExtras> found;
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i].tableReferences = std::move(references[i]);
    // Sheets with nothing to say are left out, and the rest keep workbook order.
    if (!all[i].empty()) found.push_back(std::move(all[i]));
  }
  return found;
}

}  // namespace sarvel::storage
