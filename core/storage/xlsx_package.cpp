#include "core/storage/xlsx_package.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/kernel/unicode.h"
#include "core/storage/workbook_layout.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/xml_stream_parser.h"

namespace sarvel::storage {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

// A part that a relationships part may point to once at most: the ending of its relationship
// type ("/styles"), and what it is, with its article, for the message that refuses a second.
struct SingleType {
  std::string_view ending;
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
class RelationshipsHandler final : public XmlHandler {
 public:
  RelationshipsHandler(std::string part, const std::vector<std::string>& named, std::vector<SingleType> types)
      : part_(std::move(part)), types_(std::move(types)) {
    found.ofType.resize(types_.size());
    for (const std::string& id : named) found.byId.emplace(id, std::nullopt);
  }

  Relationships found;

  void startElement(std::string_view name, const char** attributes) override {
    if (localName(name) != "Relationship") return;
    const char* id = findAttributeExact(attributes, "Id");
    if (id == nullptr) return;
    const auto named = found.byId.find(id);
    if (named != found.byId.end()) {
      if (!met_.insert(id).second) throw XlsxAmbiguityError::relationshipId(part_, id);
    }
    const char* target = findAttributeExact(attributes, "Target");
    if (target == nullptr) return;
    const char* typeAttribute = findAttributeExact(attributes, "Type");
    const char* mode = findAttributeExact(attributes, "TargetMode");
    Relationship relationship{id, typeAttribute != nullptr ? typeAttribute : "", target,
                              mode != nullptr && std::string_view(mode) == "External"};
    for (std::size_t i = 0; i < types_.size(); ++i) {
      if (!endsWith(relationship.type, types_[i].ending)) continue;
      if (found.ofType[i]) throw XlsxAmbiguityError::relationshipType(part_, types_[i].what);
      found.ofType[i] = relationship;
    }
    if (named != found.byId.end()) named->second = std::move(relationship);
  }
  void endElement(std::string_view) override {}
  void characters(std::string_view) override {}

 private:
  std::string part_;
  std::vector<SingleType> types_;
  std::unordered_set<std::string> met_;
};

// Refuses a relationships part that gives one of `ids` to more than one relationship (an id
// listed twice, for two single types, is refused at once).
class RelationshipIdCounter final : public XmlHandler {
 public:
  RelationshipIdCounter(std::string part, const std::vector<std::string>& ids) : part_(std::move(part)) {
    for (const std::string& id : ids) counts_.emplace(id, 0);
  }

  void startElement(std::string_view name, const char** attributes) override {
    if (localName(name) != "Relationship") return;
    const char* id = findAttributeExact(attributes, "Id");
    if (id == nullptr) return;
    const auto counted = counts_.find(id);
    if (counted != counts_.end() && ++counted->second > 1) throw XlsxAmbiguityError::relationshipId(part_, id);
  }
  void endElement(std::string_view) override {}
  void characters(std::string_view) override {}

 private:
  std::string part_;
  std::unordered_map<std::string, int> counts_;
};

Relationships readRelationships(const ZipArchive& archive, const ZipEntry& entry, const std::vector<std::string>& named,
                                std::vector<SingleType> types) {
  RelationshipsHandler handler(entry.path, named, std::move(types));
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
// that differ only in letter case for one (full Unicode case folding: "pacientes_wide" and
// "PACIENTEſ_WIDE" are "PACIENTES_WIDE"), or none.
std::optional<std::size_t> managedIndex(std::string_view name) {
  // Every character of a managed name folds from one character of at most four bytes.
  constexpr std::size_t kLongest = 4 * WorkbookLayout::kPatientsSheet.size();
  if (name.size() > kLongest) return std::nullopt;
  const auto sameLetters = [](std::string_view a, std::string_view managed) {
    if (a.size() != managed.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != managed[i]) return false;
    }
    return true;
  };
  if (kernel::isAscii(name)) {
    for (std::size_t i = 0; i < std::size(kManaged); ++i) {
      if (sameLetters(name, kManaged[i])) return i;
    }
    return std::nullopt;
  }
  const std::string folded = kernel::caseFolded(name);
  if (!kernel::isAscii(folded)) return std::nullopt;
  for (std::size_t i = 0; i < std::size(kManaged); ++i) {
    if (sameLetters(folded, kManaged[i])) return i;
  }
  return std::nullopt;
}

// The sheets of a workbook that bear the name of a managed sheet. A workbook part of a few
// hundred kilobytes can inflate to millions of sheet elements: nothing is kept of the others,
// and a second sheet of a managed name is refused where it stands (spreadsheet programs and
// Sarvel could each take another of the two).
class WorkbookHandler final : public XmlHandler {
 public:
  struct Sheet {
    std::string name;               // as written
    std::optional<std::string> id;  // its relationship id, when it names one
    std::size_t position = 0;       // among all the workbook's sheets
  };
  std::optional<Sheet> managed[std::size(kManaged)];
  bool date1904 = false;

  void startElement(std::string_view name, const char** attributes) override {
    if (localName(name) == "workbookPr") {
      const char* value = findAttribute(attributes, "date1904");
      date1904 = value != nullptr && (std::string_view(value) == "1" || std::string_view(value) == "true");
      return;
    }
    if (localName(name) != "sheet") return;
    const std::size_t position = position_++;
    const char* sheetName = findAttributeExact(attributes, "name");
    if (sheetName == nullptr) return;
    const std::optional<std::size_t> index = managedIndex(sheetName);
    if (!index) return;
    if (managed[*index]) throw XlsxAmbiguityError::sheetName(managed[*index]->name, sheetName);
    Sheet sheet{sheetName, std::nullopt, position};
    // The relationship id is the prefixed "id" attribute (r:id in the usual spelling).
    for (const char** a = attributes; *a != nullptr; a += 2) {
      const std::string_view attribute(a[0]);
      if (attribute != "id" && localName(attribute) == "id") {
        if (*a[1] != '\0') sheet.id = a[1];
        break;
      }
    }
    managed[*index] = std::move(sheet);
  }
  void endElement(std::string_view) override {}
  void characters(std::string_view) override {}

 private:
  std::size_t position_ = 0;
};

}  // namespace

XlsxPackage::XlsxPackage(const std::filesystem::path& file) : archive_(file) {}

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
  const Relationships found = readRelationships(archive_, *rels, {}, {{"/officeDocument", "un libro principal"}});
  const std::optional<Relationship>& document = found.ofType[0];
  if (!document || document->external) return std::nullopt;
  return resolveTarget("", document->target);
}

XlsxPackage::Workbook XlsxPackage::workbook(const std::string& path) const {
  Workbook result;
  result.path = path;
  WorkbookHandler sheets;
  XmlStreamParser::parse(archive_, requireEntry(path), sheets);
  std::vector<std::string> named;
  for (std::size_t i = 0; i < std::size(kManaged); ++i) {
    const auto& sheet = sheets.managed[i];
    // Only a sheet of the managed name as written is that managed sheet.
    if (sheet && sheet->name == kManaged[i] && sheet->id) named.push_back(*sheet->id);
  }
  Relationships rels;
  rels.ofType.resize(2);
  if (const ZipEntry* entry = archive_.find(relationshipsPath(path))) {
    rels = readRelationships(archive_, *entry, named,
                             {{"/sharedStrings", "una tabla de textos compartidos"}, {"/styles", "una hoja de estilos"}});
  }
  std::vector<std::pair<std::size_t, Worksheet>> managed;
  for (std::size_t i = 0; i < std::size(kManaged); ++i) {
    const auto& sheet = sheets.managed[i];
    if (!sheet || sheet->name != kManaged[i] || !sheet->id) continue;
    const auto it = rels.byId.find(*sheet->id);
    if (it == rels.byId.end() || !it->second) continue;
    const Relationship& relationship = *it->second;
    if (relationship.external || !endsWith(relationship.type, "/worksheet")) continue;
    managed.push_back({sheet->position, {std::string(kManaged[i]), resolveTarget(path, relationship.target)}});
  }
  std::sort(managed.begin(), managed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [position, sheet] : managed) result.worksheets.push_back(std::move(sheet));
  const auto internalTarget = [&](const std::optional<Relationship>& r) -> std::optional<std::string> {
    if (!r || r->external) return std::nullopt;
    return resolveTarget(path, r->target);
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
                                WorksheetSink& sink, const CellDateStyles* dateStyles) const {
  WorksheetStream::read(archive_, requireEntry(path), sharedStrings, sink, dateStyles);
}

}  // namespace sarvel::storage
