#pragma once
// Variable definitions and catalogs that recur across the clinical templates.
#include <vector>

#include "core/domain/catalog.h"
#include "core/domain/variable_def.h"
#include "core/kernel/text.h"

namespace sarvel::domain {

namespace CommonVariables {
const kernel::Text& domainDemographics();  // "Demografía"
const kernel::Text& domainFollowUp();      // "Seguimiento"
const kernel::Text& domainLab();           // "Laboratorio"

const VariableDef& sex();
const VariableDef& ageAtDiagnosis();
const VariableDef& weight();
const VariableDef& egfr();
const VariableDef& death();
const VariableDef& deathDate();
const VariableDef& lostToFollowUp();
// sex, ageAtDiagnosis, weight, death, deathDate, lostToFollowUp (egfr is not among them).
const std::vector<VariableDef>& all();
}  // namespace CommonVariables

namespace CommonCatalogs {
const Catalog& sex();    // "SEX": "M", "F"
const Catalog& yesNo();  // "YES_NO": "Sí", "No"
// sex, then yesNo.
const std::vector<Catalog>& all();
}  // namespace CommonCatalogs

}  // namespace sarvel::domain
