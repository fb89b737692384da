#pragma once
// The relationships of a package's parts, as spreadsheet programs follow them: from the
// package's own relationships part (_rels/.rels) to the parts it names, and on through each
// part's relationships part ("xl/_rels/workbook.xml.rels" for "xl/workbook.xml").
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sarvel::storage {

class ZipArchive;
struct ZipEntry;

class PackageRelationships {
 public:
  PackageRelationships() = delete;

  // A relationships part lists far fewer relationships than this; one that lists more is
  // refused rather than held.
  static constexpr std::size_t kMaxRelationships = std::size_t{1} << 20;

  struct Relationship {
    std::string id;
    std::string type;
    // The part it names, resolved against its source part's folder and written as the archive
    // writes it when the package holds it; for an external relationship the address as written.
    std::string target;
    bool external = false;
    // The entry of the part it names, when it is internal and the package holds that part.
    const ZipEntry* part = nullptr;
    // Whether the type's last path segment is `name` ("calcChain" for any of the URIs that
    // name a calculation chain).
    bool isType(std::string_view name) const;
  };

  // Streams the relationships that the relationships part of `part` lists ("" is the package
  // root) to `each`, holding none of them; nothing when there is no such part. Only elements of
  // the relationships namespace count. Throws XlsxError for a part that is not well-formed XML,
  // XlsxLimitError beyond the read limits, and what `each` throws.
  static void forEach(const ZipArchive& archive, const std::string& part,
                      const std::function<void(const Relationship&)>& each);
  // The same, held: throws XlsxError for a part that lists more than kMaxRelationships.
  static std::vector<Relationship> of(const ZipArchive& archive, const std::string& part);
};

}  // namespace sarvel::storage
