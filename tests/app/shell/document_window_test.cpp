/*
 * Exercises the document window from its pure rules up to real windows. The rules give the
 * fallback study name, the disclaimer threshold, the title and the opening size. A workbook is
 * read in the background into loading, loaded or failed, and only the newest load counts. Beyond
 * that it covers undo marking the title, menu mnemonics, the disclaimer sheet per stored version
 * and language, and closing that waits for the study view. The AppSettings singleton and
 * ScreenFactories::shared() are shared by all tests, so each test that changes them sets or
 * restores them.
 */
#include "app/shell/document_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "app/platform/app_settings.h"
#include "app/platform/compliance_copy.h"
#include "app/platform/screen_registry.h"
#include "app/shell/disclaimer_sheet.h"
#include "app/shell/disclaimer_view.h"
#include "app/shell/document_window_rules.h"
#include "tests/app/shell/pending_study_view.h"
#include <QPointer>
#include <qpa/qwindowsysteminterface.h>

namespace sarvel::app {
namespace {

// Reads the fixture workbook whole in binary. Most tests load it, and GatedLoader substitutes it
// for its "old" and "new" markers.
std::string fixtureBytes() {
  std::ifstream in(std::string(SARVEL_FIXTURES_DIR) + "/openpyxl_study.xlsx", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class DocumentWindowTest : public ::testing::Test {
 protected:
  // Accepted version 2 means no notice by default (see the threshold below). Removing the stored
  // legal language and faking the es_ES locale makes the Spanish strings the ones expected.
  void SetUp() override {
    AppSettings::instance().setAcceptedDisclaimerVersion(2);
    AppSettings::instance().remove(AppSettings::kLegalCopyLanguage);
    AppSettings::setSystemLocaleNameForTesting(QStringLiteral("es_ES"));
  }
  void TearDown() override {
    // Drops the locale override and any language a test picked, so the next test again finds
    // nothing stored.
    AppSettings::setSystemLocaleNameForTesting(std::nullopt);
    AppSettings::instance().remove(AppSettings::kLegalCopyLanguage);
  }
};

TEST(DocumentWindowRules, FallbackNameAndNoticeThreshold) {
  struct NameCase {
    std::optional<std::filesystem::path> file;
    std::string name;
  };
  // No file gives "Workbook". Otherwise only the last extension is dropped: "datos.final.xlsx"
  // gives "datos.final", and a name without an extension is kept whole.
  const NameCase names[] = {{std::nullopt, "Workbook"},
                            {std::filesystem::path("/datos/Registro.xlsx"), "Registro"},
                            {std::filesystem::path("/datos/datos.final.xlsx"), "datos.final"},
                            {std::filesystem::path("/datos/sin_extension"), "sin_extension"}};
  for (const NameCase& c : names) EXPECT_EQ(DocumentWindowRules::fallbackStudyName(c.file), c.name);

  // Any stored version below 2, negative ones included, needs the notice; 2 and above do not.
  const std::pair<int, bool> notices[] = {{0, true}, {1, true}, {-3, true}, {2, false}, {7, false}};
  for (const auto& [stored, shown] : notices) EXPECT_EQ(DocumentWindowRules::disclaimerNeeded(stored), shown) << stored;

  // The "[*]" is Qt's placeholder for the modified mark, shown only while isWindowModified() is
  // true.
  EXPECT_EQ(DocumentWindowRules::windowTitle(std::filesystem::path("/datos/Registro.xlsx")),
            QStringLiteral("Registro.xlsx[*]"));

  // The window and its frame fit the screen's free area, down to the smallest laid-out size.
  const std::pair<QSize, QSize> sizes[] = {{{1920, 1080}, {1280, 800}},
                                           {{1280, 800}, {1264, 752}},
                                           {{1366, 768}, {1280, 720}},
                                           {{1366, 740}, {1280, 692}},
                                           {{800, 600}, {1024, 640}}};
  // 1920x1080 is capped at 1280x800. Each smaller free area loses 16 of width or 48 of height, as
  // in 1366x740 giving 1280x692. 800x600 still opens at 1024x640.
  for (const auto& [available, opening] : sizes) {
    EXPECT_EQ(DocumentWindowRules::openingSize(available), opening) << available.width() << "x" << available.height();
  }
}

// Each begin() supersedes the one before it, so a result tagged with the first generation is
// recognisably stale.
TEST(LoadGeneration, OnlyTheNewestLoadIsCurrent) {
  LoadGeneration loads;
  const uint64_t first = loads.begin();
  const uint64_t second = loads.begin();
  EXPECT_FALSE(loads.isCurrent(first));
  EXPECT_TRUE(loads.isCurrent(second));
}

TEST_F(DocumentWindowTest, AWorkbookLoadsIntoTheStudyAndBadBytesShowTheReadersMessage) {
  DocumentWindow good(XLSXDocument(fixtureBytes()), std::filesystem::path("/tmp/Registro.xlsx"),
                      DocumentWindow::workbookLoader());
  good.show();
  // Right after show() the state is still loading, because the workbook is read off the event
  // loop.
  EXPECT_EQ(good.state(), DocumentWindow::State::loading);
  ASSERT_TRUE(QTest::qWaitFor([&] { return good.state() != DocumentWindow::State::loading; }, 10000));
  ASSERT_EQ(good.state(), DocumentWindow::State::loaded);
  ASSERT_NE(good.studyDocument(), nullptr);
  // The study takes its name from the file's stem, "Registro".
  EXPECT_EQ(good.studyDocument()->study().name().str(), "Registro");
  EXPECT_FALSE(good.studyDocument()->isDirty());
  EXPECT_EQ(good.windowTitle(), QStringLiteral("Registro.xlsx[*]"));
  EXPECT_FALSE(good.isWindowModified());

  // Bytes that are not a workbook end in failed with no study document. The failure view shows a
  // fixed Spanish title and the reader's message verbatim.
  DocumentWindow bad(XLSXDocument(std::string("not a workbook")), std::nullopt, DocumentWindow::workbookLoader());
  bad.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bad.state() != DocumentWindow::State::loading; }, 10000));
  ASSERT_EQ(bad.state(), DocumentWindow::State::failed);
  EXPECT_FALSE(bad.failureMessage().isEmpty());
  EXPECT_EQ(bad.studyDocument(), nullptr);
  EXPECT_EQ(bad.findChild<QLabel*>(QStringLiteral("failedTitle"))->text(),
            QStringLiteral("No se pudo abrir el workbook"));
  EXPECT_EQ(bad.findChild<QLabel*>(QStringLiteral("failedMessage"))->text(), bad.failureMessage());
}

TEST_F(DocumentWindowTest, AFailedLoadNamesTheFileTheUserOpenedNotItsScratchCopy) {
  DocumentWindow window(XLSXDocument(std::string("not a workbook")),
                        std::filesystem::path("/datos/Registro de ictus.xlsx"), DocumentWindow::workbookLoader());
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.state() != DocumentWindow::State::loading; }, 10000));
  ASSERT_EQ(window.state(), DocumentWindow::State::failed);
  // The message names the file by the name it has in the path handed to the window, spaces
  // included.
  EXPECT_EQ(window.failureMessage(), QStringLiteral("No se pudo abrir el archivo Registro de ictus.xlsx."));
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("failedMessage"))->text(), window.failureMessage());
}

TEST_F(DocumentWindowTest, TheFailureViewShowsEveryLineOfALongMessage) {
  const QString message = QStringLiteral(
      "No se pudo leer la entrada xl/worksheets/sheet2.xml del archivo ZIP: se descomprime a más de 1000 veces su "
      "tamaño comprimido, y este texto sigue lo bastante para ocupar varias líneas en la vista.\n"
      "Una segunda línea que <b>no</b> es marcado.");
  // This loader throws for any bytes, so the window's failure path receives exactly this message.
  DocumentWindow window(
      XLSXDocument(fixtureBytes()), std::filesystem::path("/datos/Registro.xlsx"),
      [message](const std::string&, const kernel::Text&, const std::string&) -> domain::Study {
        throw std::runtime_error(message.toStdString());
      });
  window.show();
  // The message holds "<b>", so the plain-text format check below shows that it is displayed
  // literally, not as markup.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.state() == DocumentWindow::State::failed; }, 10000));
  QLabel* label = window.findChild<QLabel*>(QStringLiteral("failedMessage"));
  ASSERT_NE(label, nullptr);
  // Waits for the label to be visible and then flushes events, so its layout has settled before
  // its height is measured.
  ASSERT_TRUE(QTest::qWaitFor([&] { return label->isVisible(); }, 5000));
  QApplication::processEvents();
  EXPECT_EQ(label->text(), message);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  // Wrapped, the text takes several lines; the label is as tall as all of them.
  const int needed = label->heightForWidth(label->width());
  EXPECT_GE(needed, 3 * label->fontMetrics().lineSpacing());
  EXPECT_GE(label->height(), needed);
}

TEST_F(DocumentWindowTest, UndoAndRedoFollowTheDocumentAndMarkTheTitle) {
  DocumentWindow window(XLSXDocument(fixtureBytes()), std::filesystem::path("/tmp/Registro.xlsx"),
                        DocumentWindow::workbookLoader());
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.state() == DocumentWindow::State::loaded; }, 10000));
  QAction* undo = nullptr;
  QAction* redo = nullptr;
  for (QAction* action : window.findChildren<QAction*>()) {
    // Ampersands mark mnemonics, so they are stripped before the text is compared.
    const QString shown = QString(action->text()).remove(QLatin1Char('&'));  // as the menu shows it
    if (shown == QStringLiteral("Deshacer")) undo = action;
    if (shown == QStringLiteral("Rehacer")) redo = action;
  }
  ASSERT_TRUE(undo && redo);
  EXPECT_FALSE(undo->isEnabled());
  application::StudyDocument& document = *window.studyDocument();
  // A change enables undo and marks the title. Undoing it back to the loaded state clears the mark
  // again and enables redo.
  document.performChange("Renombrar", [](const domain::Study& s) { return s.withName(kernel::Text("Otro")); });
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_TRUE(window.isWindowModified());
  undo->trigger();
  EXPECT_EQ(document.study().name().str(), "Registro");
  EXPECT_FALSE(window.isWindowModified());
  EXPECT_TRUE(redo->isEnabled());
}

// Every command of the menu bar is reached with Alt and underlined letters alone, as in a KDE
// application: each menu has a letter of its own on the bar and each item one of its own in its
// menu; Alt and the menu's letter open it, and the item's letter runs the item.
TEST_F(DocumentWindowTest, EveryMenuCommandIsReachedWithAltAndItsLetters) {
  // The real screens are registered for this test only. The window lives in an inner block, so it
  // is destroyed before the factories are restored.
  const ScreenFactories saved = ScreenFactories::shared();
  registerScreens();  // the real study window, whose commands the Ver menu holds
  {
    DocumentWindow window(XLSXDocument(fixtureBytes()), std::nullopt, DocumentWindow::workbookLoader());
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.state() == DocumentWindow::State::loaded; }, 10000));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Keys go where a user's would: to an open popup menu, otherwise to the focused widget,
    // otherwise to the window itself.
    const auto keyboard = [&]() -> QWidget* {
      if (QWidget* popup = QApplication::activePopupWidget()) return popup;
      return QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    };
    // The mnemonic is the key after "&" in the text; Qt::Key_unknown means the action has none.
    const auto letterOf = [](const QAction* action) {
      const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
      return mnemonic.isEmpty() ? Qt::Key_unknown : mnemonic[0].key();
    };
    std::vector<QString> reached;
    std::set<int> barLetters;
    for (QAction* top : window.menuBar()->actions()) {
      const QString name = QString(top->text()).remove(QLatin1Char('&'));
      SCOPED_TRACE(name.toStdString());
      ASSERT_TRUE(top->isVisible());
      const Qt::Key barLetter = letterOf(top);
      ASSERT_NE(barLetter, Qt::Key_unknown) << "no letter";
      // set::insert reports false in .second when the letter is already taken.
      EXPECT_TRUE(barLetters.insert(barLetter).second) << "a letter two menus share";
      std::vector<QAction*> items;
      if (top->menu()) {
        for (QAction* item : top->menu()->actions())
          if (!item->isSeparator()) items.push_back(item);
      } else {
        // A bar entry without a menu is its own command, reached with Alt and its letter alone.
        items.push_back(top);  // a command of the bar itself (Ajustes…)
      }
      std::set<int> itemLetters;
      for (QAction* item : items) {
        const QString itemName = QString(item->text()).remove(QLatin1Char('&'));
        SCOPED_TRACE(itemName.toStdString());
        // What the command does is not the question here: only that the keys reach it.
        QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
        // Enabled even when the window would disable it, such as Deshacer with nothing to undo, so
        // that its letter can trigger it.
        item->setEnabled(true);
        QSignalSpy runs(item, &QAction::triggered);
        // Alt and the bar letter are pressed again for every item, because running an item closes
        // its menu.
        QTest::keyClick(keyboard(), barLetter, Qt::AltModifier);
        if (top->menu()) {
          ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == top->menu(); }))
              << "Alt did not open the menu";
          const Qt::Key itemLetter = letterOf(item);
          ASSERT_NE(itemLetter, Qt::Key_unknown) << "no letter";
          EXPECT_TRUE(itemLetters.insert(itemLetter).second) << "a letter two items share";
          QTest::keyClick(top->menu(), itemLetter);
        }
        // The spy must count exactly one trigger, and no popup may be left open, so each item
        // starts again from the closed bar.
        EXPECT_TRUE(QTest::qWaitFor([&] { return runs.count() == 1; })) << "the letters did not run it";
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        reached.push_back(name + QStringLiteral(" > ") + itemName);
      }
    }
    // Bar order, then each menu's item order with separators skipped.
    const std::vector<QString> commands{
        QStringLiteral("Archivo > Abrir…"),      QStringLiteral("Archivo > Bienvenido a Sarvel"),
        QStringLiteral("Archivo > Cerrar"),      QStringLiteral("Archivo > Salir"),
        QStringLiteral("Edición > Deshacer"),    QStringLiteral("Edición > Rehacer"),
        QStringLiteral("Ver > Terminal"),        QStringLiteral("Ajustes… > Ajustes…")};
    EXPECT_EQ(reached, commands);
  }
  ScreenFactories::shared() = saved;
}

// A loader whose first call waits until released, so the second load finishes first.
struct GatedLoader {
  // The mutex, condition variable and flag make a one-shot gate between the test thread and the
  // loading thread.
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;

  DocumentWindow::StudyLoader loader() {
    // Bytes "old" block until release() is called. "old" and "new" both read the fixture, and the
    // name gets the bytes appended, so "Registro-new" shows which load produced the study. Any
    // other bytes pass straight to the real loader.
    return [this](const std::string& bytes, const kernel::Text& name, const std::string& fileName) {
      if (bytes == "old") {
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return open; });
      }
      return DocumentWindow::workbookLoader()(bytes == "old" || bytes == "new" ? fixtureBytes() : bytes,
                                              kernel::Text(name.str() + "-" + bytes), fileName);
    };
  }
  // The flag is set under the lock and the wait checks it as its predicate, so the gate opens even
  // if release() runs before the loader starts waiting.
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    released.notify_all();
  }
};

TEST_F(DocumentWindowTest, TheNewestBytesWinWhateverOrderTheLoadsFinishIn) {
  // The gate is declared before the window, so the window, whose loader points at the gate, is
  // destroyed first.
  GatedLoader gate;
  auto window = std::make_unique<DocumentWindow>(XLSXDocument(std::string("old")),
                                                 std::filesystem::path("/tmp/Registro.xlsx"), gate.loader());
  window->show();
  // The "old" load is held by the gate, so this second load finishes first.
  window->setDocument(XLSXDocument(std::string("new")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->state() == DocumentWindow::State::loaded; }, 10000));
  EXPECT_EQ(window->studyDocument()->study().name().str(), "Registro-new");
  // The old load can now finish; 300 ms plus an event flush give it time to deliver. Its result
  // must not replace the study, because its generation is no longer current.
  gate.release();
  QTest::qWait(300);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->studyDocument()->study().name().str(), "Registro-new");
  // Handing in the same bytes again reads nothing anew.
  const domain::Uuid id = window->studyDocument()->study().id();
  // Identical bytes start no load: the state never returns to loading and the study keeps its id.
  window->setDocument(XLSXDocument(std::string("new")));
  EXPECT_EQ(window->state(), DocumentWindow::State::loaded);
  EXPECT_EQ(window->studyDocument()->study().id(), id);
}

TEST_F(DocumentWindowTest, TheNoticeStandsUntilAcceptedAndEscapeDoesNothing) {
  struct Case {
    int stored;
    bool shown;
  };
  // Stored values on both sides of the threshold; only the first three show the notice.
  const Case cases[] = {{0, true}, {1, true}, {-1, true}, {2, false}, {3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    AppSettings::instance().setAcceptedDisclaimerVersion(c.stored);
    DocumentWindow window(XLSXDocument(fixtureBytes()), std::nullopt, DocumentWindow::workbookLoader());
    window.show();
    EXPECT_EQ(window.isShowingDisclaimer(), c.shown);
    if (!c.shown) continue;
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.disclaimerSheet()->isVisible(); }));
    // The study is read beneath the notice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.state() == DocumentWindow::State::loaded; }, 10000));
    DisclaimerSheet* sheet = window.disclaimerSheet();
    // Neither Escape nor close() dismisses the sheet or changes the stored version; only accepting
    // does.
    QTest::keyClick(sheet, Qt::Key_Escape);
    sheet->close();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(AppSettings::instance().acceptedDisclaimerVersion(), c.stored);
    QTest::keyClick(sheet, Qt::Key_Return);  // the accept button is the default action
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isShowingDisclaimer(); }));
    EXPECT_EQ(AppSettings::instance().acceptedDisclaimerVersion(), 2);
  }
}

TEST_F(DocumentWindowTest, EachWindowDecidesWhenItComesOnScreen) {
  // Both windows are created before any acceptance, so each shows its own notice.
  AppSettings::instance().setAcceptedDisclaimerVersion(0);
  DocumentWindow first(XLSXDocument(fixtureBytes()), std::nullopt, DocumentWindow::workbookLoader());
  DocumentWindow second(XLSXDocument(fixtureBytes()), std::nullopt, DocumentWindow::workbookLoader());
  first.show();
  second.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.disclaimerSheet() && first.disclaimerSheet()->isVisible(); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.disclaimerSheet() && second.disclaimerSheet()->isVisible(); }));
  QTest::mouseClick(first.disclaimerSheet()->view()->acceptButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !first.isShowingDisclaimer(); }));
  EXPECT_EQ(AppSettings::instance().acceptedDisclaimerVersion(), 2);
  // Accepting in the first window stores 2, but the second keeps its sheet. A window decides when
  // it is shown, as the third one, created afterwards, confirms.
  EXPECT_TRUE(second.isShowingDisclaimer());
  DocumentWindow third(XLSXDocument(fixtureBytes()), std::nullopt, DocumentWindow::workbookLoader());
  third.show();
  EXPECT_FALSE(third.isShowingDisclaimer());
}

// The notice holds the keyboard while it stands; accepted, it leaves the keyboard in the study
// window, in the subject table where a researcher starts.
TEST_F(DocumentWindowTest, AcceptingTheNoticeLeavesTheKeyboardInTheSubjectTable) {
  AppSettings::instance().setAcceptedDisclaimerVersion(0);
  const ScreenFactories saved = ScreenFactories::shared();
  registerScreens();
  // An empty terminal panel factory keeps the study window from building a terminal.
  ScreenFactories::shared().terminalPanel = {};
  {
    DocumentWindow window(XLSXDocument(fixtureBytes()), std::nullopt, DocumentWindow::workbookLoader());
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.state() == DocumentWindow::State::loaded; }, 10000));
    // Waits until the sheet is the active window, so Return reaches its default accept button.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window.disclaimerSheet(); }));
    QTest::keyClick(window.disclaimerSheet(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isShowingDisclaimer(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] {
      // The study widget is found by its object name, "subjectTable".
      return QApplication::focusWidget() &&
             QApplication::focusWidget()->objectName() == QStringLiteral("subjectTable");
    }));
  }
  ScreenFactories::shared() = saved;
}

TEST_F(DocumentWindowTest, PickingALanguageSwitchesHeadingNoticeAndButtonTogether) {
  AppSettings::instance().setAcceptedDisclaimerVersion(0);
  // With en_US and nothing stored, the heading is the English copy, and no language is written
  // until the user picks one.
  AppSettings::setSystemLocaleNameForTesting(QStringLiteral("en_US"));
  DocumentWindow window(XLSXDocument(fixtureBytes()), std::nullopt, DocumentWindow::workbookLoader());
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.disclaimerSheet() && window.disclaimerSheet()->isVisible(); }));
  DisclaimerView* view = window.disclaimerSheet()->view();
  auto heading = [view] { return view->findChild<QLabel*>(QStringLiteral("disclaimerHeading"))->text(); };
  auto notice = [view] { return view->findChild<QLabel*>(QStringLiteral("disclaimerNotice"))->text(); };
  // Nothing stored: the locale decides, and nothing is written.
  EXPECT_EQ(heading(), ComplianceCopy::english().beforeStartTitle);
  EXPECT_FALSE(AppSettings::instance().value(AppSettings::kLegalCopyLanguage).has_value());
  // One click switches heading, notice and button to Catalan together and stores "ca".
  QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("language-ca")), Qt::LeftButton);
  EXPECT_EQ(heading(), QStringLiteral("Abans de Començar"));
  EXPECT_EQ(notice(), ComplianceCopy::catalan().medicalDisclaimerFull);
  EXPECT_EQ(view->acceptButton()->text(), QStringLiteral("Accepto"));
  EXPECT_EQ(AppSettings::instance().value(AppSettings::kLegalCopyLanguage)->toString(), QStringLiteral("ca"));
  EXPECT_GE(view->findChild<QWidget*>(QStringLiteral("disclaimerScroll"))->minimumHeight(), 220);
  EXPECT_EQ(view->width(), 540);
}

}  // namespace
}  // namespace sarvel::app

namespace sarvel::app {
namespace {

using testing::PendingStudyView;

TEST_F(DocumentWindowTest, ClosingWaitsForTheStudyWindowsAnswer) {
  PendingStudyView* view = nullptr;
  // installFactory makes the study views it builds report themselves through `view`; each close
  // question the view receives waits in `pending` until the test answers it.
  PendingStudyView::installFactory(&view);
  // Heap-allocated and watched through a QPointer, because a window that is allowed to close
  // deletes itself.
  QPointer<DocumentWindow> window =
      new DocumentWindow(XLSXDocument(fixtureBytes()), std::nullopt, DocumentWindow::workbookLoader());
  window->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->state() == DocumentWindow::State::loaded; }, 10000));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(window->studyDocument(), &view->document());

  // The user keeps editing: the window stays.
  EXPECT_FALSE(window->close());
  // A close while the study view is asked is refused, and a second request adds no new question.
  ASSERT_EQ(view->pending.size(), 1u);
  EXPECT_FALSE(window->close());  // a second request while asking asks nothing new
  EXPECT_EQ(view->pending.size(), 1u);
  // Answering false keeps the window and clears the question, so the next close asks again.
  view->pending.front()(false);
  view->pending.clear();
  QCoreApplication::processEvents();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());

  // Saved: the window closes (and deletes itself).
  window->close();
  ASSERT_EQ(view->pending.size(), 1u);
  view->pending.front()(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
  // Removes the factory installed above, so later tests build their own study views.
  ScreenFactories::shared().studyView = nullptr;
}

TEST_F(DocumentWindowTest, TheWindowManagersCloseEndsAWindowWhoseNoticeStands) {
  // Version 1 is below the threshold, so the notice stands.
  AppSettings::instance().setAcceptedDisclaimerVersion(1);
  QPointer<DocumentWindow> window =
      new DocumentWindow(XLSXDocument(fixtureBytes()), std::nullopt, DocumentWindow::workbookLoader());
  window->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->disclaimerSheet() && window->disclaimerSheet()->isVisible(); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->state() == DocumentWindow::State::loaded; }, 10000));
  // The study beneath takes no input while the notice stands.
  EXPECT_FALSE(window->centralWidget()->isEnabled());
  // The close button of the window's frame: delivered as the platform delivers it.
  EXPECT_TRUE(QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
      window->windowHandle()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
  EXPECT_EQ(AppSettings::instance().acceptedDisclaimerVersion(), 1);

  // The next window therefore shows the notice again, and accepting it enables the study beneath
  // and stores 2.
  DocumentWindow next(XLSXDocument(fixtureBytes()), std::nullopt, DocumentWindow::workbookLoader());
  next.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return next.disclaimerSheet() && next.disclaimerSheet()->isVisible(); }));
  QTest::keyClick(next.disclaimerSheet(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !next.isShowingDisclaimer(); }));
  EXPECT_TRUE(next.centralWidget()->isEnabled());
  EXPECT_EQ(AppSettings::instance().acceptedDisclaimerVersion(), 2);
}

}  // namespace
}  // namespace sarvel::app
