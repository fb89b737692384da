/*
 * Builds the variable definitions and catalogs shared by the templates, each as a function-local
 * static that is created on its first call and returned by reference after that. Each variable
 * accessor passes its fixed name, domain, label, field type, catalog code, bounds, unit and timing
 * through the private define helper. The radio variables name the catalog codes "SEX" and
 * "YES_NO", which are the codes of the two catalogs in CommonCatalogs. The all() lists call the
 * individual accessors, so those statics are built first, and the lists hold copies of them.
 */
#include "core/domain/common_variables.h"

#include <optional>

namespace sarvel::domain {
namespace {

using kernel::Text;

// Selects which of define's two flags is set, so exactly one of isBasalOnly and isLongitudinal is
// true for every definition built here.
enum class Timing { baselineOnly, longitudinal };

// Copies each argument into the field of the same meaning; min and max become textMin and textMax
// and stay absent when passed none.
VariableDef define(const char* name, const Text& domain, const char* label, FieldType type,
                   std::optional<Text> catalog, std::optional<double> min, std::optional<double> max,
                   std::optional<Text> unit, Timing timing) {
  VariableDef v;
  v.variableName = name;
  v.domain = domain;
  v.fieldLabel = label;
  v.fieldType = type;
  v.choicesCatalog = std::move(catalog);
  v.textMin = min;
  v.textMax = max;
  v.unit = std::move(unit);
  v.isBasalOnly = timing == Timing::baselineOnly;
  v.isLongitudinal = timing == Timing::longitudinal;
  return v;
}

// Shortens the many absent optional arguments in the calls below.
constexpr std::nullopt_t none = std::nullopt;

}  // namespace

namespace CommonVariables {

// A function-local static is initialized on its first call, so callers in other files get a built
// value whatever the order of static initialization.
const Text& domainDemographics() {
  static const Text t("Demografía");
  return t;
}
const Text& domainFollowUp() {
  static const Text t("Seguimiento");
  return t;
}
const Text& domainLab() {
  static const Text t("Laboratorio");
  return t;
}

const VariableDef& sex() {
  static const VariableDef v = define("sex", domainDemographics(), "Sexo", FieldType::radio, Text("SEX"), none,
                                      none, none, Timing::baselineOnly);
  return v;
}
const VariableDef& ageAtDiagnosis() {
  // Accepts 0 to 120 years and is recorded once, at baseline.
  static const VariableDef v = define("age_dx", domainDemographics(), "Edad al diagnóstico", FieldType::numeric,
                                      none, 0.0, 120.0, Text("años"), Timing::baselineOnly);
  return v;
}
const VariableDef& weight() {
  static const VariableDef v = define("weight", domainDemographics(), "Peso", FieldType::numeric, none, 20.0,
                                      300.0, Text("kg"), Timing::longitudinal);
  return v;
}
const VariableDef& egfr() {
  // A calculated field with no bounds; all() leaves it out.
  static const VariableDef v = define("egfr", domainLab(), "eGFR (CKD-EPI)", FieldType::calc, none, none, none,
                                      Text("mL/min/1.73m²"), Timing::longitudinal);
  return v;
}
const VariableDef& death() {
  static const VariableDef v = define("death", domainFollowUp(), "Éxitus", FieldType::radio, Text("YES_NO"), none,
                                      none, none, Timing::longitudinal);
  return v;
}
const VariableDef& deathDate() {
  static const VariableDef v = define("death_date", domainFollowUp(), "Fecha éxitus", FieldType::date, none, none,
                                      none, none, Timing::longitudinal);
  return v;
}
const VariableDef& lostToFollowUp() {
  static const VariableDef v = define("lost_to_followup", domainFollowUp(), "Perdido en seguimiento",
                                      FieldType::radio, Text("YES_NO"), none, none, none, Timing::longitudinal);
  return v;
}
const std::vector<VariableDef>& all() {
  // Holds copies in this order; egfr is not included.
  static const std::vector<VariableDef> list{sex(), ageAtDiagnosis(), weight(), death(), deathDate(), lostToFollowUp()};
  return list;
}

}  // namespace CommonVariables

namespace CommonCatalogs {

const Catalog& sex() {
  // The code "SEX" is the catalog named by the sex variable above.
  static const Catalog c{"SEX", {"M", "F"}};
  return c;
}
const Catalog& yesNo() {
  static const Catalog c{"YES_NO", {"Sí", "No"}};
  return c;
}
const std::vector<Catalog>& all() {
  static const std::vector<Catalog> list{sex(), yesNo()};
  return list;
}

}  // namespace CommonCatalogs

}  // namespace sarvel::domain
