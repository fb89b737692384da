#pragma once
#include <cstdint>
#include <optional>

#include "core/domain/branching_expression.h"
#include "core/domain/field_type.h"
#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

// One row of the data dictionary. Nothing ties the fields together: rows read from a
// workbook are taken as they are.
struct VariableDef {
  Text variableName;
  Text domain;
  std::optional<Text> formRedcap;
  std::optional<Text> eventRedcap;
  Text fieldLabel;
  FieldType fieldType = FieldType::text;
  std::optional<Text> choicesCatalog;
  std::optional<double> textMin;
  std::optional<double> textMax;
  std::optional<Text> unit;
  std::optional<BranchingExpression> branchingLogic;
  std::optional<CalcFormula> calcFormula;
  bool isLongitudinal = false;
  bool isBasalOnly = false;
  std::optional<Text> fieldNote;
  std::optional<Text> source;
  std::optional<Text> addedInVersion;
  std::optional<Text> spssLabel;
  bool isIdentifier = false;

  const Text& id() const { return variableName; }
  uint64_t hash() const;
  // All 19 fields; bounds compare numerically.
  friend bool operator==(const VariableDef&, const VariableDef&) = default;
};

}  // namespace sarvel::domain
