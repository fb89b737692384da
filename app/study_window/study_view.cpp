#include "app/study_window/study_view.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>

#include "app/platform/dialog_service.h"
#include "app/platform/pending_input.h"
#include "app/platform/plain_text.h"
#include "app/platform/theme.h"
#include "app/study_window/editor_chrome_model.h"
#include "app/study_window/editor_panel.h"
#include "app/study_window/ide_chrome_button.h"
#include "app/study_window/ide_resize_hit_area.h"
#include "app/study_window/merge_conflicts_text.h"
#include "app/study_window/panel_slide.h"
#include "app/study_window/sidebar_panel.h"
#include "app/study_window/status_bar_text.h"
#include "app/study_window/terminal_column.h"
#include "app/platform/csv_document.h"
#include "core/application/export_redcap_dictionary_use_case.h"
#include "core/storage/redcap_dictionary_exporter.h"
#include "core/terminal/sarvel_agent_guidance_installer.h"

namespace sarvel::app {

namespace {
// Tags of the alerts about a state that can end on its own.
const QString kExternalChangeTag = QStringLiteral("externalChange");
const QString kSaveBlockedTag = QStringLiteral("saveBlocked");
const QString kSaveDropsTag = QStringLiteral("saveDrops");
const QString kRunningCommandTag = QStringLiteral("runningCommand");
// How often a standing question about running commands looks whether they ended.
constexpr int kRunningCommandPollMs = 250;

double mainScreenScale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 1.0;
}
}  // namespace

StudyView::StudyView(std::shared_ptr<application::StudyDocument> document,
                     std::optional<std::filesystem::path> fileURL, QWidget* parent, Options options)
    : QWidget(parent), document_(std::move(document)), fileURL_(std::move(fileURL)) {
  setObjectName(QStringLiteral("studyView"));
  setMinimumSize(1024, 640);
  const kernel::Clock& clock = options.clock ? *options.clock : kernel::SystemClock::shared();
  scheduler_ = std::make_unique<QtScheduler>(this);
  autosave_ = std::make_unique<application::AutosaveCoordinator>(*scheduler_, clock);
  session_ = std::make_unique<StudySession>(*document_, *autosave_, fileURL_);

  std::shared_ptr<LifecycleEnvironment> environment =
      options.environment ? options.environment : makeWorkbookEnvironment();
  std::shared_ptr<SerialWorkQueue> gitQueue = fileURL_
                                                  ? SerialWorkQueue::forWorkbookFolder(*fileURL_)
                                                  : std::make_shared<SerialWorkQueue>(ThreadPoolExecutor::shared());
  lifecycle_ = std::make_unique<StudyLifecycle>(
      *document_, fileURL_, *autosave_,
      StudyLifecycle::Seams{*scheduler_, std::make_shared<QtExecutor>(this), ThreadPoolExecutor::shared(),
                            std::move(gitQueue), std::move(environment)});

  PanelRatioStore* store = options.ratioStore;
  if (!store) {
    ownRatioStore_ = std::make_unique<SettingsPanelRatioStore>();
    store = ownRatioStore_.get();
  }
  panels_ = std::make_unique<PanelLayoutModel>(*store, mainScreenScale);
  // Tab actions install the guidance on the UI thread: they wait only briefly for the workbook
  // lock that a background save may hold, and a skipped install runs again on the next focus.
  terminalHookup_ = std::make_unique<TerminalHookup>(
      fileURL_, std::make_shared<terminal::SarvelAgentGuidanceInstaller>(std::chrono::milliseconds(250)));

  sidebarSlide_ = new PanelSlide([this] { relayout(); }, this);
  terminalSlide_ = new PanelSlide([this] { relayout(); }, this);
  sidebar_ = new SidebarPanel(*session_, [this] { setSidebarVisible(false); }, this);
  EditorChrome::Actions actions{
      [this] { setSidebarVisible(true); },
      [this] {
        document_->undo();
        lifecycle_->scheduleAutosaveIfNeeded();
      },
      [this] {
        document_->redo();
        lifecycle_->scheduleAutosaveIfNeeded();
      },
      [this] { save(); },
      [this] { exportREDCap(); },
  };
  editor_ = new EditorPanel(*session_, std::move(actions), this);
  rebuildTerminalColumn();
  terminalHairline_ = new QWidget(this);
  terminalHairline_->setAttribute(Qt::WA_TransparentForMouseEvents);
  terminalHairline_->setAutoFillBackground(true);
  terminalHairline_->hide();
  leftHandle_ = new IDEResizeHitArea(
      IDEResizeHitArea::Edge::left,
      [this](double translation) {
        panels_->resizePanel(PanelLayoutModel::Panel::left, width(), panels_->dragStartWidths(width()), translation);
        relayout();
      },
      [this] {
        panels_->finishResize(width());
        relayout();
      },
      this);
  rightHandle_ = new IDEResizeHitArea(
      IDEResizeHitArea::Edge::right,
      [this](double translation) {
        panels_->resizePanel(PanelLayoutModel::Panel::right, width(), panels_->dragStartWidths(width()), translation);
        relayout();
      },
      [this] {
        panels_->finishResize(width());
        relayout();
      },
      this);
  rightHandle_->hide();
  showTerminal_ = new IDEChromeButton(QStringLiteral("terminal"), QStringLiteral("Mostrar terminal (F4)"), this);
  showTerminal_->setObjectName(QStringLiteral("showTerminalButton"));
  showTerminal_->setKeyboardReachable(true);
  connect(showTerminal_, &QAbstractButton::clicked, this, &StudyView::toggleTerminal);
  // F4 is the terminal's own key. The terminal view lets it through (it is no key a shell
  // needs), while it keeps every other key, Tab, Escape and Ctrl+W included, for its program.
  terminalKeyboardAction_ = new QAction(QStringLiteral("&Terminal"), this);
  terminalKeyboardAction_->setObjectName(QStringLiteral("terminalKeyboardAction"));
  terminalKeyboardAction_->setShortcut(QKeySequence(Qt::Key_F4));
  terminalKeyboardAction_->setShortcutContext(Qt::WindowShortcut);
  connect(terminalKeyboardAction_, &QAction::triggered, this, &StudyView::switchTerminalKeyboard);
  addAction(terminalKeyboardAction_);
  // Whichever way the keyboard goes into the terminal (F4, a click, the show button), F4 takes
  // it back to where it was.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (rebuildingTerminal_ || !terminal_ || !now || !terminal_->isAncestorOf(now)) return;
    if (old && old != terminal_ && !terminal_->isAncestorOf(old) && isAncestorOf(old)) keyboardBeforeTerminal_ = old;
  });

  auto* saveShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  saveShortcut->setContext(Qt::WindowShortcut);
  connect(saveShortcut, &QShortcut::activated, this, &StudyView::save);
  auto* exportShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), this);
  exportShortcut->setContext(Qt::WindowShortcut);
  connect(exportShortcut, &QShortcut::activated, this, &StudyView::exportREDCap);

  connect(session_.get(), &StudySession::saveRequested, this, &StudyView::save);
  connect(session_.get(), &StudySession::exportRequested, this, &StudyView::exportREDCap);
  connect(session_.get(), &StudySession::documentStateChanged, this, &StudyView::refreshStatus);
  connect(session_.get(), &StudySession::autosaveStatusChanged, this, &StudyView::refreshStatus);
  connect(session_.get(), &StudySession::unstoredInputChanged, this, &StudyView::refreshStatus);
  // A subject's screen shows where an undo acted itself; the other screens say it in the line.
  connect(session_.get(), &StudySession::historyStepped, this, [this](const EditedPlace& place, bool undone) {
    if (!session_->navigationPath().empty()) return;
    historyNote_ = StatusBarText::historyNote(undone, place);
    refreshStatus();
  });
  for (auto changed : {&StudySession::studyChanged, &StudySession::navigationChanged, &StudySession::selectionChanged}) {
    connect(session_.get(), changed, this, [this] {
      if (historyNote_.empty()) return;
      historyNote_.clear();
      refreshStatus();
    });
  }
  lifecycle_->onStateChanged = [this] { refreshStatus(); };
  lifecycle_->onExternalChangeAlert = [this] { showExternalChangeAlert(); };
  lifecycle_->onExternalChangeAlertDismissed = [this] { DialogService::current().dismiss(this, kExternalChangeTag); };
  lifecycle_->onMergeConflicts = [this](const std::vector<domain::MergeConflict>& conflicts,
                                        const std::optional<std::string>& saveFailure) {
    showMergeConflicts(conflicts, saveFailure);
  };
  lifecycle_->onSaveBlocked = [this](const std::optional<std::string>& reason) { showSaveBlocked(reason); };
  lifecycle_->onSaveDrops = [this](const std::optional<std::string>& message) { showSaveDrops(message); };
  ThemeNotifier::track(this, [this] {
    QPalette line = terminalHairline_->palette();
    line.setColor(QPalette::Window, Theme::color(ThemeColor::hairline));
    terminalHairline_->setPalette(line);
  });

  refreshStatus();
  relayout();
  lifecycle_->start();
  // Clicks anywhere in the window pass here first (see eventFilter).
  qApp->installEventFilter(this);
}

StudyView::~StudyView() {
  // The screens go first: they may still reach the session (a focused field leaving) while
  // they are taken down, and the session, coordinator and lifecycle are members. What they
  // tell the session on their way out reaches no one: every screen listening goes with them,
  // and so does this window's status line.
  const QSignalBlocker quiet(session_.get());
  DialogService::current().dismiss(this, kExternalChangeTag);
  DialogService::current().dismiss(this, kSaveBlockedTag);
  DialogService::current().dismiss(this, kSaveDropsTag);
  DialogService::current().dismiss(this, kRunningCommandTag);
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  // The shells of this window's tabs, and what runs in them, go with it: nothing else could
  // reach them any more.
  terminalHookup_->terminateAll(ScreenFactories::shared().terminateTerminalSession);
  lifecycle_.reset();
}

void StudyView::setSidebarVisible(bool visible) {
  const bool changed = visible != panels_->isSidebarVisible();
  panels_->setSidebarVisible(visible);
  if (changed) sidebarSlide_->start(visible);
  editor_->chrome()->setSidebarVisible(visible);
  relayout();
}

void StudyView::setTerminalVisible(bool visible) {
  // A terminal going away takes the keyboard back to where it was, not to nowhere: once the
  // window is laid out without it (the show button is back then).
  if (!visible && isKeyboardInTerminal()) leaveTerminalOnLayout_ = true;
  const bool changed = visible != panels_->isTerminalVisible();
  panels_->setTerminalVisible(visible);
  if (changed) terminalSlide_->start(visible);
}

void StudyView::setPanelAnimationDuration(int milliseconds) {
  sidebarSlide_->setDuration(milliseconds);
  terminalSlide_->setDuration(milliseconds);
  relayout();
}

bool StudyView::isPanelAnimationRunning() const { return sidebarSlide_->isRunning() || terminalSlide_->isRunning(); }

void StudyView::toggleTerminal() {
  setTerminalVisible(!panels_->isTerminalVisible());
  if (panels_->isTerminalVisible()) {
    terminalHookup_->columnShown(document_->study().name().str());
    rebuildTerminalColumn();
  }
  relayout();
}

bool StudyView::isKeyboardInTerminal() const {
  const QWidget* focused = QApplication::focusWidget();
  return terminal_ && focused && (focused == terminal_ || terminal_->isAncestorOf(focused));
}

void StudyView::switchTerminalKeyboard() {
  if (isKeyboardInTerminal()) {
    leaveTerminal();
    return;
  }
  if (!panels_->isTerminalVisible()) toggleTerminal();
  enterTerminal();
}

void StudyView::enterTerminal() {
  if (!terminal_ || !terminal_->isVisible()) return;
  // The column names where its keyboard goes: the active tab's terminal.
  terminal_->setFocus(Qt::ShortcutFocusReason);
}

void StudyView::leaveTerminal() {
  QWidget* back = keyboardBeforeTerminal_;
  const bool reachable = back && back->isVisible() && back->isEnabled() && isAncestorOf(back) &&
                         !(terminal_ && terminal_->isAncestorOf(back)) && back->focusPolicy() != Qt::NoFocus;
  if (!reachable) back = screenKeyboardStop();
  if (!back) return;
  // Back as it was left: a field's text is not selected anew (the next key would replace it),
  // and the keyboard's place is ringed.
  window()->setAttribute(Qt::WA_KeyboardFocusChange);
  back->setFocus(Qt::OtherFocusReason);
}

QWidget* StudyView::screenKeyboardStop() const {
  QWidget* screen = editor_->stackedDetail() ? editor_->stackedDetail() : editor_->currentScreen();
  if (!screen) return nullptr;
  if (screen->focusProxy() || (screen->focusPolicy() & Qt::TabFocus)) return screen;
  for (QWidget* w = screen->nextInFocusChain(); w && w != screen; w = w->nextInFocusChain()) {
    if (!screen->isAncestorOf(w)) break;
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) return w;
  }
  return screen;
}

void StudyView::rebuildTerminalColumn() {
  // A rebuilt column keeps the keyboard when it had it (a tab made or picked from its bar).
  const bool hadKeyboard = isKeyboardInTerminal();
  // The terminal view moving into the new column passes the keyboard around on its way; none of
  // that is a place to come back to.
  rebuildingTerminal_ = hadKeyboard;
  const ScreenFactories& factories = ScreenFactories::shared();
  QWidget* column = nullptr;
  if (factories.terminalPanel) {
    QPointer<StudyView> guard(this);
    auto studyName = [guard] { return guard ? guard->document_->study().name().str() : std::string(); };
    column = factories.terminalPanel(
        terminalHookup_->sharedWorkspace(), static_cast<int>(terminalHookup_->revision()), fileURL_, studyName(),
        terminalHookup_->terminalCWD(),
        [guard, studyName] {
          if (!guard) return;
          guard->terminalHookup_->createTab(studyName());
          guard->rebuildTerminalColumn();
        },
        [guard, studyName](const std::string& id) {
          if (!guard) return;
          guard->terminalHookup_->focusTab(id, studyName());
          guard->rebuildTerminalColumn();
        },
        [guard](const std::string& id) {
          if (!guard) return;
          const bool empty = guard->terminalHookup_->closeTab(id, ScreenFactories::shared().terminateTerminalSession);
          if (empty) guard->setTerminalVisible(false);
          guard->rebuildTerminalColumn();
          guard->relayout();
        },
        [guard] {
          if (!guard) return;
          // Hiding keeps every tab and its shell.
          guard->setTerminalVisible(false);
          guard->relayout();
        },
        this);
  }
  if (!column) column = new TerminalColumn([this] { toggleTerminal(); }, this);
  column->setObjectName(QStringLiteral("terminalColumn"));
  if (terminal_) terminal_->deleteLater();
  terminal_ = column;
  if (rightHandle_) relayout();
  if (hadKeyboard) enterTerminal();
  rebuildingTerminal_ = false;
}

void StudyView::save() {
  // A typed day not yet confirmed is part of what the user asks to save; the field keeps the
  // keyboard.
  confirmPendingInput(this, true);
  if (!EditorChromeModel::saveEnabled(autosave_->status(), fileURL_.has_value())) return;
  lifecycle_->save();
}

void StudyView::exportREDCap() {
  const domain::Study study = document_->study();
  FilePanelRequest request;
  request.title = QStringLiteral("Exportar REDCap");
  request.directory = fileURL_ ? QString::fromStdString(fileURL_->parent_path().string()) : QDir::homePath();
  request.proposedName = QString::fromStdString(study.name().str()) + QStringLiteral("_redcap_dictionary.csv");
  request.nameFilters = {CSVDocument::savePanelFilter()};
  QPointer<StudyView> guard(this);
  DialogService::current().saveFile(this, request, [guard, study](std::optional<QString> path) {
    if (!path || !guard) return;
    try {
      application::ExportREDCapDictionaryUseCase(&storage::REDCapExporter::dataDictionaryCSV)
          .execute(study, std::filesystem::path(path->toStdString()));
    } catch (const std::exception& error) {
      // Not silent: a user who saw the panel close must not believe the file was written.
      DialogService::current().alert(guard, {QStringLiteral("No se pudo exportar"), QString::fromUtf8(error.what()), {},
                                               AlertRequest::Kind::critical},
                                     [](int) {});
    }
  });
}

void StudyView::showExternalChangeAlert() {
  if (alertOpen_) return;
  alertOpen_ = true;
  AlertRequest request;
  request.title = QStringLiteral("El workbook cambió en disco");
  request.message = QString::fromStdString(lifecycle_->externalChangeAlertMessage());
  request.buttons = {{QStringLiteral("Recargar desde disco"), AlertButton::Role::destructive},
                     {QStringLiteral("Seguir editando"), AlertButton::Role::cancel}};
  request.tag = kExternalChangeTag;
  // The poll raises it, whatever the user is doing.
  request.unasked = true;
  QPointer<StudyView> guard(this);
  DialogService::current().alert(this, request, [guard](int answer) {
    if (!guard) return;
    guard->alertOpen_ = false;
    if (answer < 0) return;  // closed because its question is gone
    if (answer == 0) {
      guard->lifecycle_->reloadFromDisk();
    } else {
      guard->lifecycle_->acknowledgeExternalChange();
    }
  });
}

void StudyView::showMergeConflicts(const std::vector<domain::MergeConflict>& conflicts,
                                   const std::optional<std::string>& saveFailure) {
  AlertRequest request(QString::fromUtf8(MergeConflictsText::kTitle),
                       QString::fromStdString(MergeConflictsText::message(conflicts, saveFailure)),
                       {{QStringLiteral("Aceptar"), AlertButton::Role::accept}}, AlertRequest::Kind::warning);
  // It comes when the save after "Seguir editando" ends, while the user may be typing again.
  request.unasked = true;
  DialogService::current().alert(this, request, [](int) {});
}

void StudyView::showSaveBlocked(const std::optional<std::string>& message) {
  DialogService::current().dismiss(this, kSaveBlockedTag);
  if (!message) return;  // mended
  AlertRequest request(QStringLiteral("No se podrán guardar los cambios"), QString::fromStdString(*message),
                       {{QStringLiteral("Aceptar"), AlertButton::Role::accept}}, AlertRequest::Kind::critical);
  request.tag = kSaveBlockedTag;
  // Found by a check in the background, after opening or reloading.
  request.unasked = true;
  DialogService::current().alert(this, request, [](int) {});
}

void StudyView::showSaveDrops(const std::optional<std::string>& message) {
  DialogService::current().dismiss(this, kSaveDropsTag);
  if (!message) return;  // dropped by a save, or gone from the file
  AlertRequest request(QStringLiteral("Al guardar se quitará parte del workbook"), QString::fromStdString(*message),
                       {{QStringLiteral("Aceptar"), AlertButton::Role::accept}}, AlertRequest::Kind::warning);
  request.tag = kSaveDropsTag;
  DialogService::current().alert(this, request, [](int) {});
}

void StudyView::prepareToClose(std::function<void(bool)> done) {
  // A field that stores on confirmation (a typed day) confirms now, so the save below has it;
  // it keeps the keyboard for when the window stays (the save failed and the user goes on).
  confirmPendingInput(this, true);
  QPointer<StudyView> guard(this);
  lifecycle_->prepareToClose([guard, done](std::optional<std::string> failure) {
    if (!failure) return done(true);
    if (!guard) return done(true);
    AlertRequest request;
    request.title = QStringLiteral("No se pudieron guardar los cambios");
    request.message = QString::fromStdString(*failure);
    request.buttons = {{QStringLiteral("Seguir editando"), AlertButton::Role::cancel},
                       {QStringLiteral("Cerrar sin guardar"), AlertButton::Role::destructive}};
    DialogService::current().alert(guard, request, [guard, done](int answer) {
      const bool closes = answer == 1;
      // Staying: a change on disk the closing could not merge is asked about now.
      if (!closes && guard) guard->lifecycle_->closingCancelled();
      done(closes);
    });
  });
}

void StudyView::prepareToEnd(std::function<void(bool)> done) {
  confirmPendingInput(this, true);
  lifecycle_->prepareToClose([done](std::optional<std::string> failure) { done(!failure); });
}

void StudyView::confirmEndingTerminals(std::function<void(bool)> done) {
  const auto runningCommands = [this] {
    return terminalHookup_->runningCommands(ScreenFactories::shared().runningTerminalCommand);
  };
  const std::vector<TerminalHookup::RunningCommand> running = runningCommands();
  if (running.empty()) return done(true);
  const bool one = running.size() == 1;
  QString list;
  for (const TerminalHookup::RunningCommand& command : running) {
    list += QStringLiteral("\n• ") + QString::fromStdString(command.tabTitle) + QStringLiteral(": ") +
            (command.command.empty() ? QStringLiteral("un comando") : QString::fromStdString(command.command));
  }
  AlertRequest request(
      one ? QStringLiteral("Hay un comando en marcha en la terminal")
          : QStringLiteral("Hay comandos en marcha en las terminales"),
      (one ? QStringLiteral("Si cierras la ventana, se detendrá el comando que sigue en marcha:")
           : QStringLiteral("Si cierras la ventana, se detendrán los comandos que siguen en marcha:")) +
          list,
      {{QStringLiteral("Cancelar"), AlertButton::Role::cancel},
       {QStringLiteral("Cerrar y detener"), AlertButton::Role::destructive}},
      AlertRequest::Kind::warning);
  request.tag = kRunningCommandTag;
  // The question goes when its cause does: once every command ended, the close goes on.
  auto* watch = new QTimer(this);
  watch->setInterval(kRunningCommandPollMs);
  connect(watch, &QTimer::timeout, this, [this, runningCommands] {
    if (runningCommands().empty()) DialogService::current().dismiss(this, kRunningCommandTag);
  });
  watch->start();
  QPointer<StudyView> guard(this);
  QPointer<QTimer> watching(watch);
  DialogService::current().alert(this, request, [guard, watching, runningCommands, done](int answer) {
    if (watching) watching->deleteLater();
    if (answer == 1) return done(true);
    done(answer < 0 && guard && runningCommands().empty());
  });
}

void StudyView::refreshStatus() {
  const std::string autosave =
      StatusBarText::autosaveText(fileURL_.has_value(), autosave_->status(), session_->hasUnsavedInput());
  const std::string git = StatusBarText::gitText(lifecycle_->gitTrackingStatus(), lifecycle_->gitTrackingError(),
                                                 lifecycle_->agentGuidanceError());
  const std::string line = StatusBarText::line(document_->study(), autosave, git);
  editor_->setStatusText(shownText(historyNote_.empty() ? line : historyNote_ + " \u00B7 " + line));
}

bool StudyView::eventFilter(QObject* watched, QEvent* event) {
  // A click in the sidebar or the editor takes the keyboard out of the terminal, also where
  // nothing there takes it from a click (a catalog's values, a screen's blank part): the
  // keyboard goes to the screen shown, where the window's keys (Ctrl+Q, Ctrl+W) act again
  // instead of reaching the shell.
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  auto* clicked = static_cast<QWidget*>(watched);
  QWidget* focused = QApplication::focusWidget();
  if (!focused || !terminal_ || !terminal_->isAncestorOf(focused)) return false;
  if (!editor_->isAncestorOf(clicked) && !sidebar_->isAncestorOf(clicked)) return false;
  for (QWidget* w = clicked; w && w != this; w = w->parentWidget()) {
    if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) return false;  // it takes the keyboard itself
  }
  QWidget* screen = editor_->stackedDetail() ? editor_->stackedDetail() : editor_->currentScreen();
  if (screen) screen->setFocus(Qt::MouseFocusReason);
  return false;
}

void StudyView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void StudyView::relayout() {
  const int h = height();
  const IDEPanelWidths widths = panels_->layoutWidths(width());
  // A side panel being shown or hidden covers only part of its width and slides at the edge.
  const PanelSlide::Frame leftFrame = sidebarSlide_->frame(widths.leftWidth());
  const PanelSlide::Frame rightFrame = terminalSlide_->frame(widths.rightWidth());
  const int left = static_cast<int>(std::lround(leftFrame.covered));
  const int right = static_cast<int>(std::lround(rightFrame.covered));
  const int leftPanel = static_cast<int>(std::lround(leftFrame.panelWidth));
  const int rightPanel = static_cast<int>(std::lround(rightFrame.panelWidth));
  // Whole pixels: the editor takes what the side columns leave, so the three always tile.
  const int centre = std::max(0, static_cast<int>(std::lround(widths.totalWidth)) - left - right);
  // A panel in motion takes no drags.
  const bool showsLeftHandle = panels_->isSidebarVisible() && !sidebarSlide_->isRunning();
  const bool showsRightHandle = panels_->isTerminalVisible() && !terminalSlide_->isRunning();

  sidebar_->setVisible(leftFrame.onScreen);
  leftHandle_->setVisible(showsLeftHandle);
  if (leftFrame.onScreen) sidebar_->setGeometry(left - leftPanel, 0, leftPanel, h);
  if (showsLeftHandle) leftHandle_->setGeometry(left - IDEResizeHitArea::kWidth, 0, IDEResizeHitArea::kWidth, h);
  editor_->setGeometry(left, 0, centre, h);
  terminal_->setVisible(rightFrame.onScreen);
  terminalHairline_->setVisible(rightFrame.onScreen);
  rightHandle_->setVisible(showsRightHandle);
  if (rightFrame.onScreen) {
    terminal_->setGeometry(left + centre, 0, rightPanel, h);
    terminalHairline_->setGeometry(left + centre, 0, 1, h);
  }
  if (showsRightHandle) rightHandle_->setGeometry(left + centre, 0, IDEResizeHitArea::kWidth, h);
  showTerminal_->setVisible(!panels_->isTerminalVisible());
  showTerminal_->move(width() - 10 - 24, 9);
  terminalHairline_->raise();
  leftHandle_->raise();
  rightHandle_->raise();
  showTerminal_->raise();
  if (leaveTerminalOnLayout_) {
    leaveTerminalOnLayout_ = false;
    leaveTerminal();
  }
}

void StudyViewHandleImpl::prepareToClose(std::function<void(bool)> done) {
  if (!view_) return done(true);
  view_->prepareToClose(std::move(done));
}

void StudyViewHandleImpl::prepareToEnd(std::function<void(bool)> done) {
  if (!view_) return done(true);
  view_->prepareToEnd(std::move(done));
}

void StudyViewHandleImpl::confirmEndingTerminals(std::function<void(bool)> done) {
  if (!view_) return done(true);
  view_->confirmEndingTerminals(std::move(done));
}

std::unique_ptr<StudyViewHandle> makeStudyView(std::shared_ptr<application::StudyDocument> document,
                                               std::optional<std::filesystem::path> fileURL, QWidget* parent) {
  auto* view = new StudyView(document, std::move(fileURL), parent);
  return std::make_unique<StudyViewHandleImpl>(view, std::move(document));
}

}  // namespace sarvel::app
