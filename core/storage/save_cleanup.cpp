#include "core/storage/save_cleanup.h"

#include <charconv>
#include <exception>
#include <functional>
#include <utility>

#include "core/storage/lexical_forms.h"
#include "core/storage/package_relationships.h"
#include "core/storage/part_name.h"
#include "core/storage/shared_string_pruning.h"
#include "core/storage/xlsx_package.h"
#include "core/storage/xml_part_scanner.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

namespace {

using Name = XmlPartHandler::Name;
using Relationship = PackageRelationships::Relationship;

constexpr const char* kContentTypesPart = "[Content_Types].xml";

// An unsigned number as the formats write one (plain digits), or none.
std::optional<uint64_t> wholeNumber(const char* text) {
  if (text == nullptr) return std::nullopt;
  return lexical::unsignedInt(text);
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

// The workbook's own relationships that the clean-up acts on, read in one pass that holds none
// of the others: the calculation chains, the kept sheets, and what stops the pruning.
struct WorkbookLinks {
  std::vector<std::pair<std::string, const ZipEntry*>> chains;  // relationship id, chain part
  std::vector<SharedStringPruning::KeptSheet> keptSheets;
  // Which items the kept sheets use cannot be told: a sheet relationship naming a part the
  // package lacks, a sheet Sarvel does not read, or a shared workbook's revision log (it names
  // items too).
  bool usageUnknown = false;
};

WorkbookLinks workbookLinks(const ZipArchive& archive, const std::string& workbookPath,
                            const std::unordered_set<std::string>& managedPaths) {
  WorkbookLinks links;
  std::unordered_set<const ZipEntry*> sheets;
  PackageRelationships::forEach(archive, workbookPath, [&](const Relationship& r) {
    if (r.external) return;
    if (r.isType("revisionHeaders")) links.usageUnknown = true;
    const bool file = r.part != nullptr && r.part->kind == ZipEntryKind::file;
    if (r.isType("calcChain") && file) links.chains.emplace_back(r.id, r.part);
    const bool worksheet = r.isType("worksheet");
    const bool otherSheet = r.isType("dialogsheet") || r.isType("xlMacrosheet") || r.isType("xlIntlMacrosheet");
    if (!worksheet && !otherSheet) return;
    if (!file) {
      links.usageUnknown = true;
    } else if (managedPaths.count(r.part->path) == 0 && sheets.insert(r.part).second) {
      if (r.isType("xlMacrosheet") || r.isType("xlIntlMacrosheet")) {
        links.usageUnknown = true;  // not a sheet the reader reads
      } else {
        links.keptSheets.push_back({r.part, worksheet ? "worksheet" : "dialogsheet"});
      }
    }
  });
  return links;
}

// The parts of a package as their relationships link them, read once: every part reached from
// the package's relationships or the workbook part, each with the parts it names that the
// package holds (each named once, however many relationships name it). Relationships that name
// no part are not kept.
class PartGraph {
 public:
  struct Link {
    const ZipEntry* part;
    bool followed;  // named by a relationship other than those `cut` picks
  };

  // Throws what reading a relationships part throws.
  PartGraph(const ZipArchive& archive, const std::vector<std::string>& roots,
            const std::function<bool(const std::string& source, const Relationship&)>& cut) {
    std::vector<std::string> pending = roots;
    std::unordered_set<std::string> seen(roots.begin(), roots.end());
    while (!pending.empty()) {
      const std::string source = std::move(pending.back());
      pending.pop_back();
      std::vector<Link>& links = links_[source];
      std::unordered_map<const ZipEntry*, std::size_t> at;
      PackageRelationships::forEach(archive, source, [&](const Relationship& r) {
        if (r.part == nullptr || r.part->kind != ZipEntryKind::file) return;
        const bool followed = !cut(source, r);
        const auto [it, added] = at.emplace(r.part, links.size());
        if (!added) {
          links[it->second].followed = links[it->second].followed || followed;
          return;
        }
        links.push_back({r.part, followed});
        if (seen.insert(r.part->path).second) pending.push_back(r.part->path);
      });
    }
  }

  // Adds to `reached` the parts reached from `from` through the links that `follows` accepts,
  // and returns the parts named by the links it did not accept.
  std::vector<std::string> walk(std::vector<std::string> from, std::unordered_set<std::string>& reached,
                                const std::function<bool(const std::string& source, const Link&)>& follows) const {
    std::vector<std::string> leftOut;
    while (!from.empty()) {
      const std::string source = std::move(from.back());
      from.pop_back();
      const auto found = links_.find(source);
      if (found == links_.end()) continue;
      for (const Link& link : found->second) {
        if (!follows(source, link)) {
          leftOut.push_back(link.part->path);
        } else if (reached.insert(link.part->path).second) {
          from.push_back(link.part->path);
        }
      }
    }
    return leftOut;
  }

 private:
  std::unordered_map<std::string, std::vector<Link>> links_;
};

void pruneSharedStrings(const ZipArchive& archive, const std::optional<std::string>& tablePath,
                        const WorkbookLinks& links, SaveCleanup::Plan& plan) {
  if (!tablePath || links.usageUnknown || plan.removed.count(*tablePath) != 0) return;
  const ZipEntry* table = archive.find(*tablePath);
  if (table == nullptr || table->kind != ZipEntryKind::file) return;
  if (std::optional<std::string> pruned = SharedStringPruning::prune(archive, *table, links.keptSheets)) {
    plan.replaced.emplace(table->path, std::move(*pruned));
  }
}

}  // namespace

SaveCleanup::Plan SaveCleanup::plan(const ZipArchive& archive, const std::string& workbookPath,
                                    const std::vector<ManagedSheet>& managed,
                                    const std::optional<std::string>& sharedStringsPath) {
  Plan plan;
  std::unordered_set<std::string> managedPaths;
  for (const ManagedSheet& sheet : managed) {
    managedPaths.insert(sheet.path);
    // The rewritten sheet refers to nothing: its relationships part stays, in its place, with
    // no relationship left (one that cannot be read goes).
    const ZipEntry* entry = archive.find(XlsxPackage::relationshipsPath(sheet.path));
    if (entry == nullptr || entry->kind != ZipEntryKind::file) continue;
    ElementCutter cutter = relationshipCutter(nullptr);
    std::optional<std::string> text = edited(archive, entry->path, cutter);
    if (!text) {
      plan.removed.insert(entry->path);
    } else if (cutter.changed) {
      plan.replaced.emplace(entry->path, std::move(*text));
    }
  }

  WorkbookLinks links;
  bool linksRead = true;
  try {
    links = workbookLinks(archive, workbookPath, managedPaths);
  } catch (const std::exception&) {
    linksRead = false;
    links = WorkbookLinks();
    links.usageUnknown = true;
  }

  // The chain's relationships that go, when it goes.
  std::unordered_set<std::string> chainIds;
  std::unordered_set<std::string> chainParts;
  for (const auto& [id, chain] : links.chains) {
    if (chainNamesManagedSheet(archive, *chain, workbookPath, managed)) {
      chainIds.insert(id);
      chainParts.insert(chain->path);
    }
  }

  // Which parts only the managed sheets' relationships (and a chain's that goes) reach: the
  // parts reached without them, then the parts those leave out. What belongs to the package
  // itself (the content types, a relationships part) is never among them, whatever names it.
  // When that cannot be told (a relationships part that cannot be read), none goes but the chain.
  std::unordered_set<std::string> removedParts = chainParts;
  std::unordered_set<std::string> reached{workbookPath};
  if (linksRead) {
    try {
      // From the package's relationships, and from the workbook part as the reader finds it
      // (where the package names none).
      const std::vector<std::string> roots = {"", workbookPath};
      const PartGraph graph(archive, roots, [&](const std::string& source, const Relationship& r) {
        return source == workbookPath && chainIds.count(r.id) != 0;
      });
      std::vector<std::string> leftOut = graph.walk(roots, reached, [&](const std::string& source, const PartGraph::Link& link) {
        return link.followed && managedPaths.count(source) == 0;
      });
      std::unordered_set<std::string> alsoReached = reached;
      std::vector<std::string> from;
      for (std::string& part : leftOut) {
        if (alsoReached.insert(part).second) from.push_back(std::move(part));
      }
      graph.walk(from, alsoReached, [](const std::string&, const PartGraph::Link&) { return true; });
      std::unordered_set<std::string> onlyManaged;
      for (const std::string& part : alsoReached) {
        if (reached.count(part) == 0 && managedPaths.count(part) == 0 && !isPackageLevelPart(part)) {
          onlyManaged.insert(part);
        }
      }
      removedParts = std::move(onlyManaged);
    } catch (const std::exception&) {
    }
  }
  for (const std::string& part : removedParts) {
    plan.removed.insert(part);
    // A part that goes takes its relationships with it, unless a kept part names them.
    const ZipEntry* rels = archive.find(XlsxPackage::relationshipsPath(part));
    if (rels != nullptr && rels->kind == ZipEntryKind::file && reached.count(rels->path) == 0) {
      plan.removed.insert(rels->path);
    }
  }

  if (!chainIds.empty()) {
    ElementCutter cutter = relationshipCutter(&chainIds);
    const ZipEntry* rels = archive.find(XlsxPackage::relationshipsPath(workbookPath));
    std::optional<std::string> text;
    if (rels != nullptr) text = edited(archive, rels->path, cutter);
    if (text) {
      plan.replaced.emplace(rels->path, std::move(*text));
    } else {
      // The relationship cannot be taken out: the chain it names stays.
      for (const std::string& chain : chainParts) plan.removed.erase(chain);
    }
  }

  if (!plan.removed.empty()) {
    ElementCutter cutter = overrideCutter(plan.removed);
    if (const ZipEntry* types = archive.find(kContentTypesPart)) {
      std::optional<std::string> text = edited(archive, types->path, cutter);
      if (text && cutter.changed) plan.replaced.emplace(types->path, std::move(*text));
    }
  }

  pruneSharedStrings(archive, sharedStringsPath, links, plan);
  return plan;
}

}  // namespace sarvel::storage
