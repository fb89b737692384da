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
  RelationshipsReader(std::string source, std::string part) : source_(std::move(source)), part_(std::move(part)) {}

  std::vector<PackageRelationships::Relationship> found;

  void start(XmlPartScanner&, Name name, const char** attributes) override {
    if (!name.is(XmlPartScanner::kRelationshipsNamespace, "Relationship")) return;
    const char* id = XmlPartScanner::attribute(attributes, "Id");
    const char* target = XmlPartScanner::attribute(attributes, "Target");
    if (id == nullptr || target == nullptr) return;
    if (found.size() == PackageRelationships::kMaxRelationships) {
      throw XlsxError("La parte " + part_ + " del libro tiene más relaciones de las que Sarvel lee.");
    }
    const char* type = XmlPartScanner::attribute(attributes, "Type");
    const char* mode = XmlPartScanner::attribute(attributes, "TargetMode");
    PackageRelationships::Relationship relationship;
    relationship.id = id;
    relationship.type = type != nullptr ? type : "";
    relationship.external = mode != nullptr && std::string_view(mode) == "External";
    relationship.target = relationship.external ? std::string(target) : XlsxPackage::resolveTarget(source_, target);
    found.push_back(std::move(relationship));
  }
  void end(XmlPartScanner&, Name) override {}

 private:
  std::string source_;
  std::string part_;
};

}  // namespace

bool PackageRelationships::Relationship::isType(std::string_view name) const {
  const std::string_view t(type);
  return t.size() > name.size() && t.substr(t.size() - name.size()) == name && t[t.size() - name.size() - 1] == '/';
}

std::vector<PackageRelationships::Relationship> PackageRelationships::of(const ZipArchive& archive,
                                                                        const std::string& part) {
  const std::string relsPath = XlsxPackage::relationshipsPath(part);
  const ZipEntry* entry = archive.find(relsPath);
  if (entry == nullptr || entry->kind != ZipEntryKind::file) return {};
  RelationshipsReader reader(part, relsPath);
  XmlPartScanner::scan(archive, *entry, reader);
  return std::move(reader.found);
}

void PackageRelationships::walk(const ZipArchive& archive, std::vector<std::string> from,
                                std::unordered_set<std::string>& reached,
                                const std::function<bool(const std::string&, const Relationship&)>& follows) {
  while (!from.empty()) {
    const std::string source = std::move(from.back());
    from.pop_back();
    for (const Relationship& relationship : of(archive, source)) {
      if (relationship.external || reached.count(relationship.target) != 0) continue;
      const ZipEntry* entry = archive.find(relationship.target);
      if (entry == nullptr || entry->kind != ZipEntryKind::file) continue;
      if (!follows(source, relationship)) continue;
      reached.insert(relationship.target);
      from.push_back(relationship.target);
    }
  }
}

}  // namespace sarvel::storage
