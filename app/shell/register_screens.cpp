/*
 * Fills the shared screen-factory table with the concrete views, so code that holds only the table
 * can build the study window, the terminal panel and the data-entry, design and statistics
 * screens. Most entries forward their arguments straight to a constructor. The terminal entries go
 * to the shared PTY registry, keyed by tab id, and the stats entry is paired with an updater for a
 * screen that already exists.
 */
#include "app/data_entry/patient_detail_view.h"
#include "app/data_entry/subject_list_view.h"
#include "app/design/catalogs_view.h"
#include "app/design/create_study_wizard_view.h"
#include "app/design/dictionary_view.h"
#include "app/platform/screen_registry.h"
#include "app/stats/stats_view.h"
#include "app/study_window/study_view.h"
#include "app/terminal/sarvel_terminal_panel.h"
#include "app/terminal/terminal_pty_registry.h"

namespace sarvel::app {

void registerScreens() {
  auto& factories = ScreenFactories::shared();
  factories.studyView = makeStudyView;
  factories.terminalPanel = [](std::shared_ptr<terminal::SarvelTerminalWorkspace> workspace, int revision,
                               std::optional<std::filesystem::path> workbookURL, std::string studyName,
                               std::filesystem::path defaultCWD, std::function<void()> onCreateTab,
                               std::function<void(const std::string&)> onFocusTab,
                               std::function<void(const std::string&)> onCloseTab, std::function<void()> onTogglePanel,
                               QWidget* parent) -> QWidget* {
    // The four tab and panel callbacks are bundled into one TerminalPanelCallbacks in the order
    // create, focus, close, toggle; every argument is moved in, because the lambda received its
    // own copies.
    return new SarvelTerminalPanel(std::move(workspace), revision, std::move(workbookURL), std::move(studyName),
                                   std::move(defaultCWD),
                                   TerminalPanelCallbacks{std::move(onCreateTab), std::move(onFocusTab),
                                                          std::move(onCloseTab), std::move(onTogglePanel)},
                                   parent);
  };
  // Ending a session and asking for its running command are keyed by tab id alone and go to the
  // one shared registry, whichever panel created the tab.
  factories.terminateTerminalSession = [](const std::string& tabId) {
    TerminalPTYRegistry::shared().closeSession(tabId);
  };
  factories.endAllTerminalSessions = [] { TerminalPTYRegistry::shared().closeAll(); };
  factories.runningTerminalCommand = [](const std::string& tabId) {
    return TerminalPTYRegistry::shared().runningCommand(tabId);
  };
  factories.subjectList = [](StudySession& session, QWidget* parent) -> QWidget* {
    return new SubjectListView(session, parent);
  };
  factories.patientDetail = [](StudySession& session, const domain::RecordID& subject, QWidget* parent) -> QWidget* {
    return new PatientDetailView(session, subject, parent);
  };
  factories.dictionary = [](StudySession& session, QWidget* parent) -> QWidget* { return new DictionaryView(session, parent); };
  factories.catalogs = [](StudySession& session, QWidget* parent) -> QWidget* { return new CatalogsView(session, parent); };
  factories.createStudyWizard = [](std::function<void(const QString&)> onFinished, std::function<void()> onCancel,
                                   QWidget* parent) -> QWidget* {
    return new CreateStudyWizardView(std::move(onFinished), std::move(onCancel), parent);
  };
  factories.stats = [](const domain::Study& study, QWidget* parent) -> QWidget* { return new StatsView(study, parent); };
  factories.updateStats = [](QWidget* screen, const domain::Study& study) {
    // For a screen that is not a StatsView, or a null screen, qobject_cast returns null and
    // nothing is changed.
    if (auto* view = qobject_cast<StatsView*>(screen)) view->setStudy(study);
  };
}

}  // namespace sarvel::app
