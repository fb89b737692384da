#pragma once
// A study that does not exist yet: what the create-study wizard assembles from a template
// and the name, author and description the user typed. It is validated before a workbook is
// made from it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/catalog.h"
#include "core/domain/study.h"
#include "core/domain/timepoint.h"
#include "core/domain/variable_def.h"
#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

struct StudyBlueprint {
  // One problem of a blueprint, with its Spanish message.
  class ValidationError {
   public:
    enum class Kind {
      emptyName,
      noTimepoints,
      duplicateTimepoint,
      duplicateVariable,
      duplicateCatalog,
      unknownCatalogReference,
      missingCatalogForChoiceVariable,
      basalOnlyAndLongitudinal,
    };

    static ValidationError emptyName() { return ValidationError(Kind::emptyName, {}, {}); }
    static ValidationError noTimepoints() { return ValidationError(Kind::noTimepoints, {}, {}); }
    static ValidationError duplicateTimepoint(Text id) { return ValidationError(Kind::duplicateTimepoint, std::move(id), {}); }
    static ValidationError duplicateVariable(Text name) { return ValidationError(Kind::duplicateVariable, std::move(name), {}); }
    static ValidationError duplicateCatalog(Text name) { return ValidationError(Kind::duplicateCatalog, std::move(name), {}); }
    static ValidationError unknownCatalogReference(Text variable, Text catalog) {
      return ValidationError(Kind::unknownCatalogReference, std::move(variable), std::move(catalog));
    }
    static ValidationError missingCatalogForChoiceVariable(Text variable) {
      return ValidationError(Kind::missingCatalogForChoiceVariable, std::move(variable), {});
    }
    static ValidationError basalOnlyAndLongitudinal(Text variable) {
      return ValidationError(Kind::basalOnlyAndLongitudinal, std::move(variable), {});
    }

    Kind kind() const { return kind_; }
    // The timepoint id, variable or catalog name the error is about; empty for the first two.
    const Text& subject() const { return subject_; }
    // The referenced catalog of `unknownCatalogReference`.
    const Text& catalog() const { return catalog_; }
    std::string description() const;

    uint64_t hash() const;
    friend bool operator==(const ValidationError&, const ValidationError&) = default;

   private:
    ValidationError(Kind kind, Text subject, Text catalog)
        : kind_(kind), subject_(std::move(subject)), catalog_(std::move(catalog)) {}
    Kind kind_;
    Text subject_;
    Text catalog_;
  };

  Text name;
  std::optional<Text> author;
  std::optional<Text> descriptionText;
  std::vector<Timepoint> timepoints;
  std::vector<VariableDef> dictionary;
  std::vector<Catalog> catalogs;

  // Every problem, in a fixed order (name, timepoints, variables, catalogs, catalog
  // references); every repeated occurrence gives its own error. Empty means valid.
  std::vector<ValidationError> validate() const;
  // A new study with a fresh random identity, the name as typed, this dictionary, catalogs and
  // timepoints, and no subjects. It does not validate; callers validate first.
  Study makeStudy() const;

  uint64_t hash() const;
  friend bool operator==(const StudyBlueprint&, const StudyBlueprint&) = default;
};

}  // namespace sarvel::domain
