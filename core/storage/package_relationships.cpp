/*
 * Streams a part's relationships out of its relationships part. forEach finds that part in the
 * archive and scans it with RelationshipsReader. The reader turns each Relationship element into
 * one reused Relationship value and hands it to the callback before the next element overwrites
 * it. of() copies them into a vector, capped at kMaxRelationships. An internal target is resolved
 * against the source part and, when the archive holds that part, rewritten as the entry's own
 * path.
 */
#include "core/storage/package_relationships.h"

#include <utility>

#include "core/storage/xlsx_error.h"
#include "core/storage/xlsx_package.h"
#include "core/storage/xml_part_scanner.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

namespace {

class RelationshipsReader final : public XmlPartHandler {
 public:
  RelationshipsReader(const ZipArchive& archive, std::string source,
                      const std::function<void(const PackageRelationships::Relationship&)>& each)
      : archive_(archive), source_(std::move(source)), each_(each) {}

  // An element without an Id or a Target is skipped. Type and TargetMode are optional, and an
  // absent Type becomes the empty string.
  void start(XmlPartScanner&, Name name, const char** attributes) override {
    if (!name.is(XmlPartScanner::kRelationshipsNamespace, "Relationship")) return;
    const char* id = XmlPartScanner::attribute(attributes, "Id");
    const char* target = XmlPartScanner::attribute(attributes, "Target");
    if (id == nullptr || target == nullptr) return;
    const char* type = XmlPartScanner::attribute(attributes, "Type");
    const char* mode = XmlPartScanner::attribute(attributes, "TargetMode");
    // One relationship at a time: a part of a few megabytes can list a million of them.
    relationship_.id = id;
    relationship_.type = type != nullptr ? type : "";
    relationship_.external = mode != nullptr && std::string_view(mode) == "External";
    // Cleared on every element, so an external relationship, or one naming a part the archive
    // lacks, never carries the previous element's entry.
    relationship_.part = nullptr;
    if (relationship_.external) {
      relationship_.target = target;
    } else {
      relationship_.target = XlsxPackage::resolveTarget(source_, target);
      relationship_.part = archive_.find(relationship_.target);
      // The entry's path replaces the resolved name, so the target reads exactly as the archive
      // writes it.
      if (relationship_.part != nullptr) relationship_.target = relationship_.part->path;
    }
    each_(relationship_);
  }
  void end(XmlPartScanner&, Name) override {}

 private:
  const ZipArchive& archive_;
  std::string source_;
  // Held by reference: the callback must outlive the reader, which forEach's frame ensures.
  const std::function<void(const PackageRelationships::Relationship&)>& each_;
  PackageRelationships::Relationship relationship_;
};

}  // namespace

bool PackageRelationships::Relationship::isType(std::string_view name) const {
  const std::string_view t(type);
  // Matches only a whole last segment. For "calcChain", ".../relationships/calcChain" matches
  // because '/' precedes it, but ".../xcalcChain" does not. Neither does a type equal to
  // "calcChain" alone, which needs at least one character before it.
  return t.size() > name.size() && t.substr(t.size() - name.size()) == name && t[t.size() - name.size() - 1] == '/';
}

void PackageRelationships::forEach(const ZipArchive& archive, const std::string& part,
                                   const std::function<void(const Relationship&)>& each) {
  const ZipEntry* entry = archive.find(XlsxPackage::relationshipsPath(part));
  // A missing relationships part, or an entry that is not a file, means no relationships rather
  // than an error.
  if (entry == nullptr || entry->kind != ZipEntryKind::file) return;
  RelationshipsReader reader(archive, part, each);
  XmlPartScanner::scan(archive, *entry, reader);
}

std::vector<PackageRelationships::Relationship> PackageRelationships::of(const ZipArchive& archive,
                                                                        const std::string& part) {
  std::vector<Relationship> found;
  forEach(archive, part, [&](const Relationship& relationship) {
    // The check comes before push_back, so exactly kMaxRelationships are kept and the next one
    // throws. The throw passes out through the scan and forEach to the caller.
    if (found.size() == kMaxRelationships) {
      throw XlsxError("La parte " + XlsxPackage::relationshipsPath(part) +
                      " del libro tiene más relaciones de las que Sarvel lee.");
    }
    found.push_back(relationship);
  });
  return found;
}

}  // namespace sarvel::storage
