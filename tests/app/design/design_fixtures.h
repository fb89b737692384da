/*
 * Builds small dictionaries and studies for the design screens' tests. `variable` makes a
 * basal-only definition, numeric unless told otherwise. `study` wraps a dictionary in a study with
 * a fresh random id, the name "Estudio" and the standard timepoints. `names` lists the variable
 * names in row order for comparison.
 */
#pragma once
// Small studies for the design screens' tests.
#include <string>
#include <vector>

#include "core/domain/study.h"

namespace sarvel::app::testing {

inline domain::VariableDef variable(const std::string& name, const std::string& domainText = "",
                                    const std::string& label = "", domain::FieldType type = domain::FieldType::numeric) {
  domain::VariableDef v;
  v.variableName = name;
  v.domain = domainText;
  // An empty label falls back to the variable name, so a row always has a caption.
  v.fieldLabel = label.empty() ? name : label;
  v.fieldType = type;
  v.isBasalOnly = true;
  return v;
}

inline domain::Study study(std::vector<domain::VariableDef> dictionary, std::vector<domain::Catalog> catalogs = {}) {
  return domain::Study(kernel::Uuid::random(), "Estudio", std::move(dictionary), std::move(catalogs),
                       domain::Timepoint::standard(), {});
}

inline std::vector<std::string> names(const std::vector<domain::VariableDef>& rows) {
  std::vector<std::string> out;
  for (const auto& v : rows) out.push_back(v.variableName.str());
  return out;
}

}  // namespace sarvel::app::testing
