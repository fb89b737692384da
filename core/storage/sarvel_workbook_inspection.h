#pragma once
// A workbook's validation report with the names it holds, as the command-line tool's
// inspect command prints it.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/storage/sarvel_workbook_validation_report.h"

namespace sarvel::storage {

struct SarvelWorkbookInspection {
  SarvelWorkbookValidationReport report;
  std::vector<kernel::Text> variables;   // dictionary order
  std::vector<kernel::Text> catalogs;    // catalog order
  std::vector<kernel::Text> timepoints;  // identifiers, in the study's order

  nlohmann::json toJSON() const;
  // Every key is required; throws RecordDecodingError.
  static SarvelWorkbookInspection fromJSON(const nlohmann::json& json);
  std::string encoded() const;
  static SarvelWorkbookInspection decode(std::string_view json);

  friend bool operator==(const SarvelWorkbookInspection&, const SarvelWorkbookInspection&) = default;
};

}  // namespace sarvel::storage
