#pragma once
// A save rewrites the managed sheets, while the value each kept formula shows was computed from
// their old content and stays in its cell. So that no kept formula goes on showing a value
// computed from what was corrected away, the workbook part asks spreadsheet programs to compute
// every formula when they open the file: SpreadsheetML's calculation properties with the full
// calculation on load, `<calcPr fullCalcOnLoad="1"/>`, as widely used writers set it.
//
// The edit keeps every other byte of the workbook part: the attribute is added to the existing
// calculation properties (its value replaced where it holds another), or a calcPr element is
// inserted where the schema's order puts it (after sheets, functionGroups, externalReferences
// and definedNames, before oleSize, customWorkbookViews, pivotCaches and what follows them),
// written with the workbook element's own prefix. A workbook part that already sets the flag
// is not changed at all.
#include <string>
#include <unordered_map>

namespace sarvel::storage {

class ZipArchive;

class FullCalculationOnLoad {
 public:
  FullCalculationOnLoad() = delete;

  // Sets the flag in the workbook part: in its new content when `parts` (new content by part
  // path) holds one, else in the archive's, and puts the edited part in `parts`. Leaves the
  // part as it is when the flag is set already, when it holds calculation properties where the
  // schema does not put them (one more would make two), and when it cannot be read (the
  // save's own reading refuses such a part).
  static void set(const ZipArchive& archive, const std::string& workbookPath,
                  std::unordered_map<std::string, std::string>& parts);
};

}  // namespace sarvel::storage
