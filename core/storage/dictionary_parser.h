#pragma once
// Reads the dictionary sheet: one variable per data row, columns found by header text.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/domain/variable_def.h"
#include "core/storage/sheet_extractor.h"
#include "core/storage/workbook_layout.h"

namespace sarvel::storage {

class DictionaryParser final : public SheetExtractor {
 public:
  // The 19 headers, "variable_name" to "identifier"; the renderer writes its header row from
  // this same list.
  static constexpr const auto& expectedHeaders = WorkbookLayout::kDictionaryHeaders;
  static constexpr const auto& requiredHeaders = WorkbookLayout::kRequiredDictionaryHeaders;

  // The variables read, in row order. Throws XLSXRepositoryError::malformedHeader when the
  // sheet had no rows (the required headers are otherwise checked before any data row).
  std::vector<domain::VariableDef> finish();

 protected:
  void headerRowRead() override;
  void dataRowRead() override;

 private:
  std::optional<std::string_view> cellText(std::size_t column) const;
  std::array<std::optional<std::size_t>, 19> columns_{};
  std::vector<domain::VariableDef> variables_;
};

}  // namespace sarvel::storage
