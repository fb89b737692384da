#pragma once
// The non-empty cells of a managed sheet that do not reach the study: in a column without a
// header, under a header the sheet does not keep, overridden by a later column with the same
// header, in a row that is not read (no record id, no variable name), a dictionary bound that
// is no number, or a formula whose value was never computed. A save regenerates the managed
// sheets from the study, so it would drop them; the reader keeps account of them so that
// validation reports them and a save refuses.
// Cells of blanks only count as empty: the layout reads them as no value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sarvel::storage {

class UnreadCells {
 public:
  // How many references (and how many column headers) the message names before "(y N más)".
  static constexpr std::size_t kNamed = 3;

  void add(int64_t row, int64_t column);
  // A whole column the sheet does not read, named by its header (the trimmed text of its header
  // cell): the message names it instead of its cells. Call once per distinct header.
  void addColumn(std::string header);
  bool empty() const { return count_ == 0 && columns_.empty(); }
  // The cells added one by one (not those of whole columns).
  std::size_t count() const { return count_; }
  // The first references in sheet order (by row, then column), at most kNamed.
  std::vector<std::string> firstReferences() const;
  // "PACIENTES_WIDE tiene datos que Sarvel no lee: F2, F3, A18 (y 4 más)."
  // "DICCIONARIO tiene datos que Sarvel no lee: la columna comentario_extra y la celda F2."
  std::string message(std::string_view sheet) const;

 private:
  std::size_t count_ = 0;
  std::vector<std::pair<int64_t, int64_t>> first_;  // (row, column), sorted, at most kNamed
  std::vector<std::string> columns_;  // headers, in sheet order
};

}  // namespace sarvel::storage
