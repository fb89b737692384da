/*
 * Runs the document's edit cycle. Each labelled edit wraps one use case in a transform and hands
 * it to performChange, which installs the result, pushes a before/after StudyChange and empties
 * the redo stack. Undo and redo move one change between the stacks and install its before or after
 * study through setStudy. Every state change is reported through notify, in a fixed order per
 * operation.
 */
#include "core/application/study_document.h"

#include <algorithm>

namespace sarvel::application {
using domain::Study;

// This relies on study_ being declared before savedSnapshot_: the copy is taken before the move
// empties the parameter, so both start equal and the document is clean.
StudyDocument::StudyDocument(Study study, const kernel::Clock& clock)
    : clock_(clock), study_(study), savedSnapshot_(std::move(study)) {}

void StudyDocument::setStudy(Study study) {
  // A no-op assignment notifies nobody; for example, an undo whose before equals the current study
  // says nothing about the study.
  if (study == study_) return;
  study_ = std::move(study);
  notify(Field::study);
}

std::optional<std::string> StudyDocument::nextUndoLabel() const {
  if (undoStack_.empty()) return std::nullopt;
  return undoStack_.back().label;
}

std::optional<std::string> StudyDocument::nextRedoLabel() const {
  if (redoStack_.empty()) return std::nullopt;
  return redoStack_.back().label;
}

void StudyDocument::markClean(const Study& savedStudy) {
  if (savedStudy == savedSnapshot_) return;
  savedSnapshot_ = savedStudy;
  notify(Field::savedSnapshot);
}

void StudyDocument::replace(Study study) {
  // The copy is taken before the move, so the study and the snapshot are equal and the document
  // ends clean.
  Study onDisk = study;
  replace(std::move(study), std::move(onDisk));
}

void StudyDocument::replace(Study study, Study onDisk) {
  setStudy(std::move(study));
  markClean(onDisk);
  // Both stacks are cleared and notified even when they are already empty.
  undoStack_.clear();
  notify(Field::undoStack);
  redoStack_.clear();
  notify(Field::redoStack);
}

const domain::Subject* StudyDocument::subject(const domain::RecordID& id) const {
  const auto& subjects = study_.subjects();
  // This is a linear scan by raw identifier. When identifiers repeat, the earliest subject wins.
  const auto it = std::find_if(subjects.begin(), subjects.end(),
                               [&](const domain::Subject& s) { return s.id().rawValue == id.rawValue; });
  return it == subjects.end() ? nullptr : &*it;
}

domain::ObservationValue StudyDocument::observation(const kernel::Text& variable, const domain::RecordID& id,
                                                    const std::optional<domain::Timepoint>& at) const {
  const domain::Subject* s = subject(id);
  if (!s) return domain::ObservationValue::empty();
  const domain::ObservationValue* value = s->observation(variable, at);
  return value ? *value : domain::ObservationValue::empty();
}

std::optional<domain::EvaluationContext> StudyDocument::evaluationContext(
    const domain::RecordID& id, const std::optional<domain::Timepoint>& at) const {
  const domain::Subject* s = subject(id);
  if (!s) return std::nullopt;
  return domain::EvaluationContext(*s, at, study_.dictionary());
}

bool StudyDocument::performChange(const std::string& label, const Transform& transform) {
  // The transform runs on a copy. If it throws, study_, the stacks and the observers are
  // untouched.
  Study before = study_;
  Study after = transform(before);
  // For example, writing a value that is already stored returns an equal study and leaves no undo
  // entry.
  if (after == before) return false;
  study_ = after;
  notify(Field::study);
  // The entry is pushed only after the new study is installed and announced. Its time comes from
  // the injected clock.
  undoStack_.push_back(StudyChange{kernel::Uuid::random(), label, std::move(before), std::move(after), clock_.now()});
  notify(Field::undoStack);
  // Any new edit discards the redo history.
  redoStack_.clear();
  notify(Field::redoStack);
  return true;
}

void StudyDocument::undo() {
  if (undoStack_.empty()) return;
  // The change is moved out before popping, and it keeps both studies so that redo can reapply it.
  StudyChange change = std::move(undoStack_.back());
  undoStack_.pop_back();
  notify(Field::undoStack);
  setStudy(change.before);
  redoStack_.push_back(std::move(change));
  notify(Field::redoStack);
  notify(Field::undone);
}

void StudyDocument::redo() {
  if (redoStack_.empty()) return;
  StudyChange change = std::move(redoStack_.back());
  redoStack_.pop_back();
  notify(Field::redoStack);
  setStudy(change.after);
  undoStack_.push_back(std::move(change));
  notify(Field::undoStack);
  notify(Field::redone);
}

void StudyDocument::setObservation(const domain::ObservationValue& value, const kernel::Text& variable,
                                   const domain::RecordID& id, const std::optional<domain::Timepoint>& at) {
  performChange("Editar " + variable.str(),
                [&](const Study& s) { return updateUseCase_.execute(s, id, variable, at, value); });
}

void StudyDocument::addVariable(const domain::VariableDef& variable) {
  performChange("Añadir variable " + variable.variableName.str(),
                [&](const Study& s) { return addVariableUseCase_.execute(s, variable); });
}

void StudyDocument::updateVariable(const kernel::Text& name, const domain::VariableDef& replacement) {
  performChange("Editar variable " + name.str(),
                [&](const Study& s) { return updateVariableUseCase_.execute(s, name, replacement); });
}

std::string StudyDocument::deprecateVariable(const kernel::Text& name, kernel::Clock::WallTime timestamp) {
  std::string stamp;
  // The stamp is captured inside the transform so the caller learns the second actually used,
  // which may be later than `timestamp`. If execute throws, nothing is returned.
  performChange("Deprecar variable " + name.str(), [&](const Study& s) {
    DeprecateVariableUseCase::Result result = deprecateVariableUseCase_.execute(s, name, timestamp);
    stamp = std::move(result.stamp);
    return std::move(result.study);
  });
  return stamp;
}

void StudyDocument::upsertCatalog(const domain::Catalog& catalog) {
  performChange("Editar catálogo " + catalog.name.str(),
                [&](const Study& s) { return upsertCatalogUseCase_.execute(s, catalog); });
}

void StudyDocument::removeCatalog(const kernel::Text& name, bool force) {
  performChange("Eliminar catálogo " + name.str(),
                [&](const Study& s) { return removeCatalogUseCase_.execute(s, name, force); });
}

void StudyDocument::renameCatalog(const kernel::Text& oldName, const domain::Catalog& catalog) {
  performChange("Renombrar catálogo " + oldName.str(),
                [&](const Study& s) { return renameCatalogUseCase_.execute(s, oldName, catalog); });
}

StudyDocument::ObserverId StudyDocument::addObserver(Observer observer) {
  // Ids start at 1 and are never reused, so a stale id passed to removeObserver erases nothing.
  const ObserverId id = nextObserverId_++;
  observers_.emplace(id, std::move(observer));
  return id;
}

void StudyDocument::removeObserver(ObserverId id) { observers_.erase(id); }

void StudyDocument::notify(Field field) {
  // An observer may remove itself (or others) while being told.
  const auto observers = observers_;
  for (const auto& [id, observer] : observers) {
    if (observers_.count(id)) observer(field);
  }
}

}  // namespace sarvel::application
