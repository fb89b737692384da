/*
 * Turns a blueprint into the strings the wizard shows: one line per timepoint, catalog or variable
 * for the template preview, and labelled rows for the review card built from the model's preview
 * blueprint.
 */
#include "app/design/wizard_preview.h"

#include <QString>

namespace sarvel::app {

std::vector<std::string> WizardPreview::timepointItems(const domain::StudyBlueprint& blueprint) {
  std::vector<std::string> items;
  // The label is used when present, otherwise the timepoint's id.
  for (const domain::Timepoint& t : blueprint.timepoints) items.push_back(t.label ? t.label->str() : t.id.str());
  return items;
}

std::vector<std::string> WizardPreview::catalogItems(const domain::StudyBlueprint& blueprint) {
  std::vector<std::string> items;
  for (const domain::Catalog& c : blueprint.catalogs)
    items.push_back(c.name.str() + " — " + std::to_string(c.values.size()) + " valores");
  return items;
}

std::vector<std::string> WizardPreview::variableItems(const domain::StudyBlueprint& blueprint) {
  std::vector<std::string> items;
  for (const domain::VariableDef& v : blueprint.dictionary)
    items.push_back(v.variableName.str() + " — " + v.fieldLabel.str());
  return items;
}

domain::StudyBlueprint WizardPreview::templateBlueprint(domain::StudyTemplate chosen) {
  // The name is left empty because the preview never shows it.
  return domain::blueprint(chosen, "", std::nullopt, std::nullopt);
}

std::vector<std::pair<std::string, std::string>> WizardPreview::reviewRows(const WizardModel& model) {
  const std::optional<domain::StudyBlueprint> b = model.previewBlueprint();
  // The list is empty when the name is blank or no template is chosen. The template check also
  // guards the dereference below.
  if (!b || !model.chosenTemplate) return {};
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back("Nombre", b->name.str());
  // The Autor and Descripción rows appear only for non-empty texts, which blueprint() passes as
  // present.
  if (b->author) rows.emplace_back("Autor", b->author->str());
  if (b->descriptionText) rows.emplace_back("Descripción", b->descriptionText->str());
  rows.emplace_back("Template", std::string(domain::displayName(*model.chosenTemplate)));
  rows.emplace_back("Variables", std::to_string(b->dictionary.size()));
  // The row lists ids, not labels. Example: ids T0 and T1 give "2 — T0, T1".
  std::string timepoints = std::to_string(b->timepoints.size()) + " — ";
  for (std::size_t i = 0; i < b->timepoints.size(); ++i) {
    if (i > 0) timepoints += ", ";
    timepoints += b->timepoints[i].id.str();
  }
  rows.emplace_back("Timepoints", timepoints);
  rows.emplace_back("Catálogos", std::to_string(b->catalogs.size()));
  return rows;
}

std::string WizardPreview::upperCased(const std::string& title) {
  // QString upper-cases by Unicode rules, so accented letters become capitals, which byte-wise
  // toupper on UTF-8 would not do.
  return QString::fromStdString(title).toUpper().toStdString();
}

}  // namespace sarvel::app
