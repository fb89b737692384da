#pragma once
// How the application's windows reach screens that live in other folders of app/ without
// depending on their insides: each screen family offers a factory here, and
// registerScreens() (app/shell) fills them all at start-up. A window whose factory is
// empty (a test that does not need that screen) shows an empty placeholder in its place.
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/platform/study_session.h"
#include "core/application/study_document.h"
#include "core/domain/record_id.h"
#include "core/domain/study.h"
#include "core/terminal/sarvel_terminal_workspace.h"

class QAction;

namespace sarvel::app {

// The study window as its document window sees it.
class StudyViewHandle {
 public:
  virtual ~StudyViewHandle() = default;
  virtual QWidget* widget() = 0;
  virtual application::StudyDocument& document() = 0;
  // Asked before the document window closes (or the application quits). With nothing unsaved
  // `done(true)` is called at once; otherwise the study window saves first and calls
  // `done(true)` once saved, or asks the user when the save fails and calls `done(false)` when
  // the user keeps editing. `done` runs on the UI thread, possibly later.
  virtual void prepareToClose(std::function<void(bool mayClose)> done) = 0;
  // The end nobody is asked about (a signal): the same road without the question; `done(true)`
  // once saved, `done(false)` when the save failed.
  virtual void prepareToEnd(std::function<void(bool saved)> done) { prepareToClose(std::move(done)); }
  // Asked when the user closes the window (never when the application quits), once
  // `prepareToClose` agreed: with a command still running in one of the window's terminals the
  // user says whether to end it with the window; `done(false)` keeps the window open.
  virtual void confirmEndingTerminals(std::function<void(bool mayClose)> done) { done(true); }
  // The study window's session (null for a window without one): a field holding text it has
  // not stored yet counts as unsaved.
  virtual StudySession* session() { return nullptr; }
  // The study window's command behind its terminal key, for the document window's menu to
  // hold (null for a window without one).
  virtual QAction* terminalAction() { return nullptr; }
};

struct ScreenFactories {
  // Study window for a loaded document (the document window keeps the document alive).
  std::function<std::unique_ptr<StudyViewHandle>(std::shared_ptr<application::StudyDocument> document,
                                                 std::optional<std::filesystem::path> fileURL, QWidget* parent)>
      studyView;
  // Screens of the study window's editor panel.
  std::function<QWidget*(StudySession& session, QWidget* parent)> subjectList;
  std::function<QWidget*(StudySession& session, const domain::RecordID& subject, QWidget* parent)> patientDetail;
  std::function<QWidget*(StudySession& session, QWidget* parent)> dictionary;
  std::function<QWidget*(StudySession& session, QWidget* parent)> catalogs;
  // The statistics screen takes the study as a value when it is built.
  std::function<QWidget*(const domain::Study& study, QWidget* parent)> stats;
  // Hands a screen built by `stats` the study as the window now holds it (after an edit, an
  // undo or redo, or a reload); the screen keeps its tab and selections.
  std::function<void(QWidget* statsScreen, const domain::Study& study)> updateStats;
  // Content of the create-study wizard window: `onFinished` receives the new workbook's path
  // once it is written; `onCancel` runs when the user presses "Cancelar".
  std::function<QWidget*(std::function<void(const QString& path)> onFinished, std::function<void()> onCancel,
                         QWidget* parent)>
      createStudyWizard;
  // The terminal panel over the study window's terminal workspace, built anew for every
  // `revision`. The callbacks ask the study window to create, focus or close a tab or to hide
  // the panel; they run after the click that asked, on the UI thread, and may replace the panel.
  std::function<QWidget*(std::shared_ptr<terminal::SarvelTerminalWorkspace> workspace, int revision,
                         std::optional<std::filesystem::path> workbookURL, std::string studyName,
                         std::filesystem::path defaultCWD, std::function<void()> onCreateTab,
                         std::function<void(const std::string& tabId)> onFocusTab,
                         std::function<void(const std::string& tabId)> onCloseTab, std::function<void()> onTogglePanel,
                         QWidget* parent)>
      terminalPanel;
  // Ends the tab's shell and what it started (hang-up, reaped) and drops its session from the
  // process-wide registry; the study window calls it before it closes the tab in its
  // workspace, and for each of its tabs when it goes itself.
  std::function<void(const std::string& tabId)> terminateTerminalSession;
  // Ends every tab's shell of every window and what runs in them, together (the application's
  // end by a signal, before anything is saved: a logout kills what is left a second later).
  std::function<void()> endAllTerminalSessions;
  // The command the tab's shell runs in the foreground (possibly an empty text when it cannot
  // be read); nothing at its prompt, or for a tab without a shell.
  std::function<std::optional<std::string>(const std::string& tabId)> runningTerminalCommand;

  static ScreenFactories& shared();
};

inline ScreenFactories& ScreenFactories::shared() {
  static ScreenFactories factories;
  return factories;
}

// Fills ScreenFactories::shared() with every screen the application has.
void registerScreens();

}  // namespace sarvel::app
