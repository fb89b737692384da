/*
 * Holds a study window's view state and forwards the observer callbacks of the document and the
 * autosave coordinator as Qt signals. The constructor registers both observers and the destructor
 * removes them, so the session must not outlive either referenced object. Setters emit only on a
 * real change. The navigation path is a stack of subject ids. showSubjectAt leaves a one-shot
 * opening place, which the screen opened during its navigationChanged may claim through
 * takeOpeningPlace.
 */
#include "app/platform/study_session.h"

#include <utility>

namespace sarvel::app {

StudySession::StudySession(application::StudyDocument& document, application::AutosaveCoordinator& autosave,
                           std::optional<std::filesystem::path> fileURL, QObject* parent)
    : QObject(parent), document_(document), autosave_(autosave), fileURL_(std::move(fileURL)) {
  documentObserver_ = document_.addObserver([this](application::StudyDocument::Field field) {
    using Field = application::StudyDocument::Field;
    if (field == Field::undone || field == Field::redone) {
      // Told last: the change stepped over is on top of the stack it went to.
      const bool undone = field == Field::undone;
      // An undo moves its step onto the redo stack and a redo onto the undo stack, so the back of
      // the other stack is the step just stepped over.
      const auto& stack = undone ? document_.redoStack() : document_.undoStack();
      if (stack.empty()) return;
      // A step for which `between` gives no place emits nothing. Undo and redo never reach
      // studyChanged or documentStateChanged below.
      if (auto place = EditedPlace::between(stack.back().before, stack.back().after)) {
        Q_EMIT historyStepped(*place, undone);
      }
      return;
    }
    if (field == Field::study) {
      Q_EMIT studyChanged();
    }
    Q_EMIT documentStateChanged();
  });
  autosaveObserver_ = autosave_.addObserver([this] { Q_EMIT autosaveStatusChanged(); });
}

StudySession::~StudySession() {
  document_.removeObserver(documentObserver_);
  autosave_.removeObserver(autosaveObserver_);
}

void StudySession::setSelection(const SidebarSelection& selection) {
  if (selection_ == selection) return;
  selection_ = selection;
  Q_EMIT selectionChanged();
}

void StudySession::setSearchText(const QString& text) {
  if (searchText_ == text) return;
  searchText_ = text;
  Q_EMIT searchTextChanged(text);
}

void StudySession::pushSubject(const domain::RecordID& id) {
  navigationPath_.push_back(id);
  Q_EMIT navigationChanged();
}

void StudySession::popSubject() {
  if (navigationPath_.empty()) return;
  navigationPath_.pop_back();
  Q_EMIT navigationChanged();
}

void StudySession::goBack() {
  if (navigationPath_.empty()) return;
  const domain::RecordID left = navigationPath_.back();
  popSubject();
  Q_EMIT wentBackFrom(left);
}

void StudySession::showSubjectAt(const EditedPlace& place) {
  openingPlace_ = place;
  if (!navigationPath_.empty()) navigationPath_.pop_back();
  navigationPath_.push_back(place.subject);
  Q_EMIT navigationChanged();
  // The place is cleared right after the emit, so only a takeOpeningPlace call made during it can
  // claim the place.
  openingPlace_.reset();  // the screen opened meanwhile, or none takes it
}

std::optional<EditedPlace> StudySession::takeOpeningPlace(const domain::RecordID& subject) {
  if (!openingPlace_ || !(openingPlace_->subject == subject)) return std::nullopt;
  return std::exchange(openingPlace_, std::nullopt);
}

void StudySession::setFieldEditing(bool active) {
  if (active) {
    autosave_.noteTyping(kAutosaveDelay);
  } else {
    autosave_.setEditingActive(false, kAutosaveDelay);
  }
}

void StudySession::setUnstoredInput(bool holds) {
  if (holds == unstoredInput_) return;
  unstoredInput_ = holds;
  Q_EMIT unstoredInputChanged();
}

}  // namespace sarvel::app
