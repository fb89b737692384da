/*
 * Each builder fills in fixed filler so tests state only what differs. Every variable is labelled
 * "Label of <name>" in domain "Clinical". Every subject id is built from text. Every study is
 * named "Estudio" and defaults to the standard timepoints and no catalogs.
 */
#pragma once
// Small builders for the statistics tests: variables, subjects, visits and studies over the
// standard timepoints.
#include <optional>
#include <utility>
#include <vector>

#include "core/domain/study.h"

namespace sarvel::domain::statistics_fixtures {

using OV = ObservationValue;

// Maps onto two flags: basal sets neither, longitudinal only isLongitudinal, basalOnly only
// isBasalOnly, and both sets both.
enum class Collected { basal, longitudinal, basalOnly, both };

inline VariableDef variable(const char* name, Collected collected, FieldType type = FieldType::numeric,
                            std::optional<Text> branching = std::nullopt,
                            std::optional<Text> catalog = std::nullopt) {
  VariableDef v;
  v.variableName = name;
  v.fieldLabel = Text(std::string("Label of ") + name);
  v.domain = "Clinical";
  v.fieldType = type;
  v.isLongitudinal = collected == Collected::longitudinal || collected == Collected::both;
  v.isBasalOnly = collected == Collected::basalOnly || collected == Collected::both;
  // Even no logic goes through BranchingExpression::make.
  v.branchingLogic = BranchingExpression::make(branching);
  v.choicesCatalog = std::move(catalog);
  return v;
}

inline Visit visit(const Timepoint& tp, ObservationMap observations) { return Visit{tp, std::move(observations)}; }

inline Subject subject(const char* id, ObservationMap basal, std::vector<Visit> visits = {}) {
  return Subject(RecordID(Text(id)), std::move(basal), std::move(visits));
}

inline Study study(std::vector<VariableDef> dictionary, std::vector<Subject> subjects,
                   std::vector<Timepoint> timepoints = Timepoint::standard(), std::vector<Catalog> catalogs = {}) {
  // A fresh random id per study, so tests compare ids against s.id() instead of a literal.
  return Study(Uuid::random(), "Estudio", std::move(dictionary), std::move(catalogs), std::move(timepoints),
               std::move(subjects));
}

}  // namespace sarvel::domain::statistics_fixtures
