#pragma once
// Which tables a formula names, read from the formula's text as a workbook part holds it (no
// leading "="). A table is named by its name standing alone ("ROWS(Tabla1)") or before a
// structured reference's brackets ("SUM(Tabla1[v000_BASAL])"). Nothing else names one: a text
// in double quotes, a sheet name in single quotes, what brackets hold (column names, "#All",
// another workbook's number), a function's name before "(", a sheet's name before "!", a name
// qualified by a sheet or another workbook after "!", an error value ("#N/A"), a number.
// Names compare as spreadsheet programs compare them, whatever their letter case.
//
// The text may come in pieces, as a streaming parser hands it over: only the name being read
// is held, and no more of it than the longest name a table can have.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sarvel::storage {

class TableNameMatcher {
 public:
  explicit TableNameMatcher(const std::vector<std::string>& tables);

  // Starts reading a formula.
  void begin();
  void feed(std::string_view text);
  // Ends the formula: the tables it names, as indexes into the constructor's list, each once.
  const std::vector<std::size_t>& end();

  // The table a whole name is (a pivot cache's source names one this way), if any.
  const std::size_t* find(std::string_view name) const;

 private:
  enum class State { plain, text, textQuote, quoted, quotedQuote, bracket, bracketEscape, error };
  void take(char c);
  void endName(char next);

  std::unordered_map<std::string, std::size_t> keys_;  // folded name -> table
  std::vector<std::size_t> found_;
  State state_ = State::plain;
  int brackets_ = 0;
  char previous_ = '\0';  // the last character read outside names, texts and brackets
  std::string name_;
  bool nameAfterBang_ = false;
  bool nameTooLong_ = false;
  std::string folded_;
};

}  // namespace sarvel::storage
