/*
 * Turns a study's dictionary into a REDCap data-dictionary CSV. The output is a header row, then
 * one row per dictionary variable in dictionary order, each line ending in CRLF. row fills the
 * cells from helpers that map the field type, the validation and the choices. csvRow joins those
 * cells with commas, quoting a cell only when it needs it.
 */
#include "core/storage/redcap_dictionary_exporter.h"

#include "core/kernel/number_text.h"

namespace sarvel::storage {
using domain::FieldType;

namespace {
std::string optionalText(const std::optional<kernel::Text>& text) { return text ? text->str() : std::string(); }

std::string optionalNumber(const std::optional<double>& x) { return x ? kernel::formatNumber(*x) : std::string(); }

// A cell is quoted only when it holds a comma, a quote or a line break, and inner quotes are
// doubled: a"b becomes "a""b".
std::string csvCell(std::string_view cell) {
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(cell);
  std::string quoted = "\"";
  for (const char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}
}  // namespace

const std::array<std::string_view, REDCapExporter::kColumnCount>& REDCapExporter::headers() {
  static const std::array<std::string_view, kColumnCount> names = {
      "Variable / Field Name",
      "Form Name",
      "Section Header",
      "Field Type",
      "Field Label",
      "Choices, Calculations, OR Slider Labels",
      "Field Note",
      "Text Validation Type OR Show Slider Number",
      "Text Validation Min",
      "Text Validation Max",
      "Identifier?",
      "Branching Logic (Show field only if...)",
      "Required Field?",
      "Custom Alignment",
      "Question Number (surveys only)",
      "Matrix Group Name",
      "Matrix Ranking?",
      "Field Annotation",
  };
  return names;
}

// A checkbox becomes yesno because the REDCap type carries a single flag. Numeric and date become
// text, and validation() tells them apart.
std::string_view REDCapExporter::redcapFieldType(FieldType type) {
  switch (type) {
    case FieldType::dropdown:
      return "dropdown";
    case FieldType::radio:
      return "radio";
    case FieldType::calc:
      return "calc";
    case FieldType::checkbox:
      return "yesno";
    case FieldType::numeric:
    case FieldType::date:
    case FieldType::text:
      return "text";
  }
  return "text";
}

std::string_view REDCapExporter::validation(const domain::VariableDef& variable) {
  switch (variable.fieldType) {
    case FieldType::numeric:
      return "number";
    case FieldType::date:
      return "date_ymd";
    default:
      return "";
  }
}

// A dropdown or radio whose catalog is not set or not found gets an empty cell. For catalog values
// Sí and No the cell reads "1, Sí | 2, No".
std::string REDCapExporter::choices(const domain::VariableDef& variable, const domain::Study& study) {
  switch (variable.fieldType) {
    case FieldType::dropdown:
    case FieldType::radio: {
      if (!variable.choicesCatalog) return {};
      const domain::Catalog* catalog = study.catalog(*variable.choicesCatalog);
      if (!catalog) return {};
      // The numbers are positions; the workbook itself stores the answers' texts.
      std::string text;
      for (std::size_t i = 0; i < catalog->values.size(); ++i) {
        if (i > 0) text += " | ";
        text += std::to_string(i + 1) + ", " + catalog->values[i].str();
      }
      return text;
    }
    case FieldType::calc:
      return variable.calcFormula ? variable.calcFormula->templateText().str() : std::string();
    default:
      return {};
  }
}

// Section Header and the columns after Branching Logic are left empty.
std::vector<std::string> REDCapExporter::row(const domain::VariableDef& variable, const domain::Study& study) {
  std::vector<std::string> cells(kColumnCount);
  cells[0] = variable.variableName.str();
  cells[1] = optionalText(variable.formRedcap);
  cells[3] = redcapFieldType(variable.fieldType);
  cells[4] = variable.fieldLabel.str();
  cells[5] = choices(variable, study);
  cells[6] = optionalText(variable.fieldNote);
  cells[7] = validation(variable);
  cells[8] = optionalNumber(variable.textMin);
  cells[9] = optionalNumber(variable.textMax);
  cells[10] = variable.isIdentifier ? "y" : "";
  cells[11] = variable.branchingLogic ? variable.branchingLogic->raw().str() : std::string();
  return cells;
}

std::string REDCapExporter::csvRow(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += csvCell(cells[i]);
  }
  return line;
}

std::string REDCapExporter::dataDictionaryCSV(const domain::Study& study) {
  static constexpr std::string_view kLineEnd = "\r\n";
  const auto& names = headers();
  // The header row goes through the same quoting, so "Choices, Calculations, OR Slider Labels" is
  // written in quotes because it holds a comma.
  std::string text = csvRow(std::vector<std::string>(names.begin(), names.end()));
  text += kLineEnd;
  for (const domain::VariableDef& variable : study.dictionary()) {
    text += csvRow(row(variable, study));
    text += kLineEnd;
  }
  return text;
}

}  // namespace sarvel::storage
