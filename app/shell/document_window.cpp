#include "app/shell/document_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/platform/app_settings.h"
#include "app/platform/dialog_service.h"
#include "app/platform/held_chord_gate.h"
#include "app/platform/plain_text.h"
#include "app/platform/qt_seams.h"
#include "app/platform/recent_workbooks.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"
#include "app/platform/window_command_keys.h"
#include "app/shell/app_delegate.h"
#include "app/shell/busy_indicator.h"
#include "app/shell/disclaimer_sheet.h"
#include "app/shell/study_frame_placeholder.h"
#include "core/application/load_study_use_case.h"
#include "core/storage/xlsx_repository.h"

namespace sarvel::app {

namespace {
// The failure message wraps at this width, and grows downwards with its lines.
constexpr int kFailedMessageWidth = 560;
}  // namespace

DocumentWindow::StudyLoader DocumentWindow::workbookLoader() {
  return [](const std::string& bytes, const kernel::Text& fallbackName, const std::string& fileName) {
    static const storage::XLSXRepository repository;
    return application::LoadStudyUseCase(repository).execute(std::string_view(bytes), fallbackName, fileName);
  };
}

DocumentWindow::DocumentWindow(XLSXDocument document, std::optional<std::filesystem::path> fileURL,
                               StudyLoader loader, QWidget* parent)
    : QMainWindow(parent), document_(std::move(document)), fileURL_(std::move(fileURL)), loader_(std::move(loader)) {
  setObjectName(QStringLiteral("documentWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  HeldChordGate::install();
  WindowCommandKeys::install();
  setWindowTitle(DocumentWindowRules::windowTitle(fileURL_));
  if (fileURL_) setWindowFilePath(QString::fromStdString(fileURL_->string()));
  setMinimumSize(DocumentWindowRules::kMinimumSize);
  if (const QScreen* shownOn = screen()) resize(DocumentWindowRules::openingSize(shownOn->availableGeometry().size()));

  stack_ = new QStackedWidget(this);
  setCentralWidget(stack_);

  loadingView_ = new QWidget(stack_);
  loadingView_->setObjectName(QStringLiteral("loadingView"));
  auto* loadingLayout = new QVBoxLayout(loadingView_);
  loadingLayout->setSpacing(14);
  loadingLayout->addStretch(1);
  loadingLayout->addWidget(new BusyIndicator(32, loadingView_), 0, Qt::AlignHCenter);
  loadingLabel_ = new QLabel(QStringLiteral("Leyendo workbook…"), loadingView_);
  loadingLabel_->setFont(Theme::uiFont(13));
  loadingLayout->addWidget(loadingLabel_, 0, Qt::AlignHCenter);
  loadingLayout->addStretch(1);
  stack_->addWidget(loadingView_);

  failedView_ = new QWidget(stack_);
  failedView_->setObjectName(QStringLiteral("failedView"));
  auto* failedLayout = new QVBoxLayout(failedView_);
  failedLayout->setSpacing(10);
  failedLayout->addStretch(1);
  failedSymbol_ = new QLabel(failedView_);
  failedLayout->addWidget(failedSymbol_, 0, Qt::AlignHCenter);
  failedTitle_ = new QLabel(QStringLiteral("No se pudo abrir el workbook"), failedView_);
  failedTitle_->setObjectName(QStringLiteral("failedTitle"));
  failedTitle_->setFont(Theme::uiFont(17, QFont::Bold));
  failedLayout->addWidget(failedTitle_, 0, Qt::AlignHCenter);
  failedMessage_ = new QLabel(failedView_);
  failedMessage_->setObjectName(QStringLiteral("failedMessage"));
  failedMessage_->setTextFormat(Qt::PlainText);
  failedMessage_->setWordWrap(true);
  failedMessage_->setAlignment(Qt::AlignHCenter);
  failedMessage_->setFixedWidth(kFailedMessageWidth);
  failedMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  failedMessage_->setFont(Theme::uiFont(13));
  failedLayout->addWidget(failedMessage_, 0, Qt::AlignHCenter);
  failedLayout->addStretch(1);
  stack_->addWidget(failedView_);

  buildMenus();
  ThemeNotifier::track(this, [this] { restyle(); });
  startLoad();
}

DocumentWindow::~DocumentWindow() {
  if (observed_) observed_->removeObserver(observer_);
  // The study window goes before the document it shows.
  studyView_.reset();
}

// Every command of the menu bar is reached with Alt and the underlined letters, as in any
// desktop application: Alt+A Archivo, Alt+E Edición, Alt+V Ver, Alt+J Ajustes….
void DocumentWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&Archivo"));
  QAction* open = file->addAction(QStringLiteral("&Abrir…"));
  open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(open, &QAction::triggered, this, [this] {
    if (SarvelAppDelegate* delegate = SarvelAppDelegate::shared()) delegate->runOpenPanel(this);
  });
  QAction* welcome = file->addAction(QStringLiteral("&Bienvenido a Sarvel"));
  welcome->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0));
  connect(welcome, &QAction::triggered, this, [] {
    if (SarvelAppDelegate* delegate = SarvelAppDelegate::shared()) delegate->showWelcome();
  });
  file->addSeparator();
  QAction* close = file->addAction(QStringLiteral("&Cerrar"));
  close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  // A Ctrl+W held down since another window closes that one only, never this one.
  connect(close, &QAction::triggered, this, [this] {
    if (HeldChordGate::begunIn(this)) this->close();
  });
  QAction* quit = file->addAction(QStringLiteral("&Salir"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setMenuRole(QAction::QuitRole);
  connect(quit, &QAction::triggered, this, [] {
    if (SarvelAppDelegate* delegate = SarvelAppDelegate::shared()) delegate->quit();
  });

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edición"));
  undo_ = edit->addAction(QStringLiteral("&Deshacer"));
  undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  connect(undo_, &QAction::triggered, this, [this] {
    if (application::StudyDocument* document = studyDocument(); document && document->canUndo()) document->undo();
  });
  redo_ = edit->addAction(QStringLiteral("&Rehacer"));
  redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  connect(redo_, &QAction::triggered, this, [this] {
    if (application::StudyDocument* document = studyDocument(); document && document->canRedo()) document->redo();
  });
  undo_->setEnabled(false);
  redo_->setEnabled(false);

  // The study window's own commands (the terminal's key), once a study is shown.
  viewMenu_ = menuBar()->addMenu(QStringLiteral("&Ver"));
  viewMenu_->menuAction()->setVisible(false);

  QAction* settings = menuBar()->addAction(QStringLiteral("A&justes…"));
  settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  settings->setMenuRole(QAction::PreferencesRole);
  connect(settings, &QAction::triggered, this, [] {
    if (SarvelAppDelegate* delegate = SarvelAppDelegate::shared()) delegate->showSettings();
  });
  // A menu-bar action's shortcut works only while it is in a widget of the window.
  addAction(settings);
}

application::StudyDocument* DocumentWindow::studyDocument() const {
  if (state_ != State::loaded) return nullptr;
  if (studyView_) return &studyView_->document();
  return study_.get();
}

void DocumentWindow::setDocument(XLSXDocument document) {
  if (document == document_) return;
  document_ = std::move(document);
  if (!studyView_ || state_ != State::loaded) {
    startLoad();
    return;
  }
  // The study window being replaced saves what is unsaved first; a user who chooses to keep
  // editing keeps the study shown.
  QPointer<DocumentWindow> self(this);
  studyView_->prepareToClose([self](bool mayClose) {
    if (self && mayClose) self->startLoad();
  });
}

void DocumentWindow::startLoad() {
  state_ = State::loading;
  stack_->setCurrentWidget(loadingView_);
  const uint64_t load = loads_.begin();
  auto bytes = std::make_shared<const std::string>(document_.data());
  const kernel::Text name(DocumentWindowRules::fallbackStudyName(fileURL_));
  // The reader reads a scratch copy of the bytes; its messages name the user's file instead.
  std::string fileName = fileURL_ ? fileURL_->filename().string() : std::string();
  StudyLoader loader = loader_;
  runInBackground<std::optional<domain::Study>>(
      this,
      [bytes, name, fileName = std::move(fileName), loader]() -> std::optional<domain::Study> {
        return loader(*bytes, name, fileName);
      },
      [this, load](std::optional<domain::Study> study, std::exception_ptr error) {
        if (!loads_.isCurrent(load)) return;  // newer bytes were handed in meanwhile
        if (error || !study) {
          showFailed(shownText(errorMessage(error)));
        } else {
          showLoaded(std::move(*study));
        }
      });
}

void DocumentWindow::showLoaded(domain::Study study) {
  if (observed_) {
    observed_->removeObserver(observer_);
    observed_ = nullptr;
  }
  std::unique_ptr<StudyViewHandle> previousView = std::move(studyView_);
  QPointer<QWidget> previousWidget = studyWidget_;
  auto document = std::make_shared<application::StudyDocument>(study);
  study_ = document;
  state_ = State::loaded;
  failureMessage_.clear();
  const auto& factory = ScreenFactories::shared().studyView;
  if (factory) {
    studyView_ = factory(document, fileURL_, stack_);
    studyWidget_ = studyView_ ? studyView_->widget() : nullptr;
  }
  if (!studyWidget_ || studyWidget_ == previousWidget) studyWidget_ = new StudyFramePlaceholder(study, stack_);
  stack_->addWidget(studyWidget_);
  stack_->setCurrentWidget(studyWidget_);
  if (previousWidget && previousWidget != studyWidget_) {
    stack_->removeWidget(previousWidget);
    previousWidget->deleteLater();
  }
  previousView.reset();
  showStudyCommands();
  observeDocument();
  // Only a workbook that opened is a recent one.
  if (fileURL_) RecentWorkbooks::note(QString::fromStdString(fileURL_->string()));
}

void DocumentWindow::showFailed(const QString& message) {
  state_ = State::failed;
  failureMessage_ = message;
  failedMessage_->setText(message);
  // Placed with an alignment, the label gets the height of its size hint, one line, and the
  // rest of a long message was cut off: it takes the height its wrapped lines need instead.
  failedMessage_->setMinimumHeight(failedMessage_->heightForWidth(kFailedMessageWidth));
  stack_->setCurrentWidget(failedView_);
  if (observed_) {
    observed_->removeObserver(observer_);
    observed_ = nullptr;
  }
  if (studyWidget_) {
    stack_->removeWidget(studyWidget_);
    studyWidget_->deleteLater();
  }
  studyView_.reset();
  study_.reset();
  showStudyCommands();
  refreshDocumentState();
}

void DocumentWindow::showStudyCommands() {
  // The study window owns its commands: they go with it.
  viewMenu_->clear();
  QAction* terminal = studyView_ ? studyView_->terminalAction() : nullptr;
  if (terminal) viewMenu_->addAction(terminal);
  viewMenu_->menuAction()->setVisible(terminal != nullptr);
}

void DocumentWindow::observeDocument() {
  application::StudyDocument* document = studyDocument();
  if (document) {
    observed_ = document;
    observer_ = document->addObserver([this](application::StudyDocument::Field) { refreshDocumentState(); });
  }
  if (StudySession* session = studyView_ ? studyView_->session() : nullptr) {
    connect(session, &StudySession::unstoredInputChanged, this, &DocumentWindow::refreshDocumentState);
  }
  refreshDocumentState();
}

void DocumentWindow::refreshDocumentState() {
  application::StudyDocument* document = studyDocument();
  undo_->setEnabled(document && document->canUndo());
  redo_->setEnabled(document && document->canRedo());
  // A field holding a day it has not stored yet counts as unsaved, as the status bar says.
  StudySession* session = studyView_ && state_ == State::loaded ? studyView_->session() : nullptr;
  setWindowModified((document && document->isDirty()) || (session && session->hasUnstoredInput()));
}

void DocumentWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (event->spontaneous()) return;  // un-minimised, not a new appearance
  // Decided now; the sheet comes up once the window itself is on screen, so it stands above it.
  if (sheet_ || !DocumentWindowRules::disclaimerNeeded(AppSettings::instance().acceptedDisclaimerVersion())) return;
  presentDisclaimerIfNeeded();
}

void DocumentWindow::presentDisclaimerIfNeeded() {
  sheet_ = new DisclaimerSheet(this, [] {
    AppSettings::instance().setAcceptedDisclaimerVersion(DocumentWindowRules::kRequiredDisclaimerVersion);
  });
  // The notice blocks the study, not the window: Qt drops the window manager's close request
  // for a window behind a modal dialog, and the user must always be able to close the window
  // or quit without accepting. So the notice is not modal; the study beneath takes no input
  // while it stands, and activating the window hands the focus back to the notice.
  stack_->setEnabled(false);
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), sheet_);
  connect(quit, &QShortcut::activated, this, [] {
    if (SarvelAppDelegate* delegate = SarvelAppDelegate::shared()) delegate->quit();
  });
  auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), sheet_);
  connect(close, &QShortcut::activated, this, [this] {
    if (!sheet_ || !HeldChordGate::begunIn(sheet_)) return;  // as the menu's Ctrl+W
    // Queued: closing takes the notice, and this shortcut with it, down.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  });
  connect(sheet_, &QDialog::finished, this, [this] {
    sheet_->deleteLater();
    sheet_ = nullptr;
    stack_->setEnabled(true);
  });
  QPointer<DisclaimerSheet> sheet(sheet_);
  QTimer::singleShot(0, this, [this, sheet] {
    if (!sheet) return;
    sheet->adjustSize();
    sheet->move(geometry().center() - QPoint(sheet->width() / 2, sheet->height() / 2));
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
  });
}

void DocumentWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !sheet_ || !sheet_->isVisible()) return;
  QPointer<DisclaimerSheet> sheet(sheet_);
  QTimer::singleShot(0, this, [sheet] {
    if (!sheet) return;
    sheet->raise();
    sheet->activateWindow();
  });
}

void DocumentWindow::prepareToClose(std::function<void(bool)> done) {
  DialogService::current().answerStanding(this);
  if (!studyView_ || state_ != State::loaded) {
    done(true);
    return;
  }
  studyView_->prepareToClose(std::move(done));
}

void DocumentWindow::prepareToEnd(std::function<void(bool)> done) {
  DialogService::current().answerStanding(this);
  if (!studyView_ || state_ != State::loaded) {
    done(true);
    return;
  }
  studyView_->prepareToEnd(std::move(done));
}

void DocumentWindow::prepareToCloseOnRequest(std::function<void(bool)> done) {
  // What is unsaved is saved first, as for quitting, so that a question left standing holds
  // no edit back.
  QPointer<DocumentWindow> self(this);
  prepareToClose([self, done](bool mayClose) {
    if (!mayClose || !self || !self->studyView_ || self->state_ != State::loaded) return done(mayClose);
    self->studyView_->confirmEndingTerminals(done);
  });
}

void DocumentWindow::closeEvent(QCloseEvent* event) {
  if (closeApproved_) {
    QMainWindow::closeEvent(event);
    return;
  }
  if (askingToClose_) {
    event->ignore();
    return;
  }
  // The study window may answer at once (nothing unsaved) or later (after saving, or after
  // asking the user); a later "yes" closes the window again from here.
  struct Answer {
    bool inside = true;
    std::optional<bool> mayClose;
  };
  auto answer = std::make_shared<Answer>();
  askingToClose_ = true;
  QPointer<DocumentWindow> self(this);
  prepareToCloseOnRequest([self, answer](bool mayClose) {
    if (answer->inside) {
      answer->mayClose = mayClose;
      return;
    }
    if (!self) return;
    self->askingToClose_ = false;
    if (!mayClose) return;
    self->closeApproved_ = true;
    self->close();
  });
  answer->inside = false;
  if (!answer->mayClose) {
    event->ignore();  // asked; the answer comes later
    return;
  }
  askingToClose_ = false;
  if (*answer->mayClose) {
    closeApproved_ = true;
    QMainWindow::closeEvent(event);
  } else {
    event->ignore();
  }
}

void DocumentWindow::restyle() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::color(ThemeColor::paper));
  stack_->setPalette(palette);
  stack_->setAutoFillBackground(true);
  loadingLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2)));
  failedTitle_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink0)));
  failedMessage_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2)));
  failedSymbol_->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle"), 40,
                                              Theme::color(ThemeColor::ink2), devicePixelRatioF()));
}

}  // namespace sarvel::app
