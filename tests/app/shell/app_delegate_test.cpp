#include "app/shell/app_delegate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <qpa/qwindowsysteminterface.h>

#include "app/platform/app_settings.h"
#include "app/platform/dialog_service.h"
#include "app/platform/document_controller.h"
#include "app/platform/screen_registry.h"
#include "app/platform/single_instance.h"
#include "app/shell/compliance_language_picker.h"
#include "app/shell/disclaimer_sheet.h"
#include <QToolButton>
#include "app/shell/document_window.h"
#include "tests/app/shell/pending_study_view.h"
#include "app/shell/settings_view.h"
#include "app/shell/welcome_controls.h"
#include "app/shell/welcome_view.h"

inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace sarvel::app {
namespace {

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppSettings::instance().setAcceptedDisclaimerVersion(2);
    AppSettings::instance().remove(AppSettings::kRecentWorkbooks);
    DialogService::setCurrent(&dialogs);
    DocumentController::shared().setWindowFactory(
        [](XLSXDocument document, const std::filesystem::path& file) -> QWidget* {
          return new DocumentWindow(std::move(document), file, DocumentWindow::workbookLoader());
        });
    ScreenFactories::shared().createStudyWizard = [this](std::function<void(const QString&)> onFinished,
                                                         std::function<void()> onCancel, QWidget* parent) {
      finishWizard = std::move(onFinished);
      cancelWizard = std::move(onCancel);
      auto* content = new QLabel(QStringLiteral("wizard"), parent);
      content->setObjectName(QStringLiteral("wizardContent"));
      return content;
    };
    workbook = copyFixture(QStringLiteral("Registro.xlsx"));
    delegate = std::make_unique<SarvelAppDelegate>();
  }

  void TearDown() override {
    for (QWidget* window : DocumentController::shared().windows()) delete window;
    delegate.reset();
    ScreenFactories::shared().createStudyWizard = nullptr;
    DialogService::setCurrent(nullptr);
    QCoreApplication::processEvents();
  }

  QString copyFixture(const QString& name) {
    const QString path = dir.filePath(name);
    QFile::copy(QStringLiteral(SARVEL_FIXTURES_DIR "/openpyxl_study.xlsx"), path);
    return path;
  }

  bool welcomeVisible() const { return delegate->welcomeWindow() && delegate->welcomeWindow()->isVisible(); }

  QTemporaryDir dir;
  QString workbook;
  ScriptedDialogService dialogs;
  std::function<void(const QString&)> finishWizard;
  std::function<void()> cancelWizard;
  std::unique_ptr<SarvelAppDelegate> delegate;
};

TEST_F(AppDelegateTest, LaunchShowsTheWelcomeWindowOnlyWithoutADocumentWindow) {
  delegate->applicationDidFinishLaunching();
  ASSERT_TRUE(QTest::qWaitFor([&] { return welcomeVisible(); }));
  EXPECT_EQ(SarvelAppDelegate::shared(), delegate.get());
  WelcomeView* welcome = delegate->welcomeWindow();
  EXPECT_EQ(welcome->size(), QSize(740, 460));
  EXPECT_TRUE(welcome->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(welcome->objectName(), QStringLiteral("welcome"));

  // A second request brings the same window back, not a new one.
  delegate->hideWelcome();
  delegate->showWelcome();
  EXPECT_EQ(delegate->welcomeWindow(), welcome);
  EXPECT_TRUE(welcome->isVisible());

  auto other = std::make_unique<SarvelAppDelegate>();
  DocumentController::shared().openDocument(workbook);
  other->launchCheck();
  EXPECT_EQ(other->welcomeWindow(), nullptr);
}

TEST_F(AppDelegateTest, TheSameFileOpensInOneWindowAndRecentsListItNewestFirst) {
  delegate->launchCheck();
  QWidget* first = DocumentController::shared().openDocument(workbook);
  ASSERT_NE(first, nullptr);
  const QString link = dir.filePath(QStringLiteral("enlace.xlsx"));
  ASSERT_TRUE(QFile::link(workbook, link));
  EXPECT_EQ(DocumentController::shared().openDocument(link), first);
  EXPECT_EQ(DocumentController::shared().openDocument(dir.path() + QStringLiteral("/./Registro.xlsx")), first);
  EXPECT_EQ(DocumentController::shared().windows().size(), 1);
  // A workbook is a recent one once its window has read it; reads run on the pool, so the first
  // is waited for to make the order of the list the order of opening.
  ASSERT_TRUE(QTest::qWaitFor([&] { return DocumentController::shared().recentDocumentPaths().size() == 1; }, 10000));

  const QString second = copyFixture(QStringLiteral("Segundo.xlsx"));
  QWidget* secondWindow = DocumentController::shared().openDocument(second);
  EXPECT_NE(secondWindow, first);
  ASSERT_TRUE(QTest::qWaitFor([&] { return DocumentController::shared().recentDocumentPaths().size() == 2; }, 10000));
  EXPECT_EQ(DocumentController::shared().recentDocumentPaths(),
            (QStringList{DocumentController::canonicalPath(second), DocumentController::canonicalPath(workbook)}));
  EXPECT_EQ(secondWindow->windowTitle(), QStringLiteral("Segundo.xlsx[*]"));
}

TEST_F(AppDelegateTest, AWorkbookThatFailedToOpenIsNoRecentOne) {
  delegate->launchCheck();
  const QString damaged = dir.filePath(QStringLiteral("Dañado.xlsx"));
  {
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no es un workbook");
  }
  QPointer<DocumentWindow> failed = static_cast<DocumentWindow*>(DocumentController::shared().openDocument(damaged));
  ASSERT_TRUE(failed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed->state() == DocumentWindow::State::failed; }, 10000));
  auto* good = static_cast<DocumentWindow*>(DocumentController::shared().openDocument(workbook));
  ASSERT_TRUE(QTest::qWaitFor([&] { return good->state() == DocumentWindow::State::loaded; }, 10000));
  // Opening the failed one again (its window comes to the front) does not list it either.
  EXPECT_EQ(DocumentController::shared().openDocument(damaged), failed.data());
  EXPECT_EQ(DocumentController::shared().recentDocumentPaths(), QStringList{DocumentController::canonicalPath(workbook)});
  EXPECT_EQ(DocumentController::shared().openDocument(workbook), good);
  EXPECT_EQ(DocumentController::shared().recentDocumentPaths(), QStringList{DocumentController::canonicalPath(workbook)});
}

TEST_F(AppDelegateTest, AWorkbookHandedOverByALaterStartTakesTheWelcomeWindowsPlace) {
  delegate->launchCheck();
  ASSERT_TRUE(welcomeVisible());
  SingleInstance running;
  ASSERT_TRUE(running.listen());
  QObject::connect(&running, &SingleInstance::filesReceived, delegate.get(), &SarvelAppDelegate::handleHandOff);
  // The later process blocks on the socket; this one answers from its event loop.
  auto handedOff = std::async(std::launch::async, [this] {
    return SingleInstance::handOff({workbook}) == SingleInstance::HandOff::taken;
  });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return handedOff.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
  EXPECT_TRUE(handedOff.get());
  ASSERT_TRUE(QTest::qWaitFor([&] { return DocumentController::shared().windows().size() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(welcomeVisible());
}

// A later start of the same workbook brings its window forward with the dialog that stands
// over it, on top and holding the keyboard: the key typed next answers the dialog. Brought
// forward alone, the window hid its own dialog and took no key.
TEST_F(AppDelegateTest, AHandOverBringsTheDialogStandingOverTheWindowForwardWithIt) {
  enum class Over { alert, sheet, alertOverASheet };
  DialogService::setCurrent(nullptr);  // real, window-modal dialogs
  delegate->launchCheck();
  QPointer<QWidget> window = DocumentController::shared().openDocument(workbook);
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  for (const Over over : {Over::alert, Over::sheet, Over::alertOverASheet}) {
    SCOPED_TRACE(static_cast<int>(over));
    std::vector<int> answers;
    QPointer<QDialog> sheet;
    if (over != Over::alert) {
      sheet = new QDialog(window);
      sheet->setWindowModality(Qt::WindowModal);
      QObject::connect(sheet, &QDialog::rejected, sheet, [&answers] { answers.push_back(-2); });
      sheet->open();
    }
    QPointer<QWidget> top = sheet.data();
    if (over != Over::sheet) {
      const AlertRequest request(QStringLiteral("El workbook cambió en disco"), QStringLiteral("…"),
                                 {{QStringLiteral("Recargar desde disco"), AlertButton::Role::destructive},
                                  {QStringLiteral("Seguir editando"), AlertButton::Role::cancel}});
      DialogService::current().alert(sheet ? static_cast<QWidget*>(sheet) : window.data(), request,
                                     [&answers](int answer) { answers.push_back(answer); });
      top = QApplication::activeModalWidget();
    }
    ASSERT_TRUE(top);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == top; }));

    // The researcher works in another window meanwhile.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &elsewhere; }));

    delegate->handleHandOff({workbook});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == top; }))
        << "active: "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
    // Escape, as the platform delivers it to the window that has the keyboard.
    QWindow* focus = QGuiApplication::focusWindow();
    ASSERT_NE(focus, nullptr);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(focus, QEvent::KeyPress,
                                                                                      Qt::Key_Escape, Qt::NoModifier);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(focus, QEvent::KeyRelease,
                                                                                      Qt::Key_Escape, Qt::NoModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }));
    EXPECT_EQ(answers.front(), over == Over::sheet ? -2 : 1) << "the dialog on top took the key";
    if (sheet) delete sheet.data();
    QCoreApplication::processEvents();
  }
}

TEST_F(AppDelegateTest, AFolderNamedLikeAWorkbookIsRefusedAndTheWelcomeWindowComesBack) {
  delegate->launchCheck();
  const QString folder = dir.filePath(QStringLiteral("x.xlsx"));
  ASSERT_TRUE(QDir().mkpath(folder));
  dialogs.fileAnswers.push_back(folder);
  QTest::mouseClick(delegate->welcomeWindow()->action(WelcomeAction::Kind::openExisting), Qt::LeftButton);
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("No se pudo abrir el archivo «x.xlsx» porque no tiene el formato correcto."));
  EXPECT_EQ(dialogs.alerts[0].kind, AlertRequest::Kind::critical);
  EXPECT_TRUE(DocumentController::shared().windows().isEmpty());
  EXPECT_FALSE(welcomeVisible());  // the alert is still up
  dialogs.answerAlert(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return welcomeVisible(); }));
}

TEST_F(AppDelegateTest, OpenPanelChoosesAWorkbookOrCancelsBackToTheWelcomeWindow) {
  delegate->launchCheck();
  WelcomeView* welcome = delegate->welcomeWindow();
  QTest::mouseClick(welcome->action(WelcomeAction::Kind::openExisting), Qt::LeftButton);  // cancelled
  ASSERT_EQ(dialogs.filePanels.size(), 1u);
  EXPECT_EQ(dialogs.filePanels[0].nameFilters, QStringList{QStringLiteral("Workbooks de Excel (*.xlsx)")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return welcomeVisible(); }));

  dialogs.fileAnswers.push_back(workbook);
  QTest::mouseClick(welcome->action(WelcomeAction::Kind::openExisting), Qt::LeftButton);
  ASSERT_EQ(DocumentController::shared().windows().size(), 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(welcomeVisible());

  // Closing the last document window (once it has read its workbook, which makes it a recent
  // one) brings the welcome window back.
  auto* opened = static_cast<DocumentWindow*>(DocumentController::shared().windows().first());
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened->state() == DocumentWindow::State::loaded; }, 10000));
  opened->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return welcomeVisible(); }));
  EXPECT_TRUE(DocumentController::shared().windows().isEmpty());
  ASSERT_EQ(welcome->recentRows().size(), 1);
  QTest::mouseDClick(welcome->recentRows()[0], Qt::LeftButton);
  EXPECT_EQ(DocumentController::shared().windows().size(), 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(welcomeVisible());
}

TEST_F(AppDelegateTest, ImportBeepsAndHidesTheWelcomeWindowWhileAWorkbookIsOpen) {
  delegate->launchCheck();
  DocumentController::shared().openDocument(workbook);
  delegate->showWelcome();
  QTest::mouseClick(delegate->welcomeWindow()->action(WelcomeAction::Kind::importREDCap), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(welcomeVisible());
  EXPECT_EQ(DocumentController::shared().windows().size(), 1);
  // With nothing else on screen the welcome window never stays away.
  DocumentController::shared().windows().first()->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return welcomeVisible(); }));
  QTest::mouseClick(delegate->welcomeWindow()->closeDot(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return welcomeVisible(); }));
}

TEST_F(AppDelegateTest, TheWizardWindowIsKeptAndItsOutcomesAreCarriedOut) {
  delegate->launchCheck();
  QTest::mouseClick(delegate->welcomeWindow()->action(WelcomeAction::Kind::createNew), Qt::LeftButton);
  QWidget* wizard = delegate->wizardWindow();
  ASSERT_NE(wizard, nullptr);
  EXPECT_TRUE(wizard->isVisible());
  EXPECT_FALSE(welcomeVisible());
  EXPECT_EQ(wizard->size(), QSize(720, 540));
  EXPECT_EQ(wizard->windowTitle(), QStringLiteral("Crear nuevo registro"));
  EXPECT_NE(wizard->findChild<QLabel*>(QStringLiteral("wizardContent")), nullptr);
  // Titled, closable, not resizable.
  EXPECT_TRUE(wizard->windowFlags().testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(wizard->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(wizard->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(wizard->minimumSize(), QSize(720, 540));
  EXPECT_EQ(wizard->maximumSize(), QSize(720, 540));

  cancelWizard();
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_TRUE(welcomeVisible());

  QTest::mouseClick(delegate->welcomeWindow()->action(WelcomeAction::Kind::createNew), Qt::LeftButton);
  EXPECT_EQ(delegate->wizardWindow(), wizard);  // built once
  finishWizard(workbook);
  EXPECT_FALSE(wizard->isVisible());
  ASSERT_EQ(DocumentController::shared().windows().size(), 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(welcomeVisible());
}

// Ctrl+W closes the wizard's window as its close button does, wherever the keyboard is in it:
// in the window itself or in its save panel, which goes first as if cancelled. The welcome
// window comes back, and the wizard is kept for the next time.
TEST_F(AppDelegateTest, CtrlWClosesTheWizardWindowAndItsSavePanel) {
  DialogService::setCurrent(nullptr);  // the real save panel
  delegate->launchCheck();
  struct Place {
    const char* name;
    bool panel;
  };
  for (const Place& place : {Place{"the wizard's window", false}, Place{"its save panel", true}}) {
    SCOPED_TRACE(place.name);
    delegate->showCreateWizard();
    QWidget* wizard = delegate->wizardWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));
    auto* content = wizard->findChild<QLabel*>(QStringLiteral("wizardContent"));
    ASSERT_NE(content, nullptr);
    std::vector<std::optional<QString>> answers;
    QWidget* keyboard = wizard;
    if (place.panel) {
      FilePanelRequest request;
      request.title = QStringLiteral("Crear nuevo workbook");
      DialogService::current().saveFile(content, request, [&](std::optional<QString> path) { answers.push_back(path); });
      QFileDialog* panel = nullptr;
      ASSERT_TRUE(QTest::qWaitFor([&] {
        panel = wizard->findChild<QFileDialog*>();
        return panel && panel->isVisible() && QApplication::activeWindow() == panel;
      }));
      keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : panel;
    }
    QTest::keyClick(keyboard, Qt::Key_W, Qt::ControlModifier);
    QTest::keyRelease(keyboard, Qt::Key_Control);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !wizard->isVisible(); })) << "Ctrl+W did not close the wizard";
    if (place.panel) {
      ASSERT_EQ(answers.size(), 1u) << "the panel was not put away";
      EXPECT_EQ(answers.front(), std::nullopt);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return welcomeVisible(); }));
    EXPECT_EQ(delegate->wizardWindow(), wizard);
  }
}

TEST_F(AppDelegateTest, SettingsShowTheAcceptedVersionAndFollowEveryPicker) {
  AppSettings::instance().setAcceptedDisclaimerVersion(0);
  AppSettings::instance().remove(AppSettings::kLegalCopyLanguage);
  AppSettings::setSystemLocaleNameForTesting(QStringLiteral("en_GB"));
  delegate->launchCheck();
  delegate->showSettings();
  SettingsView* settings = delegate->settingsWindow();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->size(), QSize(620, 500));
  auto text = [settings](const char* name) { return settings->findChild<QLabel*>(QString::fromLatin1(name))->text(); };
  EXPECT_EQ(text("settingsAcceptedCaption"), QStringLiteral("Accepted notice version 0."));
  EXPECT_EQ(text("settingsCoreVersion"), QStringLiteral("SarvelCore 0.10.0"));
  EXPECT_TRUE(text("settingsVersion").startsWith(QStringLiteral("Versión ")));
  const QList<ComplianceLanguagePicker*> pickers = settings->findChildren<ComplianceLanguagePicker*>();
  ASSERT_EQ(pickers.size(), 2);
  for (ComplianceLanguagePicker* picker : pickers) {
    EXPECT_EQ(picker->selected(), ComplianceLanguage::en);
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Texto legal"));
  }

  // A document window's notice, accepted: the open settings window shows 2.
  QWidget* window = DocumentController::shared().openDocument(workbook);
  auto* document = static_cast<DocumentWindow*>(window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->disclaimerSheet() && document->disclaimerSheet()->isVisible(); }));
  // Spanish picked on the privacy tab reaches the notice tab and the open notice at once.
  settings->tabs()->setCurrentIndex(2);
  QTest::mouseClick(pickers[1]->segment(ComplianceLanguage::es), Qt::LeftButton);
  EXPECT_EQ(text("settingsNoticeTitle"), QStringLiteral("Aviso médico"));
  EXPECT_EQ(text("settingsPrivacyTitle"), QStringLiteral("Privacidad"));
  EXPECT_EQ(pickers[0]->selected(), ComplianceLanguage::es);
  EXPECT_EQ(document->disclaimerSheet()->findChild<QLabel*>(QStringLiteral("disclaimerHeading"))->text(),
            QStringLiteral("Antes de empezar"));
  EXPECT_TRUE(text("settingsPrivacySummary").contains(QStringLiteral("`.xlsx`")));
  QTest::mouseClick(document->disclaimerSheet()->findChild<QPushButton*>(QStringLiteral("disclaimerAccept")),
                    Qt::LeftButton);
  EXPECT_EQ(text("settingsAcceptedCaption"), QStringLiteral("Has aceptado el aviso versión 2."));
  AppSettings::setSystemLocaleNameForTesting(std::nullopt);
  AppSettings::instance().remove(AppSettings::kLegalCopyLanguage);
}

using testing::PendingStudyView;

TEST_F(AppDelegateTest, QuitAndCloseWorkWhileTheNoticeStands) {
  AppSettings::instance().setAcceptedDisclaimerVersion(0);
  PendingStudyView* view = nullptr;
  PendingStudyView::installFactory(&view);
  delegate->launchCheck();
  QPointer<DocumentWindow> window = static_cast<DocumentWindow*>(DocumentController::shared().openDocument(workbook));
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->disclaimerSheet() && window->disclaimerSheet()->isVisible(); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view != nullptr; }, 10000));
  DisclaimerSheet* sheet = window->disclaimerSheet();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == sheet; }));

  // Ctrl+Q asks the window, as quitting does; the study window here keeps the application.
  QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
  ASSERT_EQ(view->pending.size(), 1u);
  view->pending.front()(false);
  view->pending.clear();
  QCoreApplication::processEvents();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isShowingDisclaimer());

  // Ctrl+W closes the document window; the notice goes with it, unaccepted.
  QTest::keyClick(sheet, Qt::Key_W, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->pending.size() == 1; }));
  view->pending.front()(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
  EXPECT_EQ(AppSettings::instance().acceptedDisclaimerVersion(), 0);
  ScreenFactories::shared().studyView = nullptr;
}

// A key as the platform delivers it to `target`'s window, shortcuts first.
void platformKey(QWidget* target, QEvent::Type type, int code, Qt::KeyboardModifiers held, bool repeated = false) {
  const QString text = code == Qt::Key_W ? QStringLiteral("\x17") : QString();
  QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(target->windowHandle(), type, code,
                                                                                    held, text, repeated);
}

// Ctrl+W held down (a key press without its release): the keyboard repeats the W into
// whichever window has the focus next, marked as a repeat or (as X11 may send it) as a fresh
// press and release. It closes the window it was pressed in; the window of the same workbook
// opened after it stays open, with the notice standing or without it, until Ctrl+W is pressed
// there.
TEST_F(AppDelegateTest, AHeldCtrlWClosesItsOwnWindowAndNeverALaterOne) {
  const auto pressCtrlW = [&](QWidget* target) {
    platformKey(target, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    platformKey(target, QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
  };
  for (const bool notice : {true, false}) {
    SCOPED_TRACE(notice ? "with the notice standing" : "with the notice accepted");
    AppSettings::instance().setAcceptedDisclaimerVersion(notice ? 0 : 2);
    delegate->launchCheck();
    // The window, and where its keys go: the notice while it stands.
    const auto open = [&](QPointer<DocumentWindow>& window) {
      window = static_cast<DocumentWindow*>(DocumentController::shared().openDocument(workbook));
      ASSERT_TRUE(window);
      if (notice) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->disclaimerSheet() && window->disclaimerSheet()->isVisible(); }));
      }
      QWidget* focus = notice ? static_cast<QWidget*>(window->disclaimerSheet()) : window.data();
      focus->activateWindow();
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == focus; }));
    };
    const auto keys = [&](DocumentWindow* window) -> QWidget* {
      return notice ? static_cast<QWidget*>(window->disclaimerSheet()) : window;
    };

    QPointer<DocumentWindow> first;
    open(first);
    pressCtrlW(keys(first));  // and the keys stay down
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));

    QPointer<DocumentWindow> second;
    open(second);
    for (int repeat = 0; repeat < 6 && second; ++repeat) {
      const bool marked = repeat % 2 == 0;
      if (!marked) platformKey(keys(second), QEvent::KeyRelease, Qt::Key_W, Qt::ControlModifier);
      platformKey(keys(second), QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, marked);
      QTest::qWait(20);
    }
    QCoreApplication::processEvents();
    ASSERT_TRUE(second) << "the key that closed the first window closed the next one";
    EXPECT_TRUE(second->isVisible());

    // Let go, and pressed again here: Ctrl+W closes this window.
    platformKey(keys(second), QEvent::KeyRelease, Qt::Key_W, Qt::ControlModifier);
    platformKey(keys(second), QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    pressCtrlW(keys(second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }));
    platformKey(QApplication::activeWindow() ? QApplication::activeWindow() : delegate->welcomeWindow(), QEvent::KeyRelease,
        Qt::Key_Control, Qt::NoModifier);
  }
}

// Ctrl already down when a window comes forward is no held Ctrl+W when the user's own gesture
// brought it there: a Ctrl shortcut that opened it (Ctrl+, for the settings), or a click into it
// with Ctrl held. The W pressed next, Ctrl still down, closes that window.
TEST_F(AppDelegateTest, CtrlWClosesAWindowTheUserBroughtForwardWithCtrlDown) {
  delegate->launchCheck();
  QPointer<DocumentWindow> document = static_cast<DocumentWindow*>(DocumentController::shared().openDocument(workbook));
  ASSERT_TRUE(document);
  const auto activate = [](QWidget* window) {
    window->activateWindow();
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == window; });
  };

  {
    SCOPED_TRACE("opened by Ctrl+, with Ctrl kept down");
    ASSERT_TRUE(activate(document));
    platformKey(document, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    platformKey(document, QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier);
    QPointer<SettingsView> settings = delegate->settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == settings; }));
    platformKey(settings, QEvent::KeyRelease, Qt::Key_Comma, Qt::ControlModifier);
    platformKey(settings, QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !settings || !settings->isVisible(); }))
        << "Ctrl+W pressed in the settings window left it open";
    platformKey(QApplication::activeWindow() ? QApplication::activeWindow() : document.data(), QEvent::KeyRelease,
                Qt::Key_Control, Qt::NoModifier);
  }
  {
    SCOPED_TRACE("brought forward by a click with Ctrl held");
    delegate->showWelcome();
    ASSERT_TRUE(activate(delegate->welcomeWindow()));
    platformKey(delegate->welcomeWindow(), QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(activate(document));
    QTest::mouseClick(document->centralWidget(), Qt::LeftButton, Qt::ControlModifier);
    platformKey(document, QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return document.isNull(); })) << "Ctrl+W after a Ctrl+click left the window open";
    platformKey(QApplication::activeWindow() ? QApplication::activeWindow() : delegate->welcomeWindow(),
                QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  }
}

TEST_F(AppDelegateTest, CtrlQQuitsFromTheWizardWelcomeAndSettingsWindows) {
  PendingStudyView* view = nullptr;
  PendingStudyView::installFactory(&view);
  delegate->launchCheck();
  DocumentController::shared().openDocument(workbook);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view != nullptr; }, 10000));
  delegate->showCreateWizard();
  delegate->showSettings();
  delegate->showWelcome();
  // Each window's Ctrl+Q asks the document window, as quitting does; it keeps the application.
  for (QWidget* window : {delegate->wizardWindow(), static_cast<QWidget*>(delegate->settingsWindow()),
                          static_cast<QWidget*>(delegate->welcomeWindow())}) {
    SCOPED_TRACE(window->objectName().toStdString());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(view->pending.size(), 1u);
    view->pending.front()(false);
    view->pending.clear();
  }
  ScreenFactories::shared().studyView = nullptr;
}

// Ctrl+Q and Ctrl+W reach the document window's Salir and Cerrar from wherever the keyboard is
// over it: an open popup (a choice list, the menu) closes first; an alert or a panel (other
// windows, where the window's shortcuts do not fire) stays for the window's answer.
TEST_F(AppDelegateTest, CtrlQAndCtrlWReachTheDocumentWindowFromItsPopupsAndDialogs) {
  DialogService::setCurrent(nullptr);  // the real alerts and panels
  PendingStudyView* view = nullptr;
  PendingStudyView::installFactory(&view);
  delegate->launchCheck();
  struct Place {
    const char* name;
    // Opens it over the window; the popup or dialog that then has the keyboard.
    std::function<QWidget*(DocumentWindow*, QWidget* study)> open;
  };
  const Place places[] = {
      {"an open choice list",
       [](DocumentWindow*, QWidget* study) -> QWidget* {
         auto* choice = new QComboBox(study);
         choice->addItems({QStringLiteral("Hombre"), QStringLiteral("Mujer")});
         choice->show();
         choice->setFocus();
         choice->showPopup();
         return QApplication::activePopupWidget();
       }},
      {"the open Archivo menu",
       [](DocumentWindow* window, QWidget*) -> QWidget* {
         QMenu* file = window->menuBar()->actions().front()->menu();
         file->popup(window->mapToGlobal(QPoint(10, 30)));
         return QApplication::activePopupWidget();
       }},
      {"an alert",
       [](DocumentWindow* window, QWidget*) -> QWidget* {
         DialogService::current().alert(window, AlertRequest(QStringLiteral("Aviso"), QStringLiteral("Texto")), [](int) {});
         return window->findChild<QMessageBox*>();
       }},
      {"an open panel",
       [](DocumentWindow* window, QWidget*) -> QWidget* {
         DialogService::current().openFile(window, FilePanelRequest{}, [](std::optional<QString>) {});
         return window->findChild<QFileDialog*>();
       }},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    view = nullptr;
    QPointer<DocumentWindow> window = static_cast<DocumentWindow*>(DocumentController::shared().openDocument(workbook));
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view != nullptr; }, 10000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QPointer<QWidget> over = place.open(window, view->widget());
    ASSERT_TRUE(over);
    const bool popup = over->windowType() == Qt::Popup;
    if (!popup) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == over; }));
    }
    // Where the keys go: the popup's or the dialog's own keyboard place.
    const auto keyboard = [&]() -> QWidget* {
      if (QWidget* open = QApplication::activePopupWidget()) return open->focusWidget() ? open->focusWidget() : open;
      return QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    };
    // Ctrl and the key, then Ctrl let go, as a user's hands do (a window coming forward with
    // Ctrl still down takes a Ctrl+W for a held one).
    const auto ctrl = [&](Qt::Key key) {
      QWidget* target = keyboard();
      QTest::keyClick(target, key, Qt::ControlModifier);
      if (target) QTest::keyRelease(target, Qt::Key_Control);
    };

    ctrl(Qt::Key_Q);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pending.size() == 1; })) << "Ctrl+Q did not reach Salir";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Every end answers what stands over the window the safe way before it saves.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !over || !over->isVisible(); })) << "the dialog was not answered";
    view->pending.front()(false);  // the window stays
    view->pending.clear();
    ASSERT_TRUE(window);

    over = place.open(window, view->widget());
    if (!popup) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == over; }));
    }
    ASSERT_TRUE(over && over->isVisible());
    ctrl(Qt::Key_W);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pending.size() == 1; })) << "Ctrl+W did not reach Cerrar";
    view->pending.front()(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
  }
  ScreenFactories::shared().studyView = nullptr;
}

// The settings window closed by Ctrl+W or by Escape gives the keyboard back to the document
// window it was opened from, where the window's own keys act again.
TEST_F(AppDelegateTest, ClosedSettingsGiveTheKeyboardBackToTheWindowTheyWereOpenedFrom) {
  PendingStudyView* view = nullptr;
  PendingStudyView::installFactory(&view);
  delegate->launchCheck();
  QPointer<DocumentWindow> window = static_cast<DocumentWindow*>(DocumentController::shared().openDocument(workbook));
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view != nullptr; }, 10000));
  for (const QKeyCombination close : {QKeyCombination(Qt::CTRL, Qt::Key_W), QKeyCombination(Qt::Key_Escape)}) {
    SCOPED_TRACE(QKeySequence(close).toString().toStdString());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    QPointer<SettingsView> settings = delegate->settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == settings; }));
    QTest::keyClick(settings, close.key(), close.keyboardModifiers());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings || !settings->isVisible(); })) << "the settings stayed open";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }))
        << "the keyboard went to " << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "no window");
    QWidget* keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QTest::keyClick(keyboard, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(view->pending.size(), 1u) << "Ctrl+Q did nothing in the document window";
    view->pending.front()(false);
    view->pending.clear();
  }
  ScreenFactories::shared().studyView = nullptr;
}

TEST_F(AppDelegateTest, QuittingAsksEveryDocumentWindow) {
  delegate->launchCheck();
  DocumentController::shared().openDocument(workbook);
  DocumentController::shared().openDocument(copyFixture(QStringLiteral("Otro.xlsx")));
  int asked = 0;
  std::optional<bool> answer;
  DocumentController::shared().prepareToQuit([&](bool mayQuit) {
    ++asked;
    answer = mayQuit;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(answer, true);
}

// A document window whose answer the test chooses.
class AnsweringWindow : public QWidget, public DocumentWindowContract {
 public:
  explicit AnsweringWindow(const bool& agrees) : agrees_(agrees) { setAttribute(Qt::WA_DeleteOnClose); }
  void prepareToClose(std::function<void(bool)> done) override { done(agrees_); }

 private:
  const bool& agrees_;
};

TEST_F(AppDelegateTest, ARelaunchQuitsLikeCtrlQAndIsCancelledWhenAWindowRefuses) {
  delegate->launchCheck();
  bool agrees = false;
  DocumentController::shared().setWindowFactory(
      [&agrees](XLSXDocument, const std::filesystem::path&) -> QWidget* { return new AnsweringWindow(agrees); });
  ASSERT_NE(DocumentController::shared().openDocument(workbook), nullptr);
  std::vector<int> exits;
  delegate->exitApplication = [&exits](int code) { exits.push_back(code); };
  std::vector<bool> answers;
  const auto answer = [&answers](bool windowsClosed) { answers.push_back(windowsClosed); };
  int starts = 0;
  const auto start = [&starts](const QStringList&, std::function<void(std::optional<QString>)>) { ++starts; };

  delegate->quitAndRelaunch(start, answer);
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, std::vector<bool>({false}));
  EXPECT_EQ(starts, 0);
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(DocumentController::shared().windows().size(), 1);

  agrees = true;
  delegate->quitAndRelaunch(start, answer);
  ASSERT_TRUE(QTest::qWaitFor([&] { return starts == 1; }));
  EXPECT_EQ(answers, std::vector<bool>({false, true}));
  EXPECT_TRUE(exits.empty()) << "this version ends only once the new one is up";
}

// The new version opens again every study that was open, whichever way it was opened: from
// the recent list, from the open panel, or handed over by a second start. Once it is up, this
// version ends.
TEST_F(AppDelegateTest, ARelaunchStartsTheNewVersionWithEveryStudyThatWasOpen) {
  delegate->launchCheck();
  SingleInstance instance;
  ASSERT_TRUE(instance.listen());
  delegate->setSingleInstance(&instance);
  const QString fromRecents = copyFixture(QStringLiteral("Recientes.xlsx"));
  const QString fromPanel = copyFixture(QStringLiteral("Panel.xlsx"));
  const QString handedOver = copyFixture(QStringLiteral("Entregado.xlsx"));
  delegate->handle(WelcomeAction::openRecent(fromRecents));
  dialogs.fileAnswers.push_back(fromPanel);
  delegate->runOpenPanel(nullptr);
  delegate->handleHandOff({handedOver});
  ASSERT_TRUE(QTest::qWaitFor([] { return DocumentController::shared().windows().size() == 3; }));

  std::vector<int> exits;
  delegate->exitApplication = [&exits](int code) { exits.push_back(code); };
  std::optional<QStringList> started;
  std::function<void(std::optional<QString>)> report;
  delegate->quitAndRelaunch(
      [&](const QStringList& files, std::function<void(std::optional<QString>)> ended) {
        started = files;
        report = std::move(ended);
      },
      {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.has_value(); }));
  QStringList expected{DocumentController::canonicalPath(fromRecents), DocumentController::canonicalPath(fromPanel),
                       DocumentController::canonicalPath(handedOver)};
  QStringList got = *started;
  expected.sort();
  got.sort();
  EXPECT_EQ(got, expected);
  // The windows agreed and are gone, and later starts no longer come here.
  EXPECT_TRUE(DocumentController::shared().windows().isEmpty());
  EXPECT_FALSE(welcomeVisible());
  EXPECT_FALSE(instance.isListening());
  EXPECT_TRUE(exits.empty());

  report(std::nullopt);
  EXPECT_EQ(exits, std::vector<int>({0}));
}

// A new version that does not come up leaves this one running as before: it takes back its
// place, opens the studies again and says what happened, with the update's own words.
TEST_F(AppDelegateTest, ANewVersionThatDoesNotComeUpGivesTheStudiesBackAndSaysWhy) {
  delegate->launchCheck();
  SingleInstance instance;
  ASSERT_TRUE(instance.listen());
  delegate->setSingleInstance(&instance);
  const QString other = copyFixture(QStringLiteral("Otro.xlsx"));
  ASSERT_NE(DocumentController::shared().openDocument(workbook), nullptr);
  ASSERT_NE(DocumentController::shared().openDocument(other), nullptr);
  std::vector<int> exits;
  delegate->exitApplication = [&exits](int code) { exits.push_back(code); };
  std::function<void(std::optional<QString>)> report;
  delegate->quitAndRelaunch(
      [&](const QStringList&, std::function<void(std::optional<QString>)> ended) { report = std::move(ended); }, {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(report); }));
  ASSERT_TRUE(DocumentController::shared().windows().isEmpty());

  const QString failure = QStringLiteral(
      "La versión 0.12.0 se cerró sin llegar a abrir su ventana (código de salida 1). Sarvel sigue en la versión "
      "0.10.0 y la versión 0.12.0 se ha retirado.");
  report(failure);
  EXPECT_TRUE(exits.empty());
  EXPECT_NE(DocumentController::shared().windowFor(workbook), nullptr);
  EXPECT_NE(DocumentController::shared().windowFor(other), nullptr);
  EXPECT_TRUE(instance.isListening());
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.back().title, QStringLiteral("No se pudo completar la actualización"));
  EXPECT_EQ(dialogs.alerts.back().message, failure);
  ASSERT_TRUE(dialogs.pressReturn());

  // It runs on as before: Ctrl+Q quits it.
  delegate->quit();
  EXPECT_EQ(exits, std::vector<int>({0}));
}

}  // namespace
}  // namespace sarvel::app
