/*
 * Builds a synthetic domain::Study from a WorkbookShape for the storage benchmarks. One mt19937_64
 * seeded from the shape drives every random choice in a fixed order: first the twenty catalogs,
 * then the dictionary's types and catalog links, then each subject's cells, so changing any draw
 * shifts everything after it. Dropdown and radio values are looked up in the catalogs built first,
 * and longitudinal variables fill per-visit maps while the others fill the basal map. Only the
 * study's Uuid comes from outside the seed.
 */
#pragma once
// Seeded study workbooks for the storage benchmarks: the same seed gives the same study.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/domain/study.h"

namespace sarvel::bench {

struct WorkbookShape {
  const char* name;
  int subjects;
  int variables;
  // The first `longitudinal` variables by index (var_0 upward) are the longitudinal ones.
  int longitudinal;  // how many of the variables have one column per timepoint
  // Probability per cell, drawn independently for each basal cell and each visit cell.
  double fill;       // share of cells that hold a value
  uint64_t seed;
};

// For example, typical gives 1000 subjects and 150 variables, of which var_0 to var_39 are
// longitudinal.
inline constexpr WorkbookShape kTypical{"typical", 1000, 150, 40, 0.5, 20260101};
inline constexpr WorkbookShape kLarge{"large", 5000, 300, 100, 0.4, 20260202};

inline domain::Study generateStudy(const WorkbookShape& shape) {
  using domain::FieldType;
  using domain::ObservationValue;
  using kernel::Text;
  std::mt19937_64 random(shape.seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };

  std::vector<domain::Catalog> catalogs;
  // Twenty catalogs CAT_0 to CAT_19, each with between two and eight values, so no catalog is ever
  // empty.
  for (int c = 0; c < 20; ++c) {
    domain::Catalog catalog{Text("CAT_" + std::to_string(c)), {}};
    const int n = uniform(2, 8);
    for (int v = 0; v < n; ++v) catalog.values.emplace_back("opcion " + std::to_string(v) + " de " + std::to_string(c));
    catalogs.push_back(std::move(catalog));
  }

  // Numeric is listed twice, so it is drawn with probability 2/7 and each other type with 1/7.
  static constexpr FieldType kTypes[] = {FieldType::numeric, FieldType::numeric, FieldType::text,
                                         FieldType::dropdown, FieldType::radio,  FieldType::date,
                                         FieldType::checkbox};
  std::vector<domain::VariableDef> dictionary;
  for (int i = 0; i < shape.variables; ++i) {
    domain::VariableDef v;
    v.variableName = "var_" + std::to_string(i);
    v.domain = "dominio_" + std::to_string(i % 12);
    v.fieldLabel = "Variable número " + std::to_string(i);
    v.fieldType = kTypes[static_cast<std::size_t>(uniform(0, 6))];
    if (v.fieldType == FieldType::dropdown || v.fieldType == FieldType::radio) {
      // Any of the twenty catalogs, and several variables may share one.
      v.choicesCatalog = catalogs[static_cast<std::size_t>(uniform(0, 19))].name;
    }
    if (v.fieldType == FieldType::numeric) {
      // Generated numbers stay inside this range: see the numeric case below.
      v.textMin = 0;
      v.textMax = 250;
      v.unit = Text("mg/dL");
    }
    v.isLongitudinal = i < shape.longitudinal;
    v.isBasalOnly = !v.isLongitudinal;
    dictionary.push_back(std::move(v));
  }

  auto valueFor = [&](const domain::VariableDef& v) -> ObservationValue {
    // Three percent of the cells that get filled hold the notRecorded code; this draw comes before
    // the type switch.
    if (chance(0.03)) return ObservationValue::missing(domain::MissingCode::notRecorded);
    switch (v.fieldType) {
      // Hundredths from 0.00 to 250.00, matching textMin and textMax.
      case FieldType::numeric: return ObservationValue::numeric(uniform(0, 25000) / 100.0);
      case FieldType::checkbox: return ObservationValue::boolean(chance(0.5));
      case FieldType::date:
        // Year 2010 to 2025, month 01 to 09, day 10 to 19: draws 17, 3 and 4 give "2017-03-14".
        return ObservationValue::text("20" + std::to_string(uniform(10, 25)) + "-0" + std::to_string(uniform(1, 9)) + "-1" +
                                      std::to_string(uniform(0, 9)));
      case FieldType::dropdown:
      case FieldType::radio: {
        const domain::Catalog* c = nullptr;
        for (const auto& cat : catalogs) {
          // Catalog names are unique, so this finds the catalog chosen for the variable in the
          // dictionary loop.
          if (cat.name == *v.choicesCatalog) c = &cat;
        }
        return ObservationValue::text(c->values[static_cast<std::size_t>(uniform(0, static_cast<int>(c->values.size()) - 1))]);
      }
      // Text fields, and any other type not handled above, get a free note.
      default: return ObservationValue::text("nota libre " + std::to_string(uniform(0, 99999)));
    }
  };

  const auto& timepoints = domain::Timepoint::standard();
  std::vector<domain::Subject> subjects;
  subjects.reserve(static_cast<std::size_t>(shape.subjects));
  for (int s = 0; s < shape.subjects; ++s) {
    domain::ObservationMap basal;
    std::vector<domain::Visit> visits;
    for (const auto& tp : timepoints) visits.push_back(domain::Visit{tp, {}});
    for (const auto& v : dictionary) {
      if (v.isLongitudinal) {
        for (auto& visit : visits) {
          if (chance(shape.fill)) visit.observations.emplace(v.variableName, valueFor(v));
        }
      } else if (chance(shape.fill)) {
        basal.emplace(v.variableName, valueFor(v));
      }
    }
    std::vector<domain::Visit> present;
    for (auto& visit : visits) {
      // Visits with no observations are dropped, so a subject may have fewer visits than there are
      // timepoints, or none at all.
      if (!visit.observations.empty()) present.push_back(std::move(visit));
    }
    char id[16];
    // One-based and zero-padded to five digits: s = 41 gives "S00042".
    std::snprintf(id, sizeof id, "S%05d", s + 1);
    subjects.emplace_back(domain::RecordID(Text(id)), std::move(basal), std::move(present));
  }
  // The id comes from Uuid::random, so two runs with the same seed differ only in this id.
  return domain::Study(kernel::Uuid::random(), Text(std::string("benchmark ") + shape.name), std::move(dictionary),
                       std::move(catalogs), timepoints, std::move(subjects));
}

}  // namespace sarvel::bench
