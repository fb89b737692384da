#pragma once
// The relationships of a package's parts, followed as spreadsheet programs follow them: from the
// package's own relationships part (_rels/.rels) to the parts it names, and on through each
// reached part's relationships part ("xl/_rels/workbook.xml.rels" for "xl/workbook.xml").
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sarvel::storage {

class ZipArchive;

class PackageRelationships {
 public:
  PackageRelationships() = delete;

  // A relationships part lists far fewer relationships than this; one that lists more is
  // refused rather than held.
  static constexpr std::size_t kMaxRelationships = std::size_t{1} << 20;

  struct Relationship {
    std::string id;
    std::string type;
    // The part it names, resolved against its source part's folder; for an external
    // relationship the address as written.
    std::string target;
    bool external = false;
    // Whether the type's last path segment is `name` ("calcChain" for any of the URIs that
    // name a calculation chain).
    bool isType(std::string_view name) const;
  };

  // The relationships that the relationships part of `part` lists ("" is the package root); none
  // when there is no such part. Only elements of the relationships namespace count. Throws
  // XlsxError for a part that is not well-formed XML or lists more than kMaxRelationships, and
  // XlsxLimitError beyond the read limits.
  static std::vector<Relationship> of(const ZipArchive& archive, const std::string& part);

  // Adds to `reached` the parts of the archive reached from the parts of `from` through
  // internal relationships to entries of the archive that `follows(source, relationship)`
  // accepts, and on from each part added. A part already in `reached` is not read again.
  static void walk(const ZipArchive& archive, std::vector<std::string> from, std::unordered_set<std::string>& reached,
                   const std::function<bool(const std::string& source, const Relationship& relationship)>& follows);
};

}  // namespace sarvel::storage
