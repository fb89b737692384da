/*
 * Builders fill in defaults so that each test states only what it checks: a variable is labelled
 * with its own name and is numeric unless a type is given, and a study is named Estudio with the
 * standard timepoints.
 */
#pragma once
// Small studies for the application tests.
#include <optional>
#include <string>
#include <vector>

#include "core/domain/study.h"

namespace sarvel::application::testing {

using domain::Catalog;
using domain::FieldType;
using domain::ObservationMap;
using domain::ObservationValue;
using domain::RecordID;
using domain::Study;
using domain::Subject;
using domain::Timepoint;
using domain::VariableDef;
using domain::Visit;
using kernel::Text;

inline VariableDef variable(const std::string& name, FieldType type = FieldType::numeric) {
  VariableDef v;
  v.variableName = name;
  v.fieldLabel = name;
  v.fieldType = type;
  return v;
}

inline Subject subject(const std::string& id, ObservationMap basal = {}, std::vector<Visit> visits = {}) {
  return Subject(RecordID(id), std::move(basal), std::move(visits));
}

inline Study study(std::vector<VariableDef> dictionary, std::vector<Catalog> catalogs = {},
                   std::vector<Subject> subjects = {}) {
  // Each call draws a random identity, so two studies built from equal arguments still have
  // different identities, which the cache test relies on.
  return Study(kernel::Uuid::random(), "Estudio", std::move(dictionary), std::move(catalogs), Timepoint::standard(),
               std::move(subjects));
}

inline ObservationValue number(double x) { return ObservationValue::numeric(x); }

}  // namespace sarvel::application::testing
