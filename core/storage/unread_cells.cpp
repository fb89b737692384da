#include "core/storage/unread_cells.h"

#include <algorithm>

#include "core/storage/ooxml_builder.h"

namespace sarvel::storage {

void UnreadCells::add(int64_t row, int64_t column) {
  ++count_;
  const std::pair<int64_t, int64_t> cell{row, column};
  if (first_.size() == kNamed && cell >= first_.back()) return;
  first_.insert(std::upper_bound(first_.begin(), first_.end(), cell), cell);
  if (first_.size() > kNamed) first_.pop_back();
}

void UnreadCells::addColumn(std::string header) { columns_.push_back(std::move(header)); }

std::vector<std::string> UnreadCells::firstReferences() const {
  std::vector<std::string> references;
  for (const auto& [row, column] : first_) references.push_back(OOXMLBuilder::cellReference(column, row));
  return references;
}

namespace {
// "a, b, c (y 2 más)": the first kNamed of `names`, then how many more there are.
std::string namedList(const std::vector<std::string>& names, std::size_t total) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < UnreadCells::kNamed; ++i) text += (i ? ", " : "") + names[i];
  const std::size_t named = std::min(names.size(), UnreadCells::kNamed);
  if (total > named) text += " (y " + std::to_string(total - named) + " más)";
  return text;
}
}  // namespace

std::string UnreadCells::message(std::string_view sheet) const {
  std::string text = std::string(sheet) + " tiene datos que Sarvel no lee: ";
  // A column is known to the user by its header, not by the cells it fills.
  if (!columns_.empty()) {
    text += (columns_.size() == 1 ? "la columna " : "las columnas ") + namedList(columns_, columns_.size());
    if (count_ == 0) return text + ".";
    text += count_ == 1 ? " y la celda " : " y las celdas ";
  }
  return text + namedList(firstReferences(), count_) + ".";
}

}  // namespace sarvel::storage
