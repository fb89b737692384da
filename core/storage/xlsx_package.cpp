#include "core/storage/xlsx_package.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/kernel/unicode.h"
#include "core/storage/lexical_forms.h"
#include "core/storage/part_name.h"
#include "core/storage/workbook_layout.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/xml_stream_parser.h"

namespace sarvel::storage {
namespace {

// Relationship types, compared as written (case and all), as the packaging conventions say.
constexpr std::string_view kTransitionalTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kStrictTypes = "http://purl.oclc.org/ooxml/officeDocument/relationships/";

std::string relationshipType(std::string_view base, std::string_view name) {
  std::string type(base);
  type += name;
  return type;
}

// What Sarvel reads of a relationships part: its relationships.
class RelationshipsPartHandler : public XmlHandler {
 public:
  XmlName root() const override { return {XmlNamespace::packageRelationships, "Relationships"}; }
  bool reads(const XmlName& name) const override {
    return name.is(XmlNamespace::packageRelationships, "Relationship");
  }
  void endElement(const XmlName&) override {}
  void characters(std::string_view) override {}
};

// What Sarvel reads of a workbook part: its date system and its sheets.
class WorkbookPartHandler : public XmlHandler {
 public:
  XmlName root() const override { return {XmlNamespace::spreadsheetml, "workbook"}; }
  bool reads(const XmlName& name) const override {
    return name.space == XmlNamespace::spreadsheetml &&
           (name.local == "workbookPr" || name.local == "sheets" || name.local == "sheet");
  }
  void characters(std::string_view) override {}
};

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

// A part that a relationships part may point to once at most: its relationship type, and what
// it is, with its article, for the message that refuses a second.
struct SingleType {
  std::string type;
  const char* what;
};

// What a reader looks for in a relationships part: the relationship of each id named elsewhere
// (a managed sheet's), and the one relationship of each single type.
struct Relationships {
  std::unordered_map<std::string, std::optional<Relationship>> byId;  // each id named, and what it names
  std::vector<std::optional<Relationship>> ofType;                   // in the order of the types
};

// Reads a relationships part for `Relationships`. Spreadsheet programs keep the first
// relationship of an id, and of two relationships to a part that exists once (two shared-string
// tables), each program takes the one it takes: where that could be another one than Sarvel's,
// the package is refused (XlsxAmbiguityError). A part of a few hundred kilobytes can inflate to
// millions of relationships, and nothing is kept of the others; the refusal comes at the
// second of its kind.
class RelationshipsHandler final : public RelationshipsPartHandler {
 public:
  RelationshipsHandler(std::string part, const std::vector<std::string>& named, std::vector<SingleType> types)
      : part_(std::move(part)), types_(std::move(types)) {
    found.ofType.resize(types_.size());
    for (const std::string& id : named) found.byId.emplace(id, std::nullopt);
  }

  // Also notes, for each part of `archive` that internal relationships name (targets resolved
  // from `source`), the ids of the first two relationships that name it: whether another
  // relationship shows a managed sheet's part is then known without a second reading.
  void notePartsOf(const ZipArchive& archive, std::string source) {
    archive_ = &archive;
    source_ = std::move(source);
  }

  Relationships found;
  struct Naming {
    std::string first;
    std::optional<std::string> second;
  };
  std::unordered_map<const ZipEntry*, Naming> namedParts;

  void startElement(const XmlName& name, XmlAttributes attributes) override {
    if (!name.is(XmlNamespace::packageRelationships, "Relationship")) return;
    const char* typeAttribute = attributes.find("Type");
    const char* mode = attributes.find("TargetMode");
    const char* id = attributes.find("Id");
    // A relationship type of Strict Office Open XML names a part of the Strict vocabulary that
    // Sarvel would not take for its own (a shared-string table, a sheet): the workbook would
    // read without it, and a save would lose what it holds.
    if (typeAttribute != nullptr && std::string_view(typeAttribute).starts_with(kStrictTypes)) {
      throw StrictPackageError();
    }
    if (mode != nullptr && std::string_view(mode) != "Internal" && std::string_view(mode) != "External") {
      const std::string which = id != nullptr ? "la relación '" + std::string(id) + "'" : "una relación";
      throw XlsxAmbiguityError::lexicalFormInPart(part_, "el modo de destino (TargetMode) de " + which, mode);
    }
    if (id == nullptr) return;
    const auto named = found.byId.find(id);
    if (named != found.byId.end()) {
      if (!met_.insert(id).second) throw XlsxAmbiguityError::relationshipId(part_, id);
    }
    const char* target = attributes.find("Target");
    if (target == nullptr) return;
    Relationship relationship{id, typeAttribute != nullptr ? typeAttribute : "", target,
                              mode != nullptr && std::string_view(mode) == "External"};
    for (std::size_t i = 0; i < types_.size(); ++i) {
      if (relationship.type != types_[i].type) continue;
      if (found.ofType[i]) throw XlsxAmbiguityError::relationshipType(part_, types_[i].what);
      found.ofType[i] = relationship;
    }
    if (archive_ != nullptr && !relationship.external) notePart(relationship);
    if (named != found.byId.end()) named->second = std::move(relationship);
  }

 private:
  void notePart(const Relationship& relationship) {
    const ZipEntry* entry = archive_->find(XlsxPackage::resolveTarget(source_, relationship.target));
    if (entry == nullptr) return;
    const auto [naming, added] = namedParts.try_emplace(entry, Naming{relationship.id, std::nullopt});
    if (!added && !naming->second.second && naming->second.first != relationship.id) {
      naming->second.second = relationship.id;
    }
  }

  std::string part_;
  std::vector<SingleType> types_;
  std::unordered_set<std::string> met_;
  const ZipArchive* archive_ = nullptr;
  std::string source_;
};

// Refuses a relationships part that gives one of `ids` to more than one relationship (an id
// listed twice, for two single types, is refused at once).
class RelationshipIdCounter final : public RelationshipsPartHandler {
 public:
  RelationshipIdCounter(std::string part, const std::vector<std::string>& ids) : part_(std::move(part)) {
    for (const std::string& id : ids) counts_.emplace(id, 0);
  }

  void startElement(const XmlName& name, XmlAttributes attributes) override {
    if (!name.is(XmlNamespace::packageRelationships, "Relationship")) return;
    const char* id = attributes.find("Id");
    if (id == nullptr) return;
    const auto counted = counts_.find(id);
    if (counted != counts_.end() && ++counted->second > 1) throw XlsxAmbiguityError::relationshipId(part_, id);
  }

 private:
  std::string part_;
  std::unordered_map<std::string, int> counts_;
};

Relationships readRelationships(RelationshipsHandler& handler, const ZipArchive& archive, const ZipEntry& entry) {
  XmlStreamParser::parse(archive, entry, handler);
  // The relationship of a single type was met with its id only there: whether an earlier one
  // had the same id takes a second reading, of the ids alone.
  std::vector<std::string> others;
  for (const auto& relationship : handler.found.ofType) {
    if (relationship && handler.found.byId.count(relationship->id) == 0) others.push_back(relationship->id);
  }
  if (!others.empty()) {
    RelationshipIdCounter counter(entry.path, others);
    XmlStreamParser::parse(archive, entry, counter);
  }
  return std::move(handler.found);
}

constexpr std::string_view kManaged[] = {WorkbookLayout::kDictionarySheet, WorkbookLayout::kCatalogsSheet,
                                         WorkbookLayout::kPatientsSheet};

// Which managed sheet a sheet of this name is to spreadsheet programs, which take two names
// that differ only in letter case for one, comparing them upper-cased as LibreOffice does (full
// Unicode upper-casing: "pacientes_wide", "PACıENTES_WIDE" with a dotless i and
// "PACIENTEſ_WIDE" with a long s are all "PACIENTES_WIDE"), or none.
std::optional<std::size_t> managedIndex(std::string_view name) {
  // Every character of a managed name comes from a character of at most four bytes.
  constexpr std::size_t kLongest = 4 * WorkbookLayout::kPatientsSheet.size();
  if (name.size() > kLongest) return std::nullopt;
  const std::string upper = kernel::uppercased(name);
  for (std::size_t i = 0; i < std::size(kManaged); ++i) {
    if (upper == kManaged[i]) return i;
  }
  return std::nullopt;
}

// The sheets of a workbook (workbook > sheets > sheet) that bear the name of a managed sheet,
// and its date system (workbook > workbookPr). A workbook part of a few hundred kilobytes can
// inflate to millions of sheet elements: nothing is kept of the others, and a second sheet of
// a managed name is refused where it stands (spreadsheet programs and Sarvel could each take
// another of the two).
class WorkbookHandler final : public WorkbookPartHandler {
 public:
  explicit WorkbookHandler(std::string part) : part_(std::move(part)) {}

  struct Sheet {
    std::string name;               // as written
    std::optional<std::string> id;  // its relationship id (r:id), when it names one
    std::size_t position = 0;       // among all the workbook's sheets
  };
  std::optional<Sheet> managed[std::size(kManaged)];
  bool date1904 = false;

  void startElement(const XmlName& name, XmlAttributes attributes) override {
    const int depth = ++depth_;
    if (name.space != XmlNamespace::spreadsheetml) return;
    if (depth == 2) {
      if (name.local == "workbookPr") {
        // Spreadsheet programs read "on" or " 1" each its own way; a date system taken wrongly
        // moves every date a save writes by four years and a day.
        const char* value = attributes.find("date1904");
        const std::optional<bool> flag = value != nullptr ? lexical::boolean(value) : false;
        if (!flag) throw XlsxAmbiguityError::lexicalFormInPart(part_, "el sistema de fechas (date1904)", value);
        date1904 = *flag;
      }
      inSheets_ = name.local == "sheets";
      return;
    }
    if (depth != 3 || !inSheets_ || name.local != "sheet") return;
    const std::size_t position = position_++;
    const char* sheetName = attributes.find("name");
    if (sheetName == nullptr) return;
    const std::optional<std::size_t> index = managedIndex(sheetName);
    if (!index) return;
    if (managed[*index]) throw XlsxAmbiguityError::sheetName(managed[*index]->name, sheetName);
    Sheet sheet{sheetName, std::nullopt, position};
    const char* id = attributes.find(XmlName{XmlNamespace::relationships, "id"});
    if (id != nullptr && *id != '\0') sheet.id = id;
    managed[*index] = std::move(sheet);
  }
  void endElement(const XmlName& name) override {
    if (depth_-- == 2 && name.is(XmlNamespace::spreadsheetml, "sheets")) inSheets_ = false;
  }

 private:
  std::string part_;
  int depth_ = 0;
  bool inSheets_ = false;
  std::size_t position_ = 0;
};

// A managed sheet as the workbook and its relationships name it.
struct ManagedPart {
  std::string_view sheet;  // the managed name
  std::string id;          // its relationship id
  std::string part;        // the part its relationship names
  std::size_t position;    // among the workbook's sheets
};

// Refuses a workbook in which another sheet than a managed one shows that sheet's part through
// the managed sheet's own relationship id: a save would rewrite what the other sheet shows.
class SharedSheetIdFinder final : public WorkbookPartHandler {
 public:
  explicit SharedSheetIdFinder(const std::vector<ManagedPart>& managed) : managed_(managed) {}

  void startElement(const XmlName& name, XmlAttributes attributes) override {
    const int depth = ++depth_;
    if (name.space != XmlNamespace::spreadsheetml) return;
    if (depth == 2) inSheets_ = name.local == "sheets";
    if (depth != 3 || !inSheets_ || name.local != "sheet") return;
    const std::size_t position = position_++;
    const char* id = attributes.find(XmlName{XmlNamespace::relationships, "id"});
    if (id == nullptr) return;
    for (const ManagedPart& m : managed_) {
      if (m.position == position || m.id != id) continue;
      const char* other = attributes.find("name");
      const std::string otherName = other != nullptr ? other : "";
      if (position < m.position) throw XlsxAmbiguityError::sheetsShareAPart(otherName, std::string(m.sheet), m.part);
      throw XlsxAmbiguityError::sheetsShareAPart(std::string(m.sheet), otherName, m.part);
    }
  }
  void endElement(const XmlName& name) override {
    if (depth_-- == 2 && name.is(XmlNamespace::spreadsheetml, "sheets")) inSheets_ = false;
  }

 private:
  const std::vector<ManagedPart>& managed_;
  int depth_ = 0;
  bool inSheets_ = false;
  std::size_t position_ = 0;
};

// Reads nothing of a content types part: the parser refuses in it what is refused in every part
// Sarvel reads.
class ContentTypesHandler final : public XmlHandler {
 public:
  XmlName root() const override { return {XmlNamespace::contentTypes, "Types"}; }
  bool reads(const XmlName& name) const override {
    return name.space == XmlNamespace::contentTypes && (name.local == "Default" || name.local == "Override");
  }
  void startElement(const XmlName&, XmlAttributes) override {}
  void endElement(const XmlName&) override {}
  void characters(std::string_view) override {}
};

}  // namespace

XlsxPackage::XlsxPackage(const std::filesystem::path& file) : archive_(file) {}

std::string XlsxPackage::partName(std::string name) const {
  if (const ZipEntry* entry = archive_.find(name)) return entry->path;
  return name;
}

std::string XlsxPackage::relationshipsPath(std::string_view partPath) {
  const auto slash = partPath.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : partPath.substr(0, slash + 1);
  const std::string_view base = slash == std::string_view::npos ? partPath : partPath.substr(slash + 1);
  std::string out(folder);
  out += "_rels/";
  out += base;
  out += ".rels";
  return out;
}

std::string XlsxPackage::resolveTarget(std::string_view sourcePath, std::string_view target) {
  std::string joined;
  if (!target.empty() && target.front() == '/') {
    joined = target.substr(1);
  } else {
    const auto slash = sourcePath.rfind('/');
    if (slash != std::string_view::npos) joined = sourcePath.substr(0, slash + 1);
    joined += target;
  }
  std::vector<std::string_view> segments;
  std::string_view rest(joined);
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

const ZipEntry& XlsxPackage::requireEntry(const std::string& path) const {
  const ZipEntry* entry = archive_.find(path);
  if (entry == nullptr) throw XlsxError("Falta la parte " + path + " en el libro.");
  return *entry;
}

std::optional<std::string> XlsxPackage::workbookPath() const {
  const ZipEntry* rels = archive_.find("_rels/.rels");
  if (rels == nullptr) return std::nullopt;
  RelationshipsHandler handler(rels->path, {}, {{relationshipType(kTransitionalTypes, "officeDocument"), "un libro principal"}});
  const Relationships found = readRelationships(handler, archive_, *rels);
  const std::optional<Relationship>& document = found.ofType[0];
  if (!document || document->external) return std::nullopt;
  return partName(resolveTarget("", document->target));
}

void XlsxPackage::checkContentTypes() const {
  const ZipEntry* entry = archive_.find("[Content_Types].xml");
  if (entry == nullptr) return;
  ContentTypesHandler handler;
  try {
    XmlStreamParser::parse(archive_, *entry, handler);
  } catch (const StrictPackageError&) {
    throw;
  } catch (const XlsxAmbiguityError&) {
    throw;
  } catch (const XlsxError&) {
  } catch (const ZipError&) {
  }
}

XlsxPackage::Workbook XlsxPackage::workbook(const std::string& path) const {
  Workbook result;
  result.path = path;
  const ZipEntry& workbookEntry = requireEntry(path);
  WorkbookHandler sheets(path);
  XmlStreamParser::parse(archive_, workbookEntry, sheets);
  std::vector<std::string> named;
  for (std::size_t i = 0; i < std::size(kManaged); ++i) {
    const auto& sheet = sheets.managed[i];
    if (!sheet) continue;
    // The only sheet of a managed name, written otherwise: spreadsheet programs take it for
    // the managed sheet, Sarvel would not.
    if (sheet->name != kManaged[i]) throw XlsxAmbiguityError::managedSheetName(sheet->name, kManaged[i]);
    if (sheet->id) named.push_back(*sheet->id);
  }
  const std::string relsPath = relationshipsPath(path);
  RelationshipsHandler handler(relsPath, named,
                               {{relationshipType(kTransitionalTypes, "sharedStrings"), "una tabla de textos compartidos"},
                                {relationshipType(kTransitionalTypes, "styles"), "una hoja de estilos"}});
  Relationships rels;
  rels.ofType.resize(2);
  const ZipEntry* relsEntry = archive_.find(relsPath);
  if (relsEntry != nullptr) {
    handler.notePartsOf(archive_, path);
    rels = readRelationships(handler, archive_, *relsEntry);
  }
  const std::string worksheetType = relationshipType(kTransitionalTypes, "worksheet");
  std::vector<ManagedPart> managed;
  for (std::size_t i = 0; i < std::size(kManaged); ++i) {
    const auto& sheet = sheets.managed[i];
    if (!sheet || !sheet->id) continue;
    const auto it = rels.byId.find(*sheet->id);
    if (it == rels.byId.end() || !it->second) continue;
    const Relationship& relationship = *it->second;
    if (relationship.external || relationship.type != worksheetType) continue;
    managed.push_back({kManaged[i], *sheet->id, partName(resolveTarget(path, relationship.target)), sheet->position});
  }
  std::sort(managed.begin(), managed.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
  // A part shown by two sheets, one of them managed, would be rewritten for one and changed
  // under the other: two managed sheets on one part, another sheet under a managed sheet's id,
  // another relationship to a managed sheet's part.
  for (std::size_t i = 0; i < managed.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (samePartName(managed[j].part, managed[i].part)) {
        throw XlsxAmbiguityError::sheetsShareAPart(std::string(managed[j].sheet), std::string(managed[i].sheet),
                                                   managed[i].part);
      }
    }
  }
  if (!managed.empty()) {
    SharedSheetIdFinder sharedIds(managed);
    XmlStreamParser::parse(archive_, workbookEntry, sharedIds);
    // Another relationship to a managed sheet's part: whatever it stands for would show the
    // part a save rewrites.
    for (const ManagedPart& m : managed) {
      const ZipEntry* entry = archive_.find(m.part);
      const auto naming = entry != nullptr ? handler.namedParts.find(entry) : handler.namedParts.end();
      if (naming == handler.namedParts.end()) continue;
      const std::optional<std::string>& other = naming->second.first != m.id ? naming->second.first : naming->second.second;
      if (other) throw XlsxAmbiguityError::partNamedTwice(relsPath, m.part, m.sheet, *other);
    }
  }
  for (ManagedPart& sheet : managed) result.worksheets.push_back({std::string(sheet.sheet), std::move(sheet.part)});
  const auto internalTarget = [&](const std::optional<Relationship>& r) -> std::optional<std::string> {
    if (!r || r->external) return std::nullopt;
    return partName(resolveTarget(path, r->target));
  };
  result.sharedStringsPath = internalTarget(rels.ofType[0]);
  result.stylesPath = internalTarget(rels.ofType[1]);
  result.date1904 = sheets.date1904;
  return result;
}

std::optional<SharedStringTable> XlsxPackage::sharedStrings(const Workbook& workbook) const {
  if (!workbook.sharedStringsPath) return std::nullopt;
  const ZipEntry* entry = archive_.find(*workbook.sharedStringsPath);
  if (entry == nullptr) return std::nullopt;
  return SharedStringTable::read(archive_, *entry);
}

CellDateStyles XlsxPackage::dateStyles(const Workbook& workbook) const {
  const ZipEntry* entry = workbook.stylesPath ? archive_.find(*workbook.stylesPath) : nullptr;
  if (entry == nullptr) return CellDateStyles();
  return CellDateStyles::read(archive_, *entry);
}

void XlsxPackage::readWorksheet(const std::string& path, const SharedStringTable* sharedStrings,
                                WorksheetSink& sink, const CellDateStyles* dateStyles,
                                std::string_view sheetName) const {
  WorksheetStream::read(archive_, requireEntry(path), sharedStrings, sink, dateStyles, sheetName);
}

}  // namespace sarvel::storage
