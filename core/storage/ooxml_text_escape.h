#pragma once
// The escape form SpreadsheetML uses inside string items: "_xHHHH_" stands for the UTF-16 code
// unit HHHH (spreadsheet programs store a carriage return in a cell as "_x000D_", and every
// character that XML cannot hold, such as U+0001, this way), and "_x005F_" is an underscore,
// which is how a text that itself reads like an escape is kept.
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

  // Appends `text` so that it reads back unchanged through decode(): every character XML 1.0
  // cannot hold (the controls other than tab, line feed and carriage return, U+FFFE and
  // U+FFFF) as its escape, and the underscore of every sequence that would read as an escape
  // as "_x005F_". XML escaping is the caller's; tab, line feed and carriage return are left
  // to it.
  static void appendEncoded(std::string& out, std::string_view text);
  // Whether appendEncoded() would change `text`.
  static bool needsEncoding(std::string_view text);
};

}  // namespace sarvel::storage
