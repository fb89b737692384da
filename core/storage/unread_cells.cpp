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

std::vector<std::string> UnreadCells::firstReferences() const {
  std::vector<std::string> references;
  for (const auto& [row, column] : first_) references.push_back(OOXMLBuilder::cellReference(column, row));
  return references;
}

std::string UnreadCells::message(std::string_view sheet) const {
  std::string text = std::string(sheet) + " tiene datos que Sarvel no lee: ";
  const auto references = firstReferences();
  for (std::size_t i = 0; i < references.size(); ++i) text += (i ? ", " : "") + references[i];
  if (count_ > references.size()) text += " (y " + std::to_string(count_ - references.size()) + " más)";
  return text + ".";
}

}  // namespace sarvel::storage
