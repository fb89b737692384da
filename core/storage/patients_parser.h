#pragma once
// Reads the patients sheet: one subject per data row with a record id, every other column
// mapped by its header to a variable's baseline or visit value, or kept as an extra column
// under its own header so that a later save writes it back. A variable named like the
// record-id header (as "record_id" in REDCap-style dictionaries) reads the record id.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/domain/subject.h"
#include "core/domain/timepoint.h"
#include "core/domain/variable_def.h"
#include "core/storage/sheet_extractor.h"
#include "core/storage/workbook_layout.h"

namespace sarvel::storage {

class PatientsParser final : public SheetExtractor {
 public:
  // `timepoints` must have unique identifiers. A name defined twice in the dictionary maps to
  // its first definition. `date1904` is the workbook's date system. Without `buildSubjects`
  // the sheet is only accounted for (unreadCells()) and finish() returns no subjects.
  PatientsParser(const std::vector<domain::VariableDef>& dictionary, const std::vector<domain::Timepoint>& timepoints,
                 bool date1904 = false, bool buildSubjects = true);

  // A variable's cell decoded by the variable's field type.
  static domain::ObservationValue parseValue(std::string_view text, const domain::VariableDef& definition);
  // The text a number cell shows when its number format shows its number as a date or a
  // time: that day's "yyyy-MM-dd" text, with its time of day after it when it has one, or the
  // time of day alone below one day (CellDateStyles::dateText); as a duration, its hours,
  // minutes and seconds (CellDateStyles::durationText). None for any other cell, and for a
  // number no day a date can name. `date1904` is the workbook's date system.
  static std::optional<std::string> shownText(const Value& cell, bool date1904);
  // A variable's cell: the text it shows as a date, a time or a duration (shownText), whatever
  // the variable's field type; otherwise as parseValue, except that a date variable's other
  // number cells read as the number they hold.
  static domain::ObservationValue parseCell(const Value& cell, const domain::VariableDef& definition, bool date1904);
  // A cell of a column that names no variable: the text it shows as a date, a time or a
  // duration (shownText); otherwise by the kind it was stored with
  // (WorkbookLayout::decodeExtraCell).
  static domain::ObservationValue parseExtraCell(const Value& cell, bool date1904);

  // The subjects in row order.
  std::vector<domain::Subject> finish();
  // The rows read as subjects (built or not).
  std::size_t subjectRows() const { return subjectRows_; }

 protected:
  void headerRowRead() override;
  void dataRowRead() override;

 private:
  enum class Place { variableVisit, variableBaseline, extraVisit, extraBaseline, recordId };
  struct Target {
    Place place = Place::extraBaseline;
    const domain::VariableDef* variable = nullptr;
    kernel::Text key;
    std::size_t timepoint = 0;
    // The hash of the key the column's values are stored under, computed once for all rows.
    uint64_t keyHash = 0;
  };

  const std::vector<domain::Timepoint>& timepoints_;
  bool date1904_ = false;
  bool buildSubjects_ = true;
  std::size_t subjectRows_ = 0;
  std::unordered_map<kernel::Text, const domain::VariableDef*> variables_;
  WorkbookLayout::TimepointSuffixes suffixes_;
  std::vector<std::size_t> timepointsByOrder_;
  std::optional<std::size_t> recordIdHeader_;
  // A variable that is not longitudinal named exactly like the record-id header: that column
  // is its column too, and the variable reads each subject's record id.
  const domain::VariableDef* recordIdVariable_ = nullptr;
  uint64_t recordIdVariableHash_ = 0;
  std::vector<Target> targets_;  // per header
  // How many of a row's cells feed each visit: its maps are sized once, to what they receive.
  std::vector<std::size_t> visitCells_;
  std::vector<domain::Subject> subjects_;
};

}  // namespace sarvel::storage
