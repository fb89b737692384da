#include "core/storage/save_cleanup.h"

#include <charconv>
#include <exception>
#include <functional>

#include "core/storage/package_relationships.h"
#include "core/storage/shared_string_pruning.h"
#include "core/storage/xlsx_package.h"
#include "core/storage/xml_part_scanner.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

namespace {

using Name = XmlPartHandler::Name;
using Relationship = PackageRelationships::Relationship;

constexpr const char* kContentTypesPart = "[Content_Types].xml";

std::optional<uint64_t> wholeNumber(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view s(text);
  uint64_t n = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// The sheet ids of the managed sheets, from the workbook part; none when one of them has no
// readable id.
class SheetIdReader final : public XmlPartHandler {
 public:
  explicit SheetIdReader(const std::vector<SaveCleanup::ManagedSheet>& managed) {
    for (const auto& sheet : managed) names_.insert(sheet.name);
  }
  std::unordered_set<uint64_t> ids;
  bool complete() const { return named_.size() == names_.size(); }

  void start(XmlPartScanner&, Name name, const char** attributes) override {
    if (!(XmlPartScanner::isMain(name.ns) && name.local == "sheet")) return;
    const char* sheetName = XmlPartScanner::attribute(attributes, "name");
    if (sheetName == nullptr || names_.count(sheetName) == 0) return;
    const std::optional<uint64_t> id = wholeNumber(XmlPartScanner::attribute(attributes, "sheetId"));
    if (!id) return;
    ids.insert(*id);
    named_.insert(sheetName);
  }
  void end(XmlPartScanner&, Name) override {}

 private:
  std::unordered_set<std::string> names_;
  std::unordered_set<std::string> named_;
};

// Whether a calculation chain names a cell of a sheet among `ids`, or of a sheet it does not
// tell: an entry without a sheet id belongs to the sheet of the entry before it.
class ChainReader final : public XmlPartHandler {
 public:
  explicit ChainReader(const std::unordered_set<uint64_t>& ids) : ids_(ids) {}
  bool namesManaged = false;

  void start(XmlPartScanner& scan, Name name, const char** attributes) override {
    if (!(XmlPartScanner::isMain(name.ns) && name.local == "c")) return;
    if (const char* id = XmlPartScanner::attribute(attributes, "i")) sheet_ = wholeNumber(id);
    if (!sheet_ || ids_.count(*sheet_) != 0) {
      namesManaged = true;
      scan.stop();
    }
  }
  void end(XmlPartScanner&, Name) override {}

 private:
  const std::unordered_set<uint64_t>& ids_;
  std::optional<uint64_t> sheet_;
};

bool chainNamesManagedSheet(const ZipArchive& archive, const ZipEntry& chain, const std::string& workbookPath,
                            const std::vector<SaveCleanup::ManagedSheet>& managed) {
  try {
    SheetIdReader sheets(managed);
    XmlPartScanner::scan(archive, *archive.find(workbookPath), sheets);
    if (!sheets.complete()) return true;
    ChainReader reader(sheets.ids);
    XmlPartScanner::scan(archive, chain, reader);
    return reader.namesManaged;
  } catch (const std::exception&) {
    // A chain that cannot be read is a chain spreadsheet programs would repair: it goes.
    return true;
  }
}

// Leaves out of a part the elements of one name that `cut` picks by their attributes.
class ElementCutter final : public XmlPartHandler {
 public:
  ElementCutter(std::string_view ns, std::string_view local, std::function<bool(const char**)> cut)
      : ns_(ns), local_(local), cut_(std::move(cut)) {}
  bool changed = false;

  void start(XmlPartScanner& scan, Name name, const char** attributes) override {
    ++depth_;
    if (cutDepth_ != 0 || !name.is(ns_, local_) || !cut_(attributes)) return;
    cutDepth_ = depth_;
    changed = true;
    scan.beginCut();
  }
  void end(XmlPartScanner& scan, Name) override {
    if (cutDepth_ == depth_) {
      scan.endCut("");
      cutDepth_ = 0;
    }
    --depth_;
  }

 private:
  std::string_view ns_;
  std::string_view local_;
  std::function<bool(const char**)> cut_;
  int depth_ = 0;
  int cutDepth_ = 0;
};

// The relationships with the given ids, or all of them.
ElementCutter relationshipCutter(const std::unordered_set<std::string>* ids) {
  return ElementCutter(XmlPartScanner::kRelationshipsNamespace, "Relationship", [ids](const char** attributes) {
    if (ids == nullptr) return true;
    const char* id = XmlPartScanner::attribute(attributes, "Id");
    return id != nullptr && ids->count(id) != 0;
  });
}

// A part name as the content types write it ("/xl/calcChain.xml", percent-encoded, any
// letter case) as the entry name it stands for, in lower case.
std::string entryKey(std::string_view partName) {
  if (!partName.empty() && partName.front() == '/') partName.remove_prefix(1);
  std::string key;
  for (std::size_t i = 0; i < partName.size(); ++i) {
    char c = partName[i];
    if (c == '%' && i + 2 < partName.size()) {
      unsigned value = 0;
      const auto [end, error] = std::from_chars(partName.data() + i + 1, partName.data() + i + 3, value, 16);
      if (error == std::errc() && end == partName.data() + i + 3) {
        c = static_cast<char>(value);
        i += 2;
      }
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    key += c;
  }
  return key;
}

// The content types' overrides of removed parts.
ElementCutter overrideCutter(const std::unordered_set<std::string>& removed) {
  std::unordered_set<std::string> keys;
  for (const std::string& path : removed) keys.insert(entryKey(path));
  return ElementCutter(XmlPartScanner::kContentTypesNamespace, "Override",
                       [keys = std::move(keys)](const char** attributes) {
                         const char* part = XmlPartScanner::attribute(attributes, "PartName");
                         return part != nullptr && keys.count(entryKey(part)) != 0;
                       });
}

template <typename Handler>
std::optional<std::string> edited(const ZipArchive& archive, const std::string& path, Handler& handler) {
  const ZipEntry* entry = archive.find(path);
  if (entry == nullptr || entry->kind != ZipEntryKind::file) return std::nullopt;
  std::string out;
  try {
    XmlPartScanner::scan(archive, *entry, handler, &out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return out;
}

bool isSheetType(const Relationship& r) {
  return r.isType("worksheet") || r.isType("dialogsheet") || r.isType("xlMacrosheet") || r.isType("xlIntlMacrosheet");
}

void pruneSharedStrings(const ZipArchive& archive, const std::vector<Relationship>& workbookRelationships,
                        const std::unordered_set<std::string>& managedPaths, SaveCleanup::Plan& plan) {
  std::optional<std::string> tablePath;
  std::vector<std::string> keptSheets;
  for (const Relationship& r : workbookRelationships) {
    if (r.external) continue;
    // A shared workbook's revision log names items too; its table is left as it is.
    if (r.isType("revisionHeaders")) return;
    if (r.isType("sharedStrings")) {
      if (tablePath && *tablePath != r.target) return;  // two tables: not Sarvel's to choose
      tablePath = r.target;
    }
    if (isSheetType(r) && managedPaths.count(r.target) == 0) keptSheets.push_back(r.target);
  }
  if (!tablePath || plan.removed.count(*tablePath) != 0) return;
  const ZipEntry* table = archive.find(*tablePath);
  if (table == nullptr || table->kind != ZipEntryKind::file) return;
  try {
    const SharedStringPruning::Usage usage =
        SharedStringPruning::usage(archive, keptSheets, SharedStringPruning::capacityFor(table->size));
    if (std::optional<std::string> rewritten = SharedStringPruning::rewrite(archive, *table, usage)) {
      plan.replaced.emplace(*tablePath, std::move(*rewritten));
    }
  } catch (const std::exception&) {
    // A kept sheet or the table that cannot be read: which items are used is not known.
  }
}

}  // namespace

SaveCleanup::Plan SaveCleanup::plan(const ZipArchive& archive, const std::string& workbookPath,
                                    const std::vector<ManagedSheet>& managed) {
  Plan plan;
  std::unordered_set<std::string> managedPaths;
  for (const ManagedSheet& sheet : managed) {
    managedPaths.insert(sheet.path);
    // The rewritten sheet refers to nothing: its relationships part stays, in its place, with
    // no relationship left (one that cannot be read goes).
    const std::string rels = XlsxPackage::relationshipsPath(sheet.path);
    const ZipEntry* entry = archive.find(rels);
    if (entry == nullptr || entry->kind != ZipEntryKind::file) continue;
    ElementCutter cutter = relationshipCutter(nullptr);
    std::optional<std::string> text = edited(archive, rels, cutter);
    if (!text) {
      plan.removed.insert(rels);
    } else if (cutter.changed) {
      plan.replaced.emplace(rels, std::move(*text));
    }
  }

  std::vector<Relationship> workbookRelationships;
  try {
    workbookRelationships = PackageRelationships::of(archive, workbookPath);
  } catch (const std::exception&) {
  }

  // The chain's relationships that go, when it goes.
  std::unordered_set<std::string> chainIds;
  for (const Relationship& r : workbookRelationships) {
    if (r.external || !r.isType("calcChain")) continue;
    const ZipEntry* chain = archive.find(r.target);
    if (chain == nullptr || chain->kind != ZipEntryKind::file) continue;
    if (chainNamesManagedSheet(archive, *chain, workbookPath, managed)) chainIds.insert(r.id);
  }

  // Which parts only the managed sheets' relationships (and a chain's that goes) reach: the
  // parts reached without them, then the parts those leave out.
  std::unordered_set<std::string> removedParts;
  try {
    // From the package's relationships, and from the workbook part as the reader finds it
    // (where the package names none).
    std::unordered_set<std::string> reached{workbookPath};
    std::vector<std::string> leftOut;
    PackageRelationships::walk(archive, {"", workbookPath}, reached, [&](const std::string& source, const Relationship& r) {
      const bool follows = managedPaths.count(source) == 0 && !(source == workbookPath && chainIds.count(r.id) != 0);
      if (!follows) leftOut.push_back(r.target);
      return follows;
    });
    std::unordered_set<std::string> alsoReached = reached;
    std::vector<std::string> from;
    for (const std::string& part : leftOut) {
      if (alsoReached.insert(part).second) from.push_back(part);
    }
    PackageRelationships::walk(archive, from, alsoReached, [](const std::string&, const Relationship&) { return true; });
    for (const std::string& part : alsoReached) {
      if (reached.count(part) == 0 && managedPaths.count(part) == 0 && part != workbookPath) removedParts.insert(part);
    }
  } catch (const std::exception&) {
    // A relationships part that cannot be read: which parts are still reached is not known, so
    // none goes but the chain.
    removedParts.clear();
    for (const Relationship& r : workbookRelationships) {
      if (chainIds.count(r.id) != 0) removedParts.insert(r.target);
    }
  }
  for (const std::string& part : removedParts) {
    plan.removed.insert(part);
    const std::string rels = XlsxPackage::relationshipsPath(part);
    if (const ZipEntry* entry = archive.find(rels); entry != nullptr && entry->kind == ZipEntryKind::file) {
      plan.removed.insert(rels);
    }
  }

  if (!chainIds.empty()) {
    ElementCutter cutter = relationshipCutter(&chainIds);
    const std::string rels = XlsxPackage::relationshipsPath(workbookPath);
    if (std::optional<std::string> text = edited(archive, rels, cutter)) {
      plan.replaced.emplace(rels, std::move(*text));
    } else {
      // The relationship cannot be taken out: the chain it names stays.
      for (const Relationship& r : workbookRelationships) {
        if (chainIds.count(r.id) != 0) plan.removed.erase(r.target);
      }
    }
  }

  if (!plan.removed.empty()) {
    ElementCutter cutter = overrideCutter(plan.removed);
    std::optional<std::string> text = edited(archive, kContentTypesPart, cutter);
    if (text && cutter.changed) plan.replaced.emplace(kContentTypesPart, std::move(*text));
  }

  pruneSharedStrings(archive, workbookRelationships, managedPaths, plan);
  return plan;
}

}  // namespace sarvel::storage
