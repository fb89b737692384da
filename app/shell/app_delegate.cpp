#include "app/shell/app_delegate.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/platform/dialog_service.h"
#include "app/platform/document_controller.h"
#include "app/platform/held_chord_gate.h"
#include "app/platform/keyboard_return.h"
#include "app/platform/screen_registry.h"
#include "app/platform/single_instance.h"
#include "app/platform/window_command_keys.h"
#include "app/platform/theme.h"
#include "app/platform/unasked_alert_keys.h"
#include "app/shell/launch_check.h"
#include "app/shell/settings_view.h"
#include "app/shell/welcome_view.h"
#include "app/study_window/pending_git_work.h"

namespace sarvel::app {
namespace {

SarvelAppDelegate*& sharedDelegate() {
  static SarvelAppDelegate* delegate = nullptr;
  return delegate;
}

// A window the user can reach: a visible top-level window or dialog.
bool isReachable(const QWidget* widget) {
  if (!widget->isVisible()) return false;
  const Qt::WindowType type = widget->windowType();
  return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

// The one alert an update that did not come to its end raises, wherever it comes from. It comes
// once the new version failed to start, a while after the user asked for it.
AlertRequest updateFailureAlert(const QString& message) {
  AlertRequest request(QStringLiteral("No se pudo completar la actualización"), message,
                       {AlertButton{QStringLiteral("Aceptar"), AlertButton::Role::accept}});
  request.unasked = true;
  return request;
}

}  // namespace

SarvelAppDelegate::SarvelAppDelegate(QObject* parent) : QObject(parent) {
  qApp->installEventFilter(this);
  HeldChordGate::install();
  WindowCommandKeys::install();
  UnaskedAlertKeys::install();
  connect(&DocumentController::shared(), &DocumentController::windowClosed, this,
          &SarvelAppDelegate::scheduleReachabilityCheck);
  connect(&DocumentController::shared(), &DocumentController::openEndedWithoutWindow, this,
          &SarvelAppDelegate::scheduleReachabilityCheck);
}

SarvelAppDelegate::~SarvelAppDelegate() {
  if (sharedDelegate() == this) sharedDelegate() = nullptr;
  delete welcome_.data();
  delete wizard_.data();
  delete settings_.data();
}

SarvelAppDelegate* SarvelAppDelegate::shared() { return sharedDelegate(); }

WelcomeView* SarvelAppDelegate::welcomeWindow() const { return welcome_.data(); }
QWidget* SarvelAppDelegate::wizardWindow() const { return wizard_.data(); }
SettingsView* SarvelAppDelegate::settingsWindow() const { return settings_.data(); }

void SarvelAppDelegate::applicationDidFinishLaunching() {
  QPointer<SarvelAppDelegate> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->launchCheck();
  });
}

void SarvelAppDelegate::launchCheck() {
  sharedDelegate() = this;
  if (LaunchCheck::shouldShowWelcome(LaunchCheck::applicationWindows())) showWelcome();
}

void SarvelAppDelegate::handleHandOff(const QStringList& files) {
  if (!files.isEmpty()) {
    // A document handed over takes the welcome window's place, as one opened from it does.
    if (openFiles(files)) hideWelcome();
    return;
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (isReachable(widget)) return;
  }
  showWelcome();
}

bool SarvelAppDelegate::openFiles(const QStringList& files) {
  bool opened = false;
  for (const QString& file : files) opened = DocumentController::shared().openDocument(file) != nullptr || opened;
  return opened;
}

void SarvelAppDelegate::showWelcome() {
  if (welcome_) {
    welcome_->show();
    welcome_->raise();
    welcome_->activateWindow();
    return;
  }
  QPointer<SarvelAppDelegate> self(this);
  welcome_ = new WelcomeView(
      [self](const WelcomeAction& action) {
        if (self) self->handle(action);
      },
      [self] {
        if (self) self->hideWelcome();
      });
  welcome_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  welcome_->setAttribute(Qt::WA_TranslucentBackground);
  // The welcome window has no menu bar: its window-level shortcuts stand in for it.
  auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), welcome_);
  connect(open, &QShortcut::activated, this, [this] { handle(WelcomeAction::of(WelcomeAction::Kind::openExisting)); });
  auto* quitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), welcome_);
  connect(quitShortcut, &QShortcut::activated, this, &SarvelAppDelegate::quit);
  auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), welcome_);
  connect(settings, &QShortcut::activated, this, &SarvelAppDelegate::showSettings);
  welcome_->show();
  welcome_->raise();
  welcome_->activateWindow();
  QPointer<QWidget> window(welcome_.data());
  QTimer::singleShot(0, this, [window] {
    if (window) centerOnActiveScreen(window);
  });
}

void SarvelAppDelegate::hideWelcome() {
  if (welcome_) welcome_->hide();
}

void SarvelAppDelegate::showCreateWizard() {
  if (wizard_) {
    wizard_->show();
    wizard_->raise();
    wizard_->activateWindow();
    return;
  }
  // Titled and closable (closing only hides it), not resizable, no minimise button.
  auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowCloseButtonHint);
  window->setObjectName(QStringLiteral("create-wizard"));
  window->setWindowTitle(QStringLiteral("Crear nuevo registro"));
  window->setFixedSize(kWizardWidth, kWizardHeight);
  auto* quitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
  connect(quitShortcut, &QShortcut::activated, this, &SarvelAppDelegate::quit);
  // Ctrl+W closes the wizard's window as its close button does, from its save panel too (the
  // panel is put away first, as if cancelled): what was typed stays for the next time it opens.
  auto* closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
  connect(closeShortcut, &QShortcut::activated, window, [window] {
    if (!HeldChordGate::begunIn(window)) return;  // not a Ctrl+W held since another window
    DialogService::current().answerStanding(window);
    window->close();
  });
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  QPointer<SarvelAppDelegate> self(this);
  const auto& factory = ScreenFactories::shared().createStudyWizard;
  QWidget* content = nullptr;
  if (factory) {
    content = factory(
        [self](const QString& path) {
          if (!self) return;
          if (self->wizard_) self->wizard_->hide();
          DocumentController::shared().openDocument(path);
        },
        [self] {
          if (!self) return;
          if (self->wizard_) self->wizard_->hide();
          self->showWelcome();
        },
        window);
  }
  if (!content) {
    auto* empty = new QLabel(window);
    empty->setAlignment(Qt::AlignCenter);
    content = empty;
  }
  layout->addWidget(content);
  ThemeNotifier::track(window, [window] {
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Theme::color(ThemeColor::paper));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
  });
  wizard_ = window;
  window->show();
  window->raise();
  window->activateWindow();
  if (QScreen* screen = window->screen()) {
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
  }
}

void SarvelAppDelegate::showSettings() {
  if (!settings_) {
    settings_ = new SettingsView();
    settings_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                              Qt::WindowMinimizeButtonHint);
    settings_->setWindowTitle(QStringLiteral("Ajustes"));
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), settings_);
    connect(close, &QShortcut::activated, settings_.data(), [settings = settings_.data()] {
      if (HeldChordGate::begunIn(settings)) settings->close();  // not a Ctrl+W held since another window
    });
    // Escape closes it, as it closes every sheet.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), settings_);
    connect(escape, &QShortcut::activated, settings_.data(), &QWidget::close);
    auto* quitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), settings_);
    connect(quitShortcut, &QShortcut::activated, this, &SarvelAppDelegate::quit);
    // Closed, it gives the keyboard back to the window it was opened from: without a window
    // manager nothing else would, and that window's keys (Alt+Left, Ctrl+Q) would do nothing.
    returnKeyboardOnClose(settings_, [this] { return settingsOpener_.data(); });
    ThemeNotifier::track(settings_, [settings = settings_.data()] {
      QPalette palette = settings->palette();
      palette.setColor(QPalette::Window, Theme::color(ThemeColor::paper));
      settings->setPalette(palette);
      settings->setAutoFillBackground(true);
    });
  }
  if (QWidget* active = QApplication::activeWindow(); active && active != settings_) settingsOpener_ = active;
  settings_->show();
  settings_->raise();
  settings_->activateWindow();
}

void SarvelAppDelegate::runOpenPanel(QWidget* parent) {
  DocumentController::shared().runOpenPanel(parent);
}

void SarvelAppDelegate::handle(const WelcomeAction& action) {
  switch (action.kind) {
    case WelcomeAction::Kind::openRecent:
      DocumentController::shared().openDocument(action.path, welcome_);
      hideWelcome();
      break;
    case WelcomeAction::Kind::createNew:
      hideWelcome();
      showCreateWizard();
      break;
    case WelcomeAction::Kind::openExisting:
      // The panel is window-modal over nothing once the welcome window hides, so it has no parent.
      hideWelcome();
      DocumentController::shared().runOpenPanel(nullptr);
      break;
    case WelcomeAction::Kind::importREDCap:
      QApplication::beep();
      hideWelcome();
      break;
  }
}

void SarvelAppDelegate::quit() {
  // While a new version starts every window is closed already: nothing is left to ask.
  if (relaunching_) return exitApplication(0);
  quitAndRelaunch({}, {});
}

void SarvelAppDelegate::terminate() {
  if (relaunching_) return exitApplication(0);
  if (terminating_) return;
  beginEnd([self = QPointer<SarvelAppDelegate>(this)](bool allSaved) {
    if (self) self->exitApplication(allSaved ? 0 : 1);
  });
}

void SarvelAppDelegate::beginEnd(std::function<void(bool allSaved)> done) {
  terminating_ = true;
  // What runs in the terminals ends first, all of it at once, and only then are the edits
  // saved: a logout follows its SIGTERM with SIGKILL a second later, and a command that ignores
  // the hang-up would otherwise be left running on its own while a large study still saves.
  if (const auto& endTerminals = ScreenFactories::shared().endAllTerminalSessions) endTerminals();
  // A quit already waiting on the user (a failed save's question) gives way: each window
  // answers what stands over it before it saves.
  QPointer<SarvelAppDelegate> self(this);
  DocumentController::shared().prepareToEnd([self, done = std::move(done)](bool allSaved) {
    if (self) {
      self->endSaved_ = allSaved;
      self->endFinished_ = true;
    }
    done(allSaved);
  });
}

void SarvelAppDelegate::endWithoutDisplay() {
  // Nothing can be shown or asked any more, and the event loop must not turn again: Qt ends the
  // process from there. The end a signal takes (one may be under way already) is driven from
  // here: the answers of the background saves come back as queued calls, which are all it
  // needs, and no window is painted or asked for input meanwhile.
  if (!terminating_ && !relaunching_) beginEnd([](bool) {});
  const auto limit = std::chrono::steady_clock::now() + kEndWithoutDisplayLimit;
  while (!relaunching_ && !endFinished_ && std::chrono::steady_clock::now() < limit) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (!endFinished_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const bool saved = relaunching_ || (endFinished_ && endSaved_);
  // The checkpoint of the last save is made when the workbook next opens; its git ends now.
  PendingGitWork::shared().finish(std::chrono::milliseconds(0));
  std::fprintf(stderr, saved ? "The connection to the display broke; the open workbooks were saved.\n"
                             : "The connection to the display broke; not every open workbook could be saved.\n");
  exitWithoutDisplay(saved ? 0 : 1);
}

void SarvelAppDelegate::quitAndRelaunch(StartNewVersion start, std::function<void(bool)> done) {
  if (quitting_ || terminating_) {
    if (done) done(false);
    return;
  }
  quitting_ = true;
  QPointer<SarvelAppDelegate> self(this);
  DocumentController::shared().prepareToQuit([self, start = std::move(start), done](bool mayQuit) {
    if (!self) return;
    if (!mayQuit) {
      self->quitting_ = false;
      if (done) done(false);
      return;
    }
    if (done) done(true);
    if (!start) {
      // Every document window has agreed; exit() ends the loop without asking the windows
      // again (quit() would, and a standing medical notice refuses to close).
      self->exitApplication(0);
      return;
    }
    // Not from inside the last window's answer: the windows are deleted next.
    QTimer::singleShot(0, self, [self, start] {
      if (self) self->startNewVersion(start);
    });
  });
}

void SarvelAppDelegate::startNewVersion(const StartNewVersion& start) {
  const QStringList files = DocumentController::shared().openDocumentPaths();
  relaunching_ = true;
  // Every window agreed to close: they go now, so that nothing is typed into a workbook that
  // the new version is opening.
  for (QWidget* window : DocumentController::shared().windows()) delete window;
  for (QWidget* window : {static_cast<QWidget*>(welcome_.data()), wizard_.data(),
                          static_cast<QWidget*>(settings_.data())}) {
    if (window) window->hide();
  }
  // The new version becomes the one later starts hand their files to.
  if (instance_) instance_->stopListening();
  QPointer<SarvelAppDelegate> self(this);
  start(files, [self, files](std::optional<QString> failure) {
    if (!self) return;
    if (!failure) return self->exitApplication(0);
    self->takeBackAfterFailedRelaunch(files, *failure);
  });
}

void SarvelAppDelegate::takeBackAfterFailedRelaunch(const QStringList& files, const QString& failure) {
  relaunching_ = false;
  quitting_ = false;
  // Another Sarvel that started meanwhile holds the place: it opens the workbooks, and this one
  // says what happened and ends.
  if (instance_ && !instance_->listen() && SingleInstance::handOff(files) == SingleInstance::HandOff::taken) {
    quitting_ = true;
    QPointer<SarvelAppDelegate> self(this);
    DialogService::current().alert(nullptr, updateFailureAlert(failure), [self](int) {
      if (self) self->exitApplication(0);
    });
    return;
  }
  if (!openFiles(files)) showWelcome();
  showUpdateFailure(failure);
}

void SarvelAppDelegate::showUpdateFailure(const QString& message) {
  QWidget* parent = nullptr;
  const QList<QWidget*> windows = DocumentController::shared().windows();
  if (!windows.isEmpty()) parent = windows.first();
  else if (welcome_ && welcome_->isVisible()) parent = welcome_;
  DialogService::current().alert(parent, updateFailureAlert(message), [](int) {});
}

void SarvelAppDelegate::centerOnActiveScreen(QWidget* window) {
  const QPoint mouse = QCursor::pos();
  QScreen* chosen = nullptr;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect frame = screen->geometry();
    // Minimum edges inclusive, maximum edges exclusive.
    if (mouse.x() >= frame.left() && mouse.x() < frame.left() + frame.width() && mouse.y() >= frame.top() &&
        mouse.y() < frame.top() + frame.height()) {
      chosen = screen;
      break;
    }
  }
  if (!chosen) chosen = window->screen();
  if (!chosen) chosen = QGuiApplication::primaryScreen();
  if (!chosen && !QGuiApplication::screens().isEmpty()) chosen = QGuiApplication::screens().first();
  if (!chosen) return;
  const QRect visible = chosen->availableGeometry();
  const QSize size = window->frameGeometry().size();
  window->move(visible.x() + (visible.width() - size.width()) / 2, visible.y() + (visible.height() - size.height()) / 2);
}

bool SarvelAppDelegate::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->isWindow()) {
    scheduleReachabilityCheck();
  }
  return QObject::eventFilter(watched, event);
}

void SarvelAppDelegate::scheduleReachabilityCheck() {
  if (checkQueued_) return;
  checkQueued_ = true;
  QPointer<SarvelAppDelegate> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->checkQueued_ = false;
    self->ensureReachableWindow();
  });
}

void SarvelAppDelegate::ensureReachableWindow() {
  // Nothing happens before the launch check (start-up is still opening its files) or while
  // the application quits.
  if (quitting_ || terminating_ || sharedDelegate() != this) return;
  if (DocumentController::shared().isAwaitingUser()) return;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (isReachable(widget)) return;
  }
  showWelcome();
}

}  // namespace sarvel::app
