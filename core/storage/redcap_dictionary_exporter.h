#pragma once
// The study's data dictionary as a REDCap data-dictionary file: the 18 standard columns, one
// header line and one line per variable. Only the dictionary is exported: no subject data,
// no events. Pure functions of the study, callable from any thread.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/field_type.h"
#include "core/domain/study.h"
#include "core/domain/variable_def.h"

namespace sarvel::storage {

class REDCapExporter {
 public:
  static constexpr std::size_t kColumnCount = 18;
  static const std::array<std::string_view, kColumnCount>& headers();

  // The whole file: CRLF after every line including the last, no byte-order mark.
  static std::string dataDictionaryCSV(const domain::Study& study);
  // The 18 cells of one variable, unquoted.
  static std::vector<std::string> row(const domain::VariableDef& variable, const domain::Study& study);
  static std::string_view redcapFieldType(domain::FieldType type);
  static std::string_view validation(const domain::VariableDef& variable);
  // "1, A | 2, B" for a dropdown or radio over a catalog of the study; a calculated field's
  // formula; empty text otherwise.
  static std::string choices(const domain::VariableDef& variable, const domain::Study& study);

 private:
  static std::string csvRow(const std::vector<std::string>& cells);
};

}  // namespace sarvel::storage
