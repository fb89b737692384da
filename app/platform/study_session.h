#pragma once
// What the screens of a study window's editor panel reach of their window: the live document
// and its autosave coordinator, the workbook's location, the window's view state (sidebar
// selection, record search text, navigation path of stacked subjects) and the window's
// actions (save, REDCap export). The study window owns one per load and wires the action
// signals; screen tests build one over a document and a coordinator on virtual time.
//
// The document's and the coordinator's observers are bridged to Qt signals here, once, so a
// screen connects to signals instead of registering observers of its own.
#include <QObject>
#include <QString>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/platform/edited_place.h"
#include "core/application/autosave_coordinator.h"
#include "core/application/study_document.h"
#include "core/domain/record_id.h"
#include "core/kernel/text.h"

namespace sarvel::app {

// Which screen the sidebar has chosen; `patients` carries a domain filter (none: all domains).
struct SidebarSelection {
  enum class Kind { patients, dictionary, catalogs, stats };
  Kind kind = Kind::patients;
  std::optional<kernel::Text> domainFilter;  // only for `patients`; absent = "all"

  static SidebarSelection patients(std::optional<kernel::Text> domain = std::nullopt) {
    return {Kind::patients, std::move(domain)};
  }
  static SidebarSelection of(Kind kind) { return {kind, std::nullopt}; }
  friend bool operator==(const SidebarSelection&, const SidebarSelection&) = default;
};

class StudySession : public QObject {
  Q_OBJECT
 public:
  // The delay after which a save held back by a focused field runs again.
  static constexpr std::chrono::seconds kAutosaveDelay{4};

  StudySession(application::StudyDocument& document, application::AutosaveCoordinator& autosave,
               std::optional<std::filesystem::path> fileURL, QObject* parent = nullptr);
  ~StudySession() override;

  application::StudyDocument& document() const { return document_; }
  application::AutosaveCoordinator& autosave() const { return autosave_; }
  const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

  const SidebarSelection& selection() const { return selection_; }
  void setSelection(const SidebarSelection& selection);

  const QString& searchText() const { return searchText_; }
  void setSearchText(const QString& text);

  // Record ids of the stacked subject detail screens, bottom first.
  const std::vector<domain::RecordID>& navigationPath() const { return navigationPath_; }
  void pushSubject(const domain::RecordID& id);
  void popSubject();
  // The user's way back from the subject on top ("‹ Sujetos", Alt+Left, Escape): pops it and
  // tells the screen below which subject was left, so the keyboard lands on its row. Other
  // pops (picking another screen in the sidebar) move nobody's keyboard.
  void goBack();
  // Shows `place`'s subject instead of the subject on top (an undo acted there): its screen
  // opens at the place's timepoint with the keyboard on the place's field.
  void showSubjectAt(const EditedPlace& place);
  // Where the screen of `subject` opens, once: the place `showSubjectAt` asked for.
  std::optional<EditedPlace> takeOpeningPlace(const domain::RecordID& subject);

  // The editing gate of the autosave: `true` for each keystroke in a number, free-text or date
  // field, which holds the save back until `kAutosaveDelay` after the last one; `false` when
  // that field loses the focus, which reschedules a held save `kAutosaveDelay` later. A focused
  // field the user does not type in holds nothing.
  void setFieldEditing(bool active);
  // Whether a field of the form holds text the user typed that is not stored (a date that is
  // not yet a whole day, or one refused as no day): what says "saved" does not while it does.
  bool hasUnstoredInput() const { return unstoredInput_; }
  void setUnstoredInput(bool holds);
  // The document has changes the workbook does not hold, or a field holds unstored text.
  bool hasUnsavedInput() const { return unstoredInput_ || document_.isDirty(); }

  // The search field's Down: the keyboard goes into the subject list, when it is on screen.
  void requestListKeyboard() { Q_EMIT listKeyboardRequested(); }
  // Asks the window for its immediate save or its REDCap export (signals below).
  void requestSave() { Q_EMIT saveRequested(); }
  void requestExport() { Q_EMIT exportRequested(); }

 Q_SIGNALS:
  void studyChanged();            // the document's current study is another value
  void documentStateChanged();    // saved snapshot or undo/redo stacks changed (dirty, labels)
  void autosaveStatusChanged();   // the coordinator's status or last save time changed
  void unstoredInputChanged();    // hasUnstoredInput() changed
  void selectionChanged();
  void searchTextChanged(const QString& text);
  void navigationChanged();
  void wentBackFrom(const domain::RecordID& subject);  // after the pop's navigationChanged
  // An undo (`undone`) or a redo changed the stored value at `place`; a step of the history
  // that changed anything else (the dictionary, a catalog) says nothing here.
  void historyStepped(const EditedPlace& place, bool undone);
  void listKeyboardRequested();
  void saveRequested();
  void exportRequested();

 private:
  application::StudyDocument& document_;
  application::AutosaveCoordinator& autosave_;
  std::optional<std::filesystem::path> fileURL_;
  SidebarSelection selection_;
  QString searchText_;
  std::vector<domain::RecordID> navigationPath_;
  std::optional<EditedPlace> openingPlace_;
  bool unstoredInput_ = false;
  application::StudyDocument::ObserverId documentObserver_ = 0;
  uint64_t autosaveObserver_ = 0;
};

}  // namespace sarvel::app
