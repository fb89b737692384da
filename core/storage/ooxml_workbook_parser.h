#pragma once
// Finds which package entry holds a sheet, from the workbook part and its relationships.
#include <optional>
#include <string>
#include <string_view>

#include "core/kernel/text.h"

namespace sarvel::storage {

class OOXMLWorkbookParser {
 public:
  // The package path of the part of the sheet named `sheetName` (exact name), or nothing.
  // Elements and attributes are matched by their namespace and local name, whatever prefix the
  // part gives them: a sheet is SpreadsheetML's "sheet" (written "x:sheet" or "sheet"), its
  // relationship id the "id" of the relationships namespace (r:id), never an unprefixed "id";
  // what a spreadsheet program leaves out (extensions, compatibility branches not taken) is
  // left out. What was recorded before a parse error still counts; a document type declaration
  // stops the parse where it stands, so no entity is ever expanded.
  static std::optional<std::string> sheetPath(const kernel::Text& sheetName, std::string_view workbookXML,
                                              std::string_view relsXML);
};

}  // namespace sarvel::storage
