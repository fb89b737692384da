#pragma once
// Turns a study into the worksheet parts of the three managed sheets. Pure: it reads the
// study and returns text, each sheet built in one pass into one buffer.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/study.h"

namespace sarvel::storage {

class SchemaSheetRenderer {
 public:
  SchemaSheetRenderer() = delete;

  // Where a patients-sheet column takes a subject's value from.
  struct ValueSource {
    enum class Place { baseline, visit };
    Place place = Place::baseline;
    kernel::Text key;
    std::optional<domain::Timepoint> timepoint;  // for `visit`
  };

  // One column of the patients sheet.
  struct PatientColumn {
    enum class Kind {
      basal,         // a variable's baseline value
      longitudinal,  // a variable's value in the visit of a timepoint
      deprecated,    // an observation key that names no current variable
      recordId,      // the subject's record id (and the value of a variable named like its header)
    };
    kernel::Text header;
    Kind kind = Kind::recordId;
    kernel::Text variable;                       // basal, longitudinal; recordId when a variable reads it
    std::optional<domain::Timepoint> timepoint;  // longitudinal; deprecated with a timepoint
    bool isLongitudinal = false;                 // deprecated: true exactly when a timepoint is present
    // Where the value comes from, in order of preference. A subject with values in two of
    // them cannot be written without losing one, and is refused.
    std::vector<ValueSource> sources;
  };

  static std::string renderDictionarySheet(const domain::Study& study);
  // The 19 texts of a variable's dictionary row; absent optionals give the empty text.
  static std::array<std::string, 19> dictionaryRow(const domain::VariableDef& variable);
  static std::string renderCatalogosSheet(const domain::Study& study);

  // The patients sheet. Throws SheetRenderError when two columns would have the same header
  // (after trimming, as the reader compares them), or when a subject holds two values for one
  // column: either file would lose values when read back. A variable that is not longitudinal
  // and is named exactly `recordIdHeader` has no column of its own: the record-id column is
  // its column, and a subject whose value for it is not what the record id reads as (an empty
  // value aside) is refused as holding two values for that column.
  static std::string renderPatientsSheet(const domain::Study& study, std::string_view recordIdHeader);
  // Throws what renderPatientsSheet throws for the study, without building the sheet.
  static void checkPatientsSheet(const domain::Study& study, std::string_view recordIdHeader);
  // The columns in order: the record id, each variable's columns in dictionary order, then
  // the extra columns that carry every value no variable column carries (deprecated keys,
  // unknown columns read from the workbook, a baseline value of a longitudinal variable, a
  // visit value of a variable that is not longitudinal), in first-seen subject order and,
  // within one map, in code-point order of the keys. Throws SheetRenderError for duplicate
  // headers.
  static std::vector<PatientColumn> columns(const domain::Study& study, std::string_view recordIdHeader);
};

}  // namespace sarvel::storage
