#pragma once
// The study window's content: sidebar, editor and terminal columns side by side, with the
// resize handles on the side panels' inner edges and the show-terminal button over the top
// right. It owns the window's state (session, autosave coordinator, lifecycle, panel layout)
// and wires the chrome's buttons, the Ctrl+S and Ctrl+Shift+E shortcuts, the REDCap export,
// the external-change alert and the save before close. The terminal has a key of its own, F4
// (as Kate and Dolphin have it): it shows the terminal and takes the keyboard into it, and from
// the terminal takes the keyboard back to where it was; every other key in the terminal is the
// shell's.
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/platform/qt_seams.h"
#include "app/platform/screen_registry.h"
#include "app/platform/study_session.h"
#include "app/study_window/panel_layout_model.h"
#include "app/study_window/study_lifecycle.h"
#include "app/study_window/terminal_hookup.h"

class QAction;

namespace sarvel::app {

class EditorPanel;
class IDEChromeButton;
class IDEResizeHitArea;
class PanelSlide;
class SidebarPanel;
class TerminalColumn;

class StudyView final : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::shared_ptr<LifecycleEnvironment> environment;  // the real workbook when null
    const kernel::Clock* clock;                         // the system clock when null
    PanelRatioStore* ratioStore;                        // the application settings when null
  };

  StudyView(std::shared_ptr<application::StudyDocument> document, std::optional<std::filesystem::path> fileURL,
            QWidget* parent = nullptr, Options options = Options{nullptr, nullptr, nullptr});
  ~StudyView() override;

  application::StudyDocument& document() const { return *document_; }
  StudySession& session() const { return *session_; }
  StudyLifecycle& lifecycle() const { return *lifecycle_; }
  application::AutosaveCoordinator& autosave() const { return *autosave_; }
  PanelLayoutModel& panels() const { return *panels_; }
  TerminalHookup& terminal() const { return *terminalHookup_; }

  SidebarPanel* sidebar() const { return sidebar_; }
  EditorPanel* editor() const { return editor_; }
  QWidget* terminalColumn() const { return terminal_; }
  IDEChromeButton* showTerminalButton() const { return showTerminal_; }
  IDEResizeHitArea* leftHandle() const { return leftHandle_; }
  IDEResizeHitArea* rightHandle() const { return rightHandle_; }

  void setSidebarVisible(bool visible);
  void toggleTerminal();
  // F4: into the terminal (showing it first when hidden), or, from the terminal, back to the
  // place the keyboard came from (the screen shown when that place is gone).
  void switchTerminalKeyboard();
  // The window's command behind F4, for a menu to hold.
  QAction* terminalKeyboardAction() const { return terminalKeyboardAction_; }
  bool isKeyboardInTerminal() const;
  // How long showing or hiding a side panel moves it; 0 switches at once.
  void setPanelAnimationDuration(int milliseconds);
  bool isPanelAnimationRunning() const;
  void save();
  void exportREDCap();
  // With nothing unsaved `done(true)` at once; else saves and then closes, or asks when the
  // save fails ("Seguir editando": done(false); "Cerrar sin guardar": done(true)). A change on
  // disk, asked about or found by that save, is merged first, as "Seguir editando" does.
  void prepareToClose(std::function<void(bool mayClose)> done);
  // The same road for an end nobody is asked about (a signal): nothing is asked; `done(true)`
  // once saved, `done(false)` when the save failed.
  void prepareToEnd(std::function<void(bool saved)> done);
  // With a command running in one of the window's terminals, asks whether to end it with the
  // window ("Cerrar y detener": done(true); "Cancelar": done(false)); the question goes when
  // the commands end by themselves, and the close goes on. Without one, done(true) at once.
  void confirmEndingTerminals(std::function<void(bool mayClose)> done);

  QSize minimumSizeHint() const override { return {1024, 640}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();
  void setTerminalVisible(bool visible);
  void enterTerminal();
  void leaveTerminal();
  // The first control of the screen shown (the subject on top, or the sidebar's screen).
  QWidget* screenKeyboardStop() const;
  // Builds the terminal column anew from the workspace (after every tab action).
  void rebuildTerminalColumn();
  void refreshStatus();
  void showExternalChangeAlert();
  void showMergeConflicts(const std::vector<domain::MergeConflict>& conflicts,
                          const std::optional<std::string>& saveFailure);
  void showSaveBlocked(const std::optional<std::string>& message);
  void showSaveDrops(const std::optional<std::string>& message);

  std::shared_ptr<application::StudyDocument> document_;
  std::optional<std::filesystem::path> fileURL_;
  std::unique_ptr<SettingsPanelRatioStore> ownRatioStore_;
  std::unique_ptr<QtScheduler> scheduler_;
  std::unique_ptr<application::AutosaveCoordinator> autosave_;
  std::unique_ptr<StudySession> session_;
  std::unique_ptr<StudyLifecycle> lifecycle_;
  std::unique_ptr<PanelLayoutModel> panels_;
  std::unique_ptr<TerminalHookup> terminalHookup_;

  SidebarPanel* sidebar_ = nullptr;
  EditorPanel* editor_ = nullptr;
  QWidget* terminal_ = nullptr;
  QWidget* terminalHairline_ = nullptr;
  IDEResizeHitArea* leftHandle_ = nullptr;
  IDEResizeHitArea* rightHandle_ = nullptr;
  IDEChromeButton* showTerminal_ = nullptr;
  PanelSlide* sidebarSlide_ = nullptr;
  PanelSlide* terminalSlide_ = nullptr;
  bool alertOpen_ = false;
  QAction* terminalKeyboardAction_ = nullptr;
  // Where the keyboard was before it went into the terminal.
  QPointer<QWidget> keyboardBeforeTerminal_;
  bool rebuildingTerminal_ = false;
  bool leaveTerminalOnLayout_ = false;
  // Where the last undo or redo acted, while no subject's screen shows it; gone with the next
  // change of the study or of the screen.
  std::string historyNote_;
};

// The study window as the document window holds it.
class StudyViewHandleImpl final : public StudyViewHandle {
 public:
  explicit StudyViewHandleImpl(StudyView* view, std::shared_ptr<application::StudyDocument> document)
      : view_(view), document_(std::move(document)) {}
  QWidget* widget() override { return view_; }
  application::StudyDocument& document() override { return *document_; }
  void prepareToClose(std::function<void(bool)> done) override;
  void prepareToEnd(std::function<void(bool)> done) override;
  void confirmEndingTerminals(std::function<void(bool)> done) override;
  StudySession* session() override { return view_ ? &view_->session() : nullptr; }
  QAction* terminalAction() override { return view_ ? view_->terminalKeyboardAction() : nullptr; }

 private:
  QPointer<StudyView> view_;
  std::shared_ptr<application::StudyDocument> document_;
};

// The factory registered in ScreenFactories::studyView.
std::unique_ptr<StudyViewHandle> makeStudyView(std::shared_ptr<application::StudyDocument> document,
                                               std::optional<std::filesystem::path> fileURL, QWidget* parent);

}  // namespace sarvel::app
