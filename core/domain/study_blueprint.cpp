/*
 * Checks a blueprint and turns it into a study. validate collects every problem rather than
 * stopping at the first. Each ValidationError carries a kind and the names it concerns, and
 * description builds the Spanish message from them. makeStudy copies the blueprint into a study
 * without checking it. hash mixes every field, each list preceded by its length.
 */
#include "core/domain/study_blueprint.h"

#include <unordered_set>

#include "core/kernel/hasher.h"
#include "core/kernel/unicode.h"
#include "core/kernel/uuid.h"

namespace sarvel::domain {

std::string StudyBlueprint::ValidationError::description() const {
  switch (kind_) {
    case Kind::emptyName: return "El estudio necesita un nombre.";
    case Kind::noTimepoints: return "Define al menos un timepoint (BASAL es obligatorio).";
    case Kind::duplicateTimepoint: return "Timepoint duplicado: " + subject_.str() + ".";
    case Kind::duplicateVariable: return "Variable duplicada: " + subject_.str() + ".";
    case Kind::duplicateCatalog: return "Catálogo duplicado: " + subject_.str() + ".";
    case Kind::unknownCatalogReference:
      return "La variable " + subject_.str() + " referencia el catálogo " + catalog_.str() + ", que no existe.";
    case Kind::missingCatalogForChoiceVariable:
      return "La variable " + subject_.str() + " es dropdown/radio pero no apunta a un catálogo.";
    case Kind::basalOnlyAndLongitudinal:
      return "La variable " + subject_.str() + " está marcada a la vez como basal_only y longitudinal.";
  }
  return "";
}

uint64_t StudyBlueprint::ValidationError::hash() const {
  return kernel::Hasher().add(static_cast<uint64_t>(kind_)).add(subject_.hash()).add(catalog_.hash()).finish();
}

std::vector<StudyBlueprint::ValidationError> StudyBlueprint::validate() const {
  std::vector<ValidationError> errors;
  // The name is trimmed first, so a name made only of blanks and line breaks counts as empty.
  if (kernel::trimBlanksAndLineBreaks(name.str()).empty()) errors.push_back(ValidationError::emptyName());

  if (timepoints.empty()) {
    errors.push_back(ValidationError::noTimepoints());
  } else {
    std::unordered_set<Text> seen;
    for (const Timepoint& tp : timepoints) {
      // Each repeat after the first is reported, so three timepoints with one id give two errors.
      if (!seen.insert(tp.id).second) errors.push_back(ValidationError::duplicateTimepoint(tp.id));
    }
  }

  std::unordered_set<Text> variableNames;
  for (const VariableDef& v : dictionary) {
    if (!variableNames.insert(v.variableName).second) {
      errors.push_back(ValidationError::duplicateVariable(v.variableName));
    }
    // Both checks run for every entry, so one variable can give both a duplicate error and a flag
    // error.
    if (v.isBasalOnly && v.isLongitudinal) errors.push_back(ValidationError::basalOnlyAndLongitudinal(v.variableName));
  }

  std::unordered_set<Text> catalogNames;
  for (const Catalog& c : catalogs) {
    if (!catalogNames.insert(c.name).second) errors.push_back(ValidationError::duplicateCatalog(c.name));
  }

  for (const VariableDef& v : dictionary) {
    // An empty catalog name counts as no catalog.
    const bool hasCatalog = v.choicesCatalog && !v.choicesCatalog->empty();
    const bool isChoice = v.fieldType == FieldType::dropdown || v.fieldType == FieldType::radio;
    // A dropdown or radio variable without a catalog gets only this error. Other field types,
    // checkbox included, are checked only when they name a catalog.
    if (isChoice && !hasCatalog) {
      errors.push_back(ValidationError::missingCatalogForChoiceVariable(v.variableName));
    } else if (hasCatalog && !catalogNames.contains(*v.choicesCatalog)) {
      errors.push_back(ValidationError::unknownCatalogReference(v.variableName, *v.choicesCatalog));
    }
  }
  return errors;
}

Study StudyBlueprint::makeStudy() const {
  // Every call draws a new random id, so two studies made from one blueprint differ.
  return Study(kernel::Uuid::random(), name, dictionary, catalogs, timepoints, {});
}

uint64_t StudyBlueprint::hash() const {
  kernel::Hasher h;
  const auto optionalText = [](kernel::Hasher& hh, const Text& t) { hh.add(t.hash()); };
  h.add(name.hash());
  h.addOptional(author, optionalText);
  h.addOptional(descriptionText, optionalText);
  h.add(timepoints.size());
  for (const Timepoint& tp : timepoints) h.add(tp.hash());
  h.add(dictionary.size());
  for (const VariableDef& v : dictionary) h.add(v.hash());
  h.add(catalogs.size());
  for (const Catalog& c : catalogs) h.add(c.hash());
  return h.finish();
}

}  // namespace sarvel::domain
