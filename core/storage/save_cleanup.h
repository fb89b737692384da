#pragma once
// What a save changes in a package beyond the managed sheets, so that it leaves nothing behind
// that another program must repair or should not see:
// - A managed sheet is rewritten with its values only and refers to no other part: its
//   relationships part keeps its place with no relationship left, and every part that only it
//   reached (a table, notes and their drawing, charts, pictures, printer settings) goes, each
//   with its own relationships part and its content type. A part that a kept part still
//   reaches, under any spelling of its name, stays, with that part's reference to it; so does
//   what belongs to the package itself (the content types, every relationships part), whatever
//   names it.
// - The calculation chain goes, with its relationship and content type, when it names a cell of
//   a managed sheet (or a sheet it cannot tell): a rewritten sheet holds no formula, and a chain
//   naming a cell without one makes spreadsheet programs repair the file. They build a missing
//   chain anew. A chain that names only other sheets' cells still holds and is kept.
// - Shared-string items that no kept sheet uses are emptied (SharedStringPruning), in the table
//   the reader read; where it cannot be told which items the kept sheets use, none is.
// A part that cannot be read as expected is kept as it is, and so is what depends on it.
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sarvel::storage {

class ZipArchive;

class SaveCleanup {
 public:
  struct ManagedSheet {
    std::string name;  // as the workbook part names it
    std::string path;  // its part
  };
  struct Plan {
    std::unordered_set<std::string> removed;                  // entries the new package leaves out
    std::unordered_map<std::string, std::string> replaced;    // entries with new content
  };

  // Reads what it needs of `archive` (the relationships parts, each once, the workbook part,
  // the calculation chain, the content types, the kept sheets and the shared strings),
  // streaming each part. `workbookPath`, the managed sheets' paths and `sharedStringsPath` (the
  // table the reader read, if any) are part names as the archive writes them
  // (XlsxPackage::partName); so are the plan's. Never throws for a part it cannot read: that
  // part's change is left out.
  static Plan plan(const ZipArchive& archive, const std::string& workbookPath, const std::vector<ManagedSheet>& managed,
                   const std::optional<std::string>& sharedStringsPath);
};

}  // namespace sarvel::storage
