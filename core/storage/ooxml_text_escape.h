#pragma once
// The escape form SpreadsheetML uses inside string items: "_xHHHH_" stands for the UTF-16 code
// unit HHHH (spreadsheet programs store a carriage return in a cell as "_x000D_"), and
// "_x005F_" is an underscore, which is how a text that itself reads like an escape is kept.
#include <string>
#include <string_view>

namespace sarvel::storage {

class OOXMLTextEscape {
 public:
  OOXMLTextEscape() = delete;

  // Replaces every escape in `text` (from `from` on) by its character, in place. A pair of
  // escaped surrogates gives the one character they encode; an unpaired surrogate stays as
  // written. Texts without "_x" are left untouched at the cost of one scan.
  static void decode(std::string& text, std::size_t from = 0);

  // Appends `text` with the underscore of every sequence that would read as an escape
  // written as "_x005F_", so the text reads back unchanged. XML escaping is the caller's.
  static void appendEncoded(std::string& out, std::string_view text);
  // Whether `text` holds a sequence that would read as an escape.
  static bool needsEncoding(std::string_view text);
};

}  // namespace sarvel::storage
