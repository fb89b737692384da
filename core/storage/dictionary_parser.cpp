/*
 * Reads the dictionary sheet by header text through the SheetExtractor callbacks, turning each
 * data row into one variable. headerRowRead checks the required headers and records where each of
 * the 19 expected headers sits, if it is present at all. It marks every other column as ignored.
 * dataRowRead then looks up cells through those recorded positions and builds one VariableDef per
 * row that has a name. finish hands back the variables in row order.
 */
#include "core/storage/dictionary_parser.h"

#include <algorithm>
#include <string>

#include "core/storage/workbook_layout.h"
#include "core/storage/xlsx_repository_error.h"

namespace sarvel::storage {
namespace {

// Positions in expectedHeaders.
enum Column : std::size_t {
  // The order must match expectedHeaders, because columns_[i] is filled from expectedHeaders[i]
  // and cellText is indexed by these values.
  kName, kDomain, kForm, kEvent, kLabel, kType, kCatalog, kMin, kMax, kUnit,
  kBranching, kFormula, kLongitudinal, kBasalOnly, kNote, kSource, kAdded, kSpss, kIdentifier
};

}  // namespace

// Throws for the first required header that is missing, in requiredHeaders order. An optional
// header that is absent leaves its entry in columns_ empty.
void DictionaryParser::headerRowRead() {
  for (std::string_view required : requiredHeaders) {
    if (!headerIndex(required)) {
      throw XLSXRepositoryError::malformedHeader(std::string(WorkbookLayout::kDictionarySheet), std::string(required));
    }
  }
  for (std::size_t i = 0; i < columns_.size(); ++i) columns_[i] = headerIndex(expectedHeaders[i]);
  // A column under any other header is not read, and a save writes only the known columns.
  for (std::size_t i = 0; i < headers().size(); ++i) {
    if (std::find(expectedHeaders.begin(), expectedHeaders.end(), headers()[i].str()) == expectedHeaders.end()) {
      ignoreHeader(i);
    }
  }
}

// Empty when the column has no header or the row has no value in it, so callers can fall back with
// value_or.
std::optional<std::string_view> DictionaryParser::cellText(std::size_t column) const {
  const auto& index = columns_[column];
  if (!index || !value(*index).present) return std::nullopt;
  return std::string_view(value(*index).text);
}

void DictionaryParser::dataRowRead() {
  // A row without a name goes to dropRow and yields no variable, whatever its other cells hold.
  const auto name = cellText(kName);
  if (!name) {
    dropRow();
    return;
  }
  domain::VariableDef v;
  v.variableName = kernel::Text(*name);
  v.domain = kernel::Text(cellText(kDomain).value_or(""));
  // With no label cell, the label is the variable name.
  v.fieldLabel = kernel::Text(cellText(kLabel).value_or(*name));
  // With no type cell, fieldType keeps VariableDef's default. Type text that is neither a Spanish
  // nor an English type name throws, naming both the text and the variable.
  if (const auto type = cellText(kType)) {
    const auto parsed = domain::fieldTypeFromSpanishOrEnglish(*type);
    if (!parsed) throw XLSXRepositoryError::unknownFieldType(std::string(*type), std::string(*name));
    v.fieldType = *parsed;
  }
  v.formRedcap = WorkbookLayout::readOptional(cellText(kForm));
  v.eventRedcap = WorkbookLayout::readOptional(cellText(kEvent));
  v.choicesCatalog = WorkbookLayout::readOptional(cellText(kCatalog));
  // A bound that is no number reads as none; the save would then drop the cell's text.
  if (const auto t = cellText(kMin)) {
    v.textMin = WorkbookLayout::readNumber(*t);
    if (!v.textMin) dropValue(*columns_[kMin]);
  }
  if (const auto t = cellText(kMax)) {
    v.textMax = WorkbookLayout::readNumber(*t);
    if (!v.textMax) dropValue(*columns_[kMax]);
  }
  v.unit = WorkbookLayout::readOptional(cellText(kUnit));
  if (const auto t = cellText(kBranching)) v.branchingLogic = domain::BranchingExpression::make(kernel::Text(*t));
  if (const auto t = cellText(kFormula)) v.calcFormula = domain::CalcFormula::make(kernel::Text(*t));
  // A missing flag cell is read as "", whatever readFlag makes of that.
  v.isLongitudinal = WorkbookLayout::readFlag(cellText(kLongitudinal).value_or(""));
  v.isBasalOnly = WorkbookLayout::readFlag(cellText(kBasalOnly).value_or(""));
  v.fieldNote = WorkbookLayout::readOptional(cellText(kNote));
  v.source = WorkbookLayout::readOptional(cellText(kSource));
  v.addedInVersion = WorkbookLayout::readOptional(cellText(kAdded));
  v.spssLabel = WorkbookLayout::readOptional(cellText(kSpss));
  v.isIdentifier = WorkbookLayout::readFlag(cellText(kIdentifier).value_or(""));
  variables_.push_back(std::move(v));
}

// Moves variables_ out, so a second call returns an empty vector.
std::vector<domain::VariableDef> DictionaryParser::finish() {
  if (!sawHeaderRow()) {
    throw XLSXRepositoryError::malformedHeader(std::string(WorkbookLayout::kDictionarySheet),
                                               std::string(requiredHeaders[0]));
  }
  return std::move(variables_);
}

}  // namespace sarvel::storage
