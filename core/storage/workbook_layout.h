#pragma once
// What the three managed sheets of a study workbook contain, in both directions: the sheet
// and column names, and the rules that turn a cell's text into a value. The reader applies
// these rules; the renderer writes what they read back.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/field_type.h"
#include "core/domain/observation_value.h"
#include "core/domain/timepoint.h"
#include "core/kernel/text.h"
#include "core/storage/worksheet_stream.h"

namespace sarvel::storage {

class WorkbookLayout {
 public:
  WorkbookLayout() = delete;

  static constexpr std::string_view kDictionarySheet = "DICCIONARIO";
  static constexpr std::string_view kCatalogsSheet = "CATALOGOS";
  static constexpr std::string_view kPatientsSheet = "PACIENTES_WIDE";
  static constexpr std::string_view kRecordIdHeader = "record_id";

  // The 19 dictionary headers, columns A to S, in the order written.
  static constexpr std::array<std::string_view, 19> kDictionaryHeaders = {
      "variable_name", "dominio",         "form_redcap",    "event_redcap",  "field_label",
      "field_type",    "choices_catalog", "text_min",       "text_max",      "unit",
      "branching_logic", "calc_formula",  "longitudinal",   "basal_only",    "field_note",
      "source",        "added_in_version", "spss_label",    "identifier"};
  // The headers a dictionary sheet must have, in the order they are checked.
  static constexpr std::array<std::string_view, 3> kRequiredDictionaryHeaders = {"variable_name", "field_label",
                                                                                 "field_type"};

  static constexpr std::string_view kYes = "Sí";
  static constexpr std::string_view kNo = "No";
  static std::string_view flagText(bool value) { return value ? kYes : kNo; }

  // The text without leading and trailing white space and line breaks.
  static std::string_view trim(std::string_view text);
  // Optional rule: none when absent or blank after trimming; otherwise the text untrimmed.
  static std::optional<kernel::Text> readOptional(const std::optional<std::string_view>& text);
  // Number rule of the dictionary's bounds: the system's number text (kernel::parseDecimalText:
  // trimmed, commas as points, decimal forms within the range of doubles), and the words for
  // an infinity and not-a-number (a bound of "inf" is no bound in effect, and is kept); anything
  // else, blank included, gives none.
  static std::optional<double> readNumber(std::string_view text);
  // Flag rule: trimmed, lower-cased, diacritics removed, one of si, yes, true, 1, y, x.
  static bool readFlag(std::string_view text);

  // A variable's cell decoded by its field type. A blank text gives `empty`. A numeric cell
  // reads by the system's number text (kernel::parseDecimalText); one that reads as no number
  // stays text: a hexadecimal form ("0x1A"), which would be written back as another number than
  // it shows; a number beyond the range of doubles; and "inf" or "nan", as a value is written
  // back as a number cell, and a number cell holding "inf" is damage to spreadsheet programs,
  // while the text keeps its bytes.
  static domain::ObservationValue decodeCell(std::string_view text, domain::FieldType type);
  // An extra column's cell decoded by the kind it was stored with, so that whatever value
  // was written reads back as itself: a boolean cell gives a boolean, a number cell whose value
  // is a decimal within the range of doubles (kernel::parseDecimal) a missing code or a number,
  // anything else its verbatim text.
  static domain::ObservationValue decodeExtraCell(std::string_view text, CellKind kind);

  // The "_" + identifier suffixes of a timepoint list, longest first (equal lengths keep the
  // list's order), as the patients sheet's headers are matched against them.
  class TimepointSuffixes {
   public:
    explicit TimepointSuffixes(const std::vector<domain::Timepoint>& timepoints);
    struct Match {
      std::string_view base;      // the header without the suffix (may be empty)
      std::size_t timepointIndex;  // index into the list given
    };
    // The first suffix that ends `header`.
    std::optional<Match> firstMatch(std::string_view header) const;

   private:
    struct Suffix {
      std::string text;
      std::size_t timepointIndex;
    };
    std::vector<Suffix> suffixes_;
  };
};

}  // namespace sarvel::storage
