#include "core/storage/table_references.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/storage/package_relationships.h"
#include "core/storage/table_name_matcher.h"
#include "core/storage/xml_part_scanner.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

namespace {

using Name = XmlPartHandler::Name;
using Relationship = PackageRelationships::Relationship;

constexpr std::string_view kOfficeRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// What is found so far: for each managed sheet its references, and which tables are named.
struct Findings {
  std::vector<TableReferences> bySheet;
  std::vector<bool> named;
};

// The tables of all managed sheets in one list, with the sheet each belongs to.
struct Tables {
  std::size_t sheets = 0;
  std::vector<std::string> names;
  std::vector<std::size_t> sheetOf;
};

void listOnce(std::vector<std::string>& listed, std::size_t& more, const std::string& name) {
  if (std::find(listed.begin(), listed.end(), name) != listed.end()) return;
  if (listed.size() < TableReferences::kListed) {
    listed.push_back(name);
  } else {
    ++more;
  }
}

// The sheets a formula's tables belong to, each once.
std::vector<std::size_t> sheetsOf(const std::vector<std::size_t>& found, const Tables& tables) {
  std::vector<std::size_t> sheets;
  for (const std::size_t t : found) {
    if (std::find(sheets.begin(), sheets.end(), tables.sheetOf[t]) == sheets.end()) sheets.push_back(tables.sheetOf[t]);
  }
  return sheets;
}

bool isFile(const ZipArchive& archive, const std::string& path) {
  const ZipEntry* entry = archive.find(path);
  return entry != nullptr && entry->kind == ZipEntryKind::file;
}

// Whether the whole part was read into `handler` (or as much as it asked for).
bool scanWhole(const ZipArchive& archive, const std::string& path, XmlPartHandler& handler) {
  if (!isFile(archive, path)) return false;
  try {
    XmlPartScanner::scan(archive, *archive.find(path), handler);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// A reader keeps what it finds to itself until the whole part was read, and only then adds it
// to the findings: a part that cannot be read counts nothing.
template <typename Handler, typename... Args>
void scanInto(Findings& findings, const ZipArchive& archive, const std::string& path, Args&&... args) {
  Handler handler(std::forward<Args>(args)...);
  if (scanWhole(archive, path, handler)) handler.addTo(findings);
}

// The tables a reader found named, each once.
class Named {
 public:
  void add(const std::vector<std::size_t>& found) {
    for (const std::size_t t : found) {
      if (seen_.insert(t).second) tables_.push_back(t);
    }
  }
  void addTo(Findings& findings) const {
    for (const std::size_t t : tables_) findings.named[t] = true;
  }

 private:
  std::unordered_set<std::size_t> seen_;
  std::vector<std::size_t> tables_;
};

// The workbook part: its sheets (name and relationship id), and the defined names whose
// formula names a table.
class WorkbookReader final : public XmlPartHandler {
 public:
  struct Sheet {
    std::string name;
    std::string id;
  };

  WorkbookReader(TableNameMatcher& matcher, const Tables& tables, std::vector<Sheet>& sheets)
      : matcher_(matcher), tables_(tables), sheets_(sheets), definedNames_(tables.sheets) {}

  void start(XmlPartScanner&, Name name, const char** attributes) override {
    const int depth = ++depth_;
    if (!XmlPartScanner::isMain(name.ns)) return;
    if (depth == 2) inSheets_ = name.local == "sheets";
    if (depth == 3 && inSheets_ && name.local == "sheet") {
      const char* sheetName = XmlPartScanner::attribute(attributes, "name");
      const char* id = XmlPartScanner::attribute(attributes, kOfficeRelationships, "id");
      if (sheetName != nullptr && id != nullptr) sheetsRead_.push_back({sheetName, id});
    } else if (name.local == "definedName") {
      const char* definedName = XmlPartScanner::attribute(attributes, "name");
      definedName_ = definedName != nullptr ? definedName : "";
      inDefinedName_ = true;
      matcher_.begin();
    }
  }
  void end(XmlPartScanner&, Name name) override {
    --depth_;
    if (!inDefinedName_ || !XmlPartScanner::isMain(name.ns) || name.local != "definedName") return;
    inDefinedName_ = false;
    const std::vector<std::size_t>& found = matcher_.end();
    named_.add(found);
    for (const std::size_t sheet : sheetsOf(found, tables_)) {
      TableReferences& refs = definedNames_[sheet];
      listOnce(refs.definedNames, refs.moreDefinedNames, definedName_);
    }
  }
  void text(XmlPartScanner&, std::string_view text) override {
    if (inDefinedName_) matcher_.feed(text);
  }
  void addTo(Findings& findings) {
    named_.addTo(findings);
    for (std::size_t sheet = 0; sheet < definedNames_.size(); ++sheet) {
      findings.bySheet[sheet].definedNames = std::move(definedNames_[sheet].definedNames);
      findings.bySheet[sheet].moreDefinedNames = definedNames_[sheet].moreDefinedNames;
    }
    sheets_ = std::move(sheetsRead_);
  }

 private:
  TableNameMatcher& matcher_;
  const Tables& tables_;
  std::vector<Sheet>& sheets_;
  std::vector<Sheet> sheetsRead_;
  std::vector<TableReferences> definedNames_;  // by managed sheet
  Named named_;
  int depth_ = 0;
  bool inSheets_ = false;
  bool inDefinedName_ = false;
  std::string definedName_;
};

// A kept sheet's formulas that name a table. A shared formula's text stands in its first
// cell; the other cells of the group name the same tables.
class FormulaReader final : public XmlPartHandler {
 public:
  FormulaReader(TableNameMatcher& matcher, const Tables& tables, const std::string& sheet)
      : matcher_(matcher), tables_(tables), sheet_(sheet), counts_(tables.sheets) {}

  void start(XmlPartScanner&, Name name, const char** attributes) override {
    if (!XmlPartScanner::isMain(name.ns) || name.local != "f") return;
    inFormula_ = true;
    hasText_ = false;
    const char* type = XmlPartScanner::attribute(attributes, "t");
    const char* group = XmlPartScanner::attribute(attributes, "si");
    group_.reset();
    if (type != nullptr && std::string_view(type) == "shared" && group != nullptr) group_ = group;
    matcher_.begin();
  }
  void end(XmlPartScanner&, Name name) override {
    if (!inFormula_ || !XmlPartScanner::isMain(name.ns) || name.local != "f") return;
    inFormula_ = false;
    std::vector<std::size_t> sheets;
    if (hasText_) {
      const std::vector<std::size_t>& found = matcher_.end();
      named_.add(found);
      sheets = sheetsOf(found, tables_);
      if (group_ && !sheets.empty()) groups_[*group_] = sheets;
    } else if (group_) {
      const auto shared = groups_.find(*group_);
      if (shared != groups_.end()) sheets = shared->second;
    }
    for (const std::size_t sheet : sheets) ++counts_[sheet];
  }
  void text(XmlPartScanner&, std::string_view text) override {
    if (!inFormula_) return;
    hasText_ = true;
    matcher_.feed(text);
  }
  void addTo(Findings& findings) const {
    named_.addTo(findings);
    for (std::size_t sheet = 0; sheet < counts_.size(); ++sheet) {
      if (counts_[sheet] == 0) continue;
      TableReferences& refs = findings.bySheet[sheet];
      if (refs.formulas.size() < TableReferences::kListed) {
        refs.formulas.push_back({sheet_, counts_[sheet]});
      } else {
        refs.moreFormulas += counts_[sheet];
      }
    }
  }

 private:
  TableNameMatcher& matcher_;
  const Tables& tables_;
  const std::string& sheet_;
  std::vector<std::size_t> counts_;  // by managed sheet
  Named named_;
  bool inFormula_ = false;
  bool hasText_ = false;
  std::optional<std::string> group_;
  std::unordered_map<std::string, std::vector<std::size_t>> groups_;
};

// The table a pivot cache is built from, when it is built from one of this workbook's sheets by
// name. The cache's records after its source are not read.
class CacheSourceReader final : public XmlPartHandler {
 public:
  explicit CacheSourceReader(const TableNameMatcher& matcher) : matcher_(matcher) {}
  std::optional<std::size_t> table;

  void start(XmlPartScanner& scan, Name name, const char** attributes) override {
    if (!XmlPartScanner::isMain(name.ns)) return;
    if (name.local == "worksheetSource") {
      const char* source = XmlPartScanner::attribute(attributes, "name");
      // A source with a relationship of its own is in another workbook.
      const bool elsewhere = XmlPartScanner::attribute(attributes, kOfficeRelationships, "id") != nullptr;
      if (source != nullptr && !elsewhere) {
        if (const std::size_t* found = matcher_.find(source)) table = *found;
      }
      scan.stop();
    } else if (name.local == "cacheFields") {
      scan.stop();
    }
  }
  void end(XmlPartScanner&, Name) override {}

 private:
  const TableNameMatcher& matcher_;
};

// A table's or a pivot table's name, from its part's root element: the first of the given
// attributes it has.
class RootNameReader final : public XmlPartHandler {
 public:
  RootNameReader(std::string_view root, std::initializer_list<std::string_view> attributes)
      : root_(root), attributes_(attributes) {}
  std::optional<std::string> name;

  void start(XmlPartScanner& scan, Name element, const char** attributes) override {
    if (XmlPartScanner::isMain(element.ns) && element.local == root_) {
      for (const std::string_view attribute : attributes_) {
        const char* value = XmlPartScanner::attribute(attributes, attribute);
        if (value == nullptr) continue;
        if (*value != '\0') name = value;
        break;
      }
    }
    scan.stop();
  }
  void end(XmlPartScanner&, Name) override {}

 private:
  std::string_view root_;
  std::vector<std::string_view> attributes_;
};

std::vector<Relationship> relationshipsOf(const ZipArchive& archive, const std::string& part) {
  try {
    return PackageRelationships::of(archive, part);
  } catch (const std::exception&) {
    return {};
  }
}

bool isSheetType(const Relationship& r) {
  return r.isType("worksheet") || r.isType("dialogsheet") || r.isType("xlMacrosheet") || r.isType("xlIntlMacrosheet");
}

}  // namespace

std::vector<TableReferences> TableReferences::read(const ZipArchive& archive, const std::string& workbookPath,
                                                   const std::vector<std::string>& managedParts,
                                                   const std::vector<std::vector<std::string>>& tablePartsBySheet) {
  // Formulas name a table by its display name. A part named twice is one table.
  Tables tables{tablePartsBySheet.size(), {}, {}};
  std::unordered_set<std::string> tableParts;
  for (std::size_t sheet = 0; sheet < tablePartsBySheet.size(); ++sheet) {
    for (const std::string& part : tablePartsBySheet[sheet]) {
      if (!tableParts.insert(part).second) continue;
      RootNameReader table("table", {"displayName", "name"});
      if (!scanWhole(archive, part, table) || !table.name) continue;
      tables.names.push_back(std::move(*table.name));
      tables.sheetOf.push_back(sheet);
    }
  }
  Findings findings{std::vector<TableReferences>(tablePartsBySheet.size()), std::vector<bool>(tables.names.size())};
  if (tables.names.empty()) return std::move(findings.bySheet);
  TableNameMatcher matcher(tables.names);

  std::vector<WorkbookReader::Sheet> sheets;
  scanInto<WorkbookReader>(findings, archive, workbookPath, matcher, tables, sheets);
  // Only the relationships this reading follows: a workbook's relationships part can list a
  // million others.
  std::vector<Relationship> workbookRelationships;
  try {
    PackageRelationships::forEach(archive, workbookPath, [&](const Relationship& r) {
      if (r.part != nullptr && (isSheetType(r) || r.isType("pivotCacheDefinition"))) workbookRelationships.push_back(r);
    });
  } catch (const std::exception&) {
    workbookRelationships.clear();
  }

  // The kept sheets, in the workbook's order.
  std::vector<std::pair<std::string, std::string>> kept;  // name, part
  {
    std::unordered_map<std::string, const Relationship*> byId;
    for (const Relationship& r : workbookRelationships) {
      if (!r.external && isSheetType(r)) byId.emplace(r.id, &r);
    }
    for (const WorkbookReader::Sheet& sheet : sheets) {
      const auto found = byId.find(sheet.id);
      if (found == byId.end()) continue;
      const std::string& part = found->second->target;
      if (std::find(managedParts.begin(), managedParts.end(), part) != managedParts.end()) continue;
      kept.emplace_back(sheet.name, part);
    }
  }
  for (const auto& [name, part] : kept) scanInto<FormulaReader>(findings, archive, part, matcher, tables, name);

  // Pivot caches built from a table, and the kept sheets' pivot tables that show them.
  std::unordered_map<std::string, std::size_t> caches;  // part -> table
  for (const Relationship& r : workbookRelationships) {
    if (r.external || !r.isType("pivotCacheDefinition") || caches.count(r.target) != 0) continue;
    CacheSourceReader source(matcher);
    if (scanWhole(archive, r.target, source) && source.table) caches.emplace(r.target, *source.table);
  }
  std::unordered_set<std::string> shown;
  for (const auto& [sheetName, part] : kept) {
    if (caches.empty()) break;
    for (const Relationship& pivot : relationshipsOf(archive, part)) {
      if (pivot.external || !pivot.isType("pivotTable")) continue;
      for (const Relationship& cache : relationshipsOf(archive, pivot.target)) {
        const auto found = caches.find(cache.target);
        if (cache.external || !cache.isType("pivotCacheDefinition") || found == caches.end()) continue;
        RootNameReader pivotName("pivotTableDefinition", {"name"});
        if (!scanWhole(archive, pivot.target, pivotName) || !pivotName.name) continue;
        const std::string& name = *pivotName.name;
        shown.insert(found->first);
        findings.named[found->second] = true;
        TableReferences& refs = findings.bySheet[tables.sheetOf[found->second]];
        if (refs.pivotTables.size() < kListed) {
          refs.pivotTables.push_back({name, sheetName});
        } else {
          ++refs.morePivotTables;
        }
      }
    }
  }
  for (const auto& [part, table] : caches) {
    if (shown.count(part) != 0) continue;
    findings.named[table] = true;
    ++findings.bySheet[tables.sheetOf[table]].pivotCaches;
  }

  for (std::size_t t = 0; t < tables.names.size(); ++t) {
    if (!findings.named[t]) continue;
    TableReferences& refs = findings.bySheet[tables.sheetOf[t]];
    listOnce(refs.tables, refs.moreTables, tables.names[t]);
  }
  return std::move(findings.bySheet);
}

}  // namespace sarvel::storage
