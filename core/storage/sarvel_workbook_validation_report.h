#pragma once
// What validating a workbook found, as the command-line tool prints it and the checkpoint
// code reads it back.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/kernel/text.h"

namespace sarvel::storage {

// A JSON record that lacks a key, holds a value of the wrong kind or a count that is not a
// whole number.
class RecordDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SarvelWorkbookValidationReport {
  kernel::Text workbookPath;
  std::optional<kernel::Text> studyName;  // omitted from the JSON when absent
  int64_t subjectCount = 0;
  int64_t variableCount = 0;
  int64_t catalogCount = 0;
  int64_t timepointCount = 0;
  std::vector<kernel::Text> managedSheets;
  std::vector<kernel::Text> errors;
  std::vector<kernel::Text> warnings;

  bool isValid() const { return errors.empty(); }

  nlohmann::json toJSON() const;
  // Every key but "studyName" is required; throws RecordDecodingError.
  static SarvelWorkbookValidationReport fromJSON(const nlohmann::json& json);
  // Sorted keys, two-space indentation.
  std::string encoded() const;
  static SarvelWorkbookValidationReport decode(std::string_view json);

  friend bool operator==(const SarvelWorkbookValidationReport&, const SarvelWorkbookValidationReport&) = default;
};

namespace record_json {
// Shared by the workbook records: typed access to required keys.
const nlohmann::json& required(const nlohmann::json& object, const char* key, const char* record);
int64_t count(const nlohmann::json& object, const char* key, const char* record);
kernel::Text text(const nlohmann::json& value, const char* key, const char* record);
std::vector<kernel::Text> texts(const nlohmann::json& object, const char* key, const char* record);
nlohmann::json toJSON(const std::vector<kernel::Text>& texts);
std::string dump(const nlohmann::json& json);
nlohmann::json parse(std::string_view text, const char* record);
}  // namespace record_json

}  // namespace sarvel::storage
