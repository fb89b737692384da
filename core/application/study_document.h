#pragma once
// The one live holder of the study that a study window edits: current study, saved snapshot
// (from which the dirty state follows) and unbounded undo and redo stacks of whole studies.
// Used on the UI thread only; it does no file access and starts no work of its own.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/application/add_variable_use_case.h"
#include "core/application/deprecate_variable_use_case.h"
#include "core/application/remove_catalog_use_case.h"
#include "core/application/rename_catalog_use_case.h"
#include "core/application/study_change.h"
#include "core/application/update_observation_use_case.h"
#include "core/application/update_variable_use_case.h"
#include "core/application/upsert_catalog_use_case.h"
#include "core/domain/evaluation_context.h"
#include "core/domain/study.h"
#include "core/kernel/clock.h"

namespace sarvel::application {

class StudyDocument {
 public:
  // What an observer is told has changed. Assigning a value equal to the one held notifies
  // nobody; every push, pop or emptying of a stack notifies. An undo or a redo says so last,
  // once both stacks are told (`undone`, `redone`): the change it stepped over is then on top
  // of the redo stack, or of the undo stack.
  enum class Field { study, savedSnapshot, undoStack, redoStack, undone, redone };
  using Observer = std::function<void(Field)>;
  using ObserverId = uint64_t;
  using Transform = std::function<domain::Study(const domain::Study&)>;

  // Clean, with empty stacks. `clock` stamps the recorded changes.
  explicit StudyDocument(domain::Study study, const kernel::Clock& clock = kernel::SystemClock::shared());
  StudyDocument(const StudyDocument&) = delete;
  StudyDocument& operator=(const StudyDocument&) = delete;

  const domain::Study& study() const { return study_; }
  // Replaces the study as it is, recording nothing (edits go through the labelled operations).
  void setStudy(domain::Study study);

  bool isDirty() const { return !(study_ == savedSnapshot_); }
  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  std::optional<std::string> nextUndoLabel() const;
  std::optional<std::string> nextRedoLabel() const;
  const std::vector<StudyChange>& undoStack() const { return undoStack_; }
  const std::vector<StudyChange>& redoStack() const { return redoStack_; }

  // After a save: `savedStudy` (the study that was written) becomes the saved snapshot, so
  // edits made while the save ran keep the document dirty. The stacks are untouched.
  void markClean(const domain::Study& savedStudy);
  // The current study becomes the saved snapshot; only for callers that saved this very study.
  void markClean() { markClean(study_); }
  // After a reload from disk: study and snapshot both become `study`; both stacks are emptied.
  void replace(domain::Study study);
  // After a merge with the study on disk: `study` becomes the study and `onDisk` the saved
  // snapshot, so the document is dirty until the merged study is written; both stacks are
  // emptied (their entries do not lead to the merged study).
  void replace(domain::Study study, domain::Study onDisk);
  // The study as it was last loaded, replaced or saved.
  const domain::Study& savedSnapshot() const { return savedSnapshot_; }

  // The first subject, in list order, with that record identifier.
  const domain::Subject* subject(const domain::RecordID& id) const;
  // The stored value, or the empty value when the subject or its value is absent.
  domain::ObservationValue observation(const kernel::Text& variable, const domain::RecordID& id,
                                       const std::optional<domain::Timepoint>& at) const;
  // The context in which branching logic and formulas of that subject and timepoint are
  // evaluated; none when the study holds no such subject.
  std::optional<domain::EvaluationContext> evaluationContext(const domain::RecordID& id,
                                                             const std::optional<domain::Timepoint>& at) const;

  // Runs `transform` on the current study. Its error is rethrown and nothing changes; a
  // result equal to the current study records nothing and returns false; otherwise the
  // result becomes the study, a change is pushed on the undo stack, the redo stack is
  // emptied, and true is returned.
  bool performChange(const std::string& label, const Transform& transform);
  void undo();
  void redo();

  // Labelled edits; the failing ones throw the study's MutationError unchanged.
  void setObservation(const domain::ObservationValue& value, const kernel::Text& variable, const domain::RecordID& id,
                      const std::optional<domain::Timepoint>& at);
  void addVariable(const domain::VariableDef& variable);
  void updateVariable(const kernel::Text& name, const domain::VariableDef& replacement);
  // Returns the stamp under which the old values stay ("2026-12-13T11-22-14Z").
  std::string deprecateVariable(const kernel::Text& name, kernel::Clock::WallTime timestamp);
  void upsertCatalog(const domain::Catalog& catalog);
  void removeCatalog(const kernel::Text& name, bool force);
  // One undo step: the catalog `oldName` becomes `catalog`, with the variables that used it.
  void renameCatalog(const kernel::Text& oldName, const domain::Catalog& catalog);

  ObserverId addObserver(Observer observer);
  void removeObserver(ObserverId id);

 private:
  void notify(Field field);

  const kernel::Clock& clock_;
  domain::Study study_;
  domain::Study savedSnapshot_;
  UpdateObservationUseCase updateUseCase_;
  AddVariableUseCase addVariableUseCase_;
  UpdateVariableUseCase updateVariableUseCase_;
  DeprecateVariableUseCase deprecateVariableUseCase_;
  UpsertCatalogUseCase upsertCatalogUseCase_;
  RemoveCatalogUseCase removeCatalogUseCase_;
  RenameCatalogUseCase renameCatalogUseCase_;
  std::vector<StudyChange> undoStack_;
  std::vector<StudyChange> redoStack_;
  std::map<ObserverId, Observer> observers_;
  ObserverId nextObserverId_ = 1;
};

}  // namespace sarvel::application
