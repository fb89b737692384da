#include "app/study_window/study_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QTest>

#include "app/platform/dialog_service.h"
#include "app/platform/theme.h"
#include "app/study_window/editor_chrome.h"
#include "app/study_window/editor_panel.h"
#include "app/study_window/ide_chrome_button.h"
#include "app/study_window/ide_resize_hit_area.h"
#include "app/study_window/sidebar_panel.h"
#include "app/study_window/status_line_label.h"
#include "app/study_window/terminal_column.h"
#include "tests/app/study_window/fake_lifecycle_environment.h"
#include "tests/app/support/appearance_probe.h"
#include "tests/app/support/paint_recorder.h"
#include "tests/application/study_fixtures.h"

namespace sarvel::app {
namespace {

using application::testing::number;
using application::testing::subject;
using application::testing::variable;

// Keeps panel ratios in a map so tests can see what the view stores and when; with nothing
// written, `read` returns nullopt for both sides and the view falls back on its own widths (282 of
// 1280 points for the sidebar here).
class MemoryRatioStore final : public PanelRatioStore {
 public:
  std::map<Side, double> values;
  std::optional<double> read(Side side) const override {
    auto it = values.find(side);
    return it == values.end() ? std::nullopt : std::optional<double>(it->second);
  }
  void write(Side side, double ratio) override { values[side] = ratio; }
};

// Two subjects, "1" and "2", and two variables in different domains, so the sidebar lists the
// domains "Clínica" and "Laboratorio" as filters under the patients entry.
domain::Study sample() {
  auto withDomain = [](const char* name, const char* domain) {
    auto v = variable(name);
    v.domain = domain;
    return v;
  };
  return application::testing::study({withDomain("peso", "Clínica"), withDomain("hb", "Laboratorio")}, {},
                                     {subject("1"), subject("2")});
}

// The baseline weight of the subject at `index`; the empty value when it holds none.
domain::ObservationValue weight(const domain::Study& study, std::size_t index) {
  // `index` is a position in `subjects()`, not a record ID: index 1 is the subject with ID "2".
  const domain::ObservationValue* value = study.subjects()[index].observation("peso", std::nullopt);
  return value ? *value : domain::ObservationValue();
}

// A study window over a scripted workbook, with fake screens that record how they were built.
class StudyViewTest : public ::testing::Test {
 protected:
  ScriptedDialogService dialogs;
  MemoryRatioStore ratios;
  // Both the fake disk and the document start from equal but separate samples, so the disk only
  // differs from the window once a test rewrites it.
  std::shared_ptr<testing::FakeEnvironment> env = std::make_shared<testing::FakeEnvironment>(sample());
  std::shared_ptr<application::StudyDocument> document = std::make_shared<application::StudyDocument>(sample());
  std::unique_ptr<StudyView> view;
  // Copied when the fixture is constructed, before `SetUp` replaces any factory, so `TearDown` can
  // restore the factories other tests expect.
  ScreenFactories saved = ScreenFactories::shared();
  std::vector<std::string> built;
  bool animatePanels = false;  // side panels switch at once unless a test watches them move

  // The scripted service must be current before any view exists, since the view raises alerts as
  // soon as it opens.
  void SetUp() override {
    DialogService::setCurrent(&dialogs);
    ScreenFactories& f = ScreenFactories::shared();
    // Each fake screen is a label named after its factory, so tests find it by object name and
    // read the order screens were built from `built`.
    auto label = [this](const char* name) {
      return [this, name](StudySession&, QWidget* parent) -> QWidget* {
        built.push_back(name);
        auto* l = new QLabel(QString::fromLatin1(name), parent);
        l->setObjectName(QString::fromLatin1(name));
        return l;
      };
    };
    f.subjectList = label("subjectList");
    f.dictionary = label("dictionary");
    // An empty catalogs factory makes the editor show its empty page when "Catálogos" is picked.
    f.catalogs = {};
    f.stats = [this](const domain::Study& study, QWidget* parent) -> QWidget* {
      // Records the subject count it was given, e.g. "stats:2" for the two-subject sample, proving
      // the screen saw the current study.
      built.push_back("stats:" + std::to_string(study.subjects().size()));
      return new QLabel(parent);
    };
    f.patientDetail = [this](StudySession&, const domain::RecordID& id, QWidget* parent) -> QWidget* {
      built.push_back("detail:" + id.rawValue.str());
      return new QLabel(parent);
    };
  }
  void TearDown() override {
    // The view goes first, while the scripted dialogs and fake factories are still installed, so
    // nothing it does on destruction reaches the real ones.
    view.reset();
    ScreenFactories::shared() = saved;
    DialogService::setCurrent(nullptr);
  }

  // Tests that replace `document` or `env` must call this afterwards; the view takes the shared
  // pointers at construction.
  void open(std::optional<std::filesystem::path> file = std::filesystem::path("/estudios/e.xlsx")) {
    view = std::make_unique<StudyView>(document, file, nullptr, StudyView::Options{env, nullptr, &ratios});
    // With a zero duration each show or hide lands in its final geometry before the call returns,
    // which is what the layout assertions read.
    if (!animatePanels) view->setPanelAnimationDuration(0);
    view->resize(1280, 800);
    view->show();
    view->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Only a view with a file polls the disk, so without one the wait ends at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->lifecycle().isPolling() || !file; }));
  }

  // Opens the window on a field that stores 64 as subject 2's weight only when it is confirmed
  // (Return, or the focus leaving it), as the form's date field does; returns it focused.
  QLineEdit* openOnAFieldConfirmedOnLeaving() {
    // Must be installed before `open`, because the subject list is the first screen built when the
    // window opens.
    ScreenFactories::shared().subjectList = [](StudySession& session, QWidget* parent) -> QWidget* {
      auto* field = new QLineEdit(parent);
      field->setObjectName(QStringLiteral("confirmedOnLeaving"));
      // Only confirmation writes 64: typing alone leaves the document clean, which the tests check
      // before closing or saving.
      QObject::connect(field, &QLineEdit::editingFinished, field, [&session] {
        session.document().setObservation(number(64), "peso", domain::RecordID("2"), std::nullopt);
      });
      return field;
    };
    open();
    auto* field = view->findChild<QLineEdit*>(QStringLiteral("confirmedOnLeaving"));
    if (!field) return nullptr;
    field->setFocus();
    // Returns null when the field never takes the focus, so callers assert on the result before
    // typing into it.
    return QTest::qWaitFor([&] { return field->hasFocus(); }) ? field : nullptr;
  }

  // Clicks the sidebar entry showing `text`, as the user does.
  void click(const QString& text) {
    QListWidget* list = view->sidebar()->list();
    const auto items = list->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(items.isEmpty()) << text.toStdString();
    // Clicks the centre of the item's rectangle on the viewport, where the list receives mouse
    // events.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.front()).center());
    QCoreApplication::processEvents();  // the list is rebuilt on the next turn
  }
  QString status() const { return view->editor()->statusBar()->text(); }

  void press(QWidget* w, QPoint at) {
    // Sent straight to the widget with `sendEvent`, so the handle handles the press before the
    // next line runs, with no event loop turn needed.
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  void move(QWidget* w, QPoint at) {
    // A drag move carries no button of its own but reports the left button as held, as Qt does
    // while dragging.
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  void release(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
};

TEST_F(StudyViewTest, ThreeColumnsFollowTheStoredRatiosAndTheToggles) {
  open();
  // No stored ratio: the sidebar takes 282 points and the editor the remaining 998 of the
  // 1280-point window.
  EXPECT_EQ(view->sidebar()->width(), 282);
  EXPECT_EQ(view->editor()->geometry(), QRect(282, 0, 998, 800));
  EXPECT_FALSE(view->terminalColumn()->isVisible());
  EXPECT_TRUE(view->showTerminalButton()->isVisible());
  EXPECT_EQ(view->showTerminalButton()->toolTip(), "Mostrar terminal (F4)");

  // The terminal opens at its default 346 points on the right edge: 934 + 346 = 1280.
  QTest::mouseClick(view->showTerminalButton(), Qt::LeftButton);
  EXPECT_TRUE(view->terminalColumn()->isVisible());
  EXPECT_EQ(view->terminalColumn()->geometry(), QRect(934, 0, 346, 800));
  EXPECT_FALSE(view->showTerminalButton()->isVisible());
  // Showing and hiding the terminal swap which of the two buttons is visible: the column's own
  // hide button and the show button.
  QTest::mouseClick(static_cast<TerminalColumn*>(view->terminalColumn())->hideButton(), Qt::LeftButton);
  EXPECT_FALSE(view->terminalColumn()->isVisible());
  EXPECT_TRUE(view->showTerminalButton()->isVisible());

  // The sidebar's hide button is found by object name, as it is not exposed by the sidebar's
  // interface.
  auto* hide = view->sidebar()->findChild<IDEChromeButton*>("hideSidebarButton");
  QTest::mouseClick(hide, Qt::LeftButton);
  EXPECT_FALSE(view->sidebar()->isVisible());
  EXPECT_FALSE(view->leftHandle()->isVisible());
  EXPECT_EQ(view->editor()->geometry(), QRect(0, 0, 1280, 800));
  // The window's own buttons sit in the system title bar: no chrome bar keeps a corner free.
  auto* show = view->editor()->chrome()->showSidebarButton();
  EXPECT_TRUE(show->isVisible());
  // With the sidebar hidden the show button takes the chrome's first slot at x = 10 and pushes
  // undo 32 points to the right.
  EXPECT_EQ(show->x(), 10);
  EXPECT_EQ(view->editor()->chrome()->undoButton()->x(), 10 + 32);
  QTest::mouseClick(show, Qt::LeftButton);
  EXPECT_TRUE(view->sidebar()->isVisible());
  // Once the sidebar returns its show button goes, undo slides back to x = 10, and the sidebar's
  // own hide button sits at (10, 9).
  EXPECT_EQ(view->editor()->chrome()->undoButton()->x(), 10);
  EXPECT_EQ(hide->x(), 10);
  EXPECT_EQ(hide->y(), 9);
}

TEST_F(StudyViewTest, ShowingAndHidingSidePanelsSlidesThemIntoPlace) {
  animatePanels = true;
  open();
  // Only this test keeps the animation, so it checks that nothing is already moving right after
  // opening.
  ASSERT_FALSE(view->isPanelAnimationRunning());

  // Hiding: the sidebar keeps its width and starts sliding out from where it stands.
  view->setSidebarVisible(false);
  EXPECT_TRUE(view->isPanelAnimationRunning());
  EXPECT_TRUE(view->sidebar()->isVisible());
  // At the start of the slide the sidebar and editor still stand at their resting geometry: 282
  // and 998 points wide.
  EXPECT_EQ(view->sidebar()->geometry(), QRect(0, 0, 282, 800));
  EXPECT_EQ(view->editor()->geometry(), QRect(282, 0, 998, 800));
  EXPECT_FALSE(view->leftHandle()->isVisible()) << "a panel in motion takes no drags";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isPanelAnimationRunning(); }, 5000));
  EXPECT_FALSE(view->sidebar()->isVisible());
  EXPECT_EQ(view->editor()->geometry(), QRect(0, 0, 1280, 800));

  // Showing: it enters from the window's edge, full width, and lands on its stored ratio.
  view->setSidebarVisible(true);
  EXPECT_TRUE(view->sidebar()->isVisible());
  // Entering starts fully off the left edge, at x = -282, with the editor still full width until
  // the slide moves it.
  EXPECT_EQ(view->sidebar()->geometry(), QRect(-282, 0, 282, 800));
  EXPECT_EQ(view->editor()->geometry(), QRect(0, 0, 1280, 800));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isPanelAnimationRunning(); }, 5000));
  EXPECT_EQ(view->sidebar()->geometry(), QRect(0, 0, 282, 800));
  EXPECT_EQ(view->editor()->geometry(), QRect(282, 0, 998, 800));
  EXPECT_TRUE(view->leftHandle()->isVisible());

  // Turning back at once goes back from where the panel stands: nothing jumps.
  view->setSidebarVisible(false);
  view->setSidebarVisible(true);
  // Reversed before any frame ran, the panel starts back from x = 0 and ends there, so its
  // geometry never changes.
  EXPECT_EQ(view->sidebar()->geometry(), QRect(0, 0, 282, 800));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isPanelAnimationRunning(); }, 5000));
  EXPECT_EQ(view->sidebar()->geometry(), QRect(0, 0, 282, 800));

  // The terminal slides in from the right edge and out again, its tabs kept.
  view->toggleTerminal();
  EXPECT_TRUE(view->isPanelAnimationRunning());
  EXPECT_TRUE(view->terminalColumn()->isVisible());
  // The terminal starts just past the right edge, at x = 1280, and slides to x = 934, leaving the
  // editor 934 - 282 = 652 points.
  EXPECT_EQ(view->terminalColumn()->geometry(), QRect(1280, 0, 346, 800));
  EXPECT_FALSE(view->showTerminalButton()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isPanelAnimationRunning(); }, 5000));
  EXPECT_EQ(view->terminalColumn()->geometry(), QRect(934, 0, 346, 800));
  EXPECT_EQ(view->editor()->geometry(), QRect(282, 0, 652, 800));
  EXPECT_TRUE(view->rightHandle()->isVisible());
  view->toggleTerminal();
  // Hiding keeps the column visible until its slide ends; only then is it hidden and the editor
  // widened back to 998.
  EXPECT_TRUE(view->terminalColumn()->isVisible()) << "still sliding out";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isPanelAnimationRunning(); }, 5000));
  EXPECT_FALSE(view->terminalColumn()->isVisible());
  EXPECT_EQ(view->editor()->geometry(), QRect(282, 0, 998, 800));
}

TEST_F(StudyViewTest, DraggingTheSidebarEdgeResizesLiveAndStoresTheRatioOnRelease) {
  open();
  IDEResizeHitArea* handle = view->leftHandle();
  // The handle sits on the sidebar's edge; pressing 6 points into it starts a drag.
  press(handle, {6, 100});
  EXPECT_TRUE(handle->isDragging());
  // A 100-point drag to the right widens the sidebar live from 282 to 382 points, but nothing is
  // stored until release.
  move(handle, {106, 100});
  EXPECT_EQ(view->sidebar()->width(), 382);
  EXPECT_TRUE(ratios.values.empty());
  release(handle, {106, 100});
  EXPECT_FALSE(handle->isDragging());
  ASSERT_EQ(ratios.values.count(PanelRatioStore::Side::left), 1u);
  // The stored value is the sidebar's width over the window's: 382 / 1280 = 0.2984375.
  EXPECT_DOUBLE_EQ(ratios.values[PanelRatioStore::Side::left], 382.0 / 1280);
  EXPECT_FALSE(ratios.values.count(PanelRatioStore::Side::right)) << "the hidden terminal keeps its ratio";
  EXPECT_EQ(view->sidebar()->width(), 382);
}

TEST_F(StudyViewTest, SidebarRoutesTheEditorAndNavigationStacksDetails) {
  open();
  // Opening builds only the patients list; each other screen is built the first time it is picked.
  EXPECT_EQ(built, (std::vector<std::string>{"subjectList"}));
  QListWidget* list = view->sidebar()->list();
  click("Clínica");
  EXPECT_EQ(view->session().selection(), SidebarSelection::patients(kernel::Text("Clínica")));
  // A domain filter changes the session's selection, and the existing subject list follows it
  // without a new build.
  EXPECT_EQ(built.size(), 1u) << "the list follows the filter without being rebuilt";
  click("Diccionario");
  EXPECT_EQ(built.back(), "dictionary");
  // Picking the dictionary removes the domain entries and their heading from the sidebar list.
  EXPECT_TRUE(list->findItems("DOMINIOS", Qt::MatchExactly).isEmpty());
  click("Catálogos");
  EXPECT_EQ(view->editor()->currentScreen()->objectName(), "emptyScreen") << "no catalogs factory: empty page";
  click("Estadísticas");
  EXPECT_EQ(built.back(), "stats:2");

  // Pushing a subject builds its detail screen over the current screen and hides the status bar,
  // which popping brings back.
  view->session().pushSubject(domain::RecordID("2"));
  EXPECT_EQ(built.back(), "detail:2");
  EXPECT_FALSE(view->editor()->statusBar()->isVisible()) << "a stacked detail covers the status bar";
  view->session().popSubject();
  EXPECT_TRUE(view->editor()->statusBar()->isVisible());
}

TEST_F(StudyViewTest, PickingAnotherScreenTakesAStackedSubjectOff) {
  open();
  // A detail counts as shown only when the editor stacks one and the session's navigation path is
  // not empty.
  auto detailShown = [&] { return view->editor()->stackedDetail() != nullptr && !view->session().navigationPath().empty(); };

  // Each other screen, picked while a subject's form is open, is what then shows.
  for (const char* entry : {"Diccionario", "Catálogos", "Estadísticas"}) {
    // Each round pushes the same subject again, because the previous pick took it off.
    view->session().pushSubject(domain::RecordID("2"));
    ASSERT_TRUE(detailShown());
    click(QString::fromUtf8(entry));
    EXPECT_TRUE(view->session().navigationPath().empty()) << entry;
    EXPECT_EQ(view->editor()->stackedDetail(), nullptr) << entry;
    EXPECT_TRUE(view->editor()->statusBar()->isVisible()) << entry << ": the chosen screen's root is on screen";
  }
  EXPECT_EQ(view->session().selection(), SidebarSelection::of(SidebarSelection::Kind::stats));
  EXPECT_EQ(built.back(), "stats:2");

  // The entry already picked leaves the subject where it is.
  view->session().pushSubject(domain::RecordID("1"));
  // Re-picking the entry already selected changes nothing, so the stacked subject stays with a
  // path of one.
  click(QString::fromUtf8("Estadísticas"));
  EXPECT_TRUE(detailShown());
  EXPECT_EQ(view->session().navigationPath().size(), 1u);
  view->session().popSubject();

  // "Todos" is the same pick as "Pacientes"; a domain filter is another one.
  click(QString::fromUtf8("Pacientes"));
  view->session().pushSubject(domain::RecordID("1"));
  click(QString::fromUtf8("Todos"));
  EXPECT_TRUE(detailShown());
  click(QString::fromUtf8("Clínica"));
  EXPECT_FALSE(detailShown());
  EXPECT_EQ(view->editor()->currentScreen()->objectName(), "subjectList");
}

// The sidebar list and the record search show where the keyboard is, in the accent ring; a
// focus the keyboard did not bring (opening the window, a click) puts no frame on the picked row.
TEST_F(StudyViewTest, SidebarAndSearchShowTheKeyboardsPlace) {
  open();
  QListWidget* list = view->sidebar()->list();
  QLineEdit* search = view->editor()->chrome()->searchField();
  // The accent pixels of the list at rest serve as the baseline for every comparison below.
  const int resting = testing::accentPixels(list);
  list->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
  const auto items = list->findItems(QStringLiteral("Pacientes"), Qt::MatchExactly);
  ASSERT_FALSE(items.isEmpty());
  // A current item set from code, with the list focused by `setFocus`, must add no accent pixels
  // over the baseline.
  list->setCurrentItem(items.front(), QItemSelectionModel::NoUpdate);
  EXPECT_LE(testing::accentPixels(list), resting);
  // The tint that marks the selection is still there.
  EXPECT_EQ(items.front()->background().color(), Theme::color(ThemeColor::accentTint));

  // Moving the focus with Tab counts as the keyboard, so the search field gets its ring.
  ASSERT_TRUE(testing::tabTo(view.get(), search));
  const int searchRinged = testing::accentPixels(view->editor()->chrome());
  ASSERT_TRUE(testing::tabTo(view.get(), list));
  // Tabbing away must remove at least the search field's width in accent pixels from the chrome,
  // and bring to the list at least the current row's width.
  EXPECT_GE(searchRinged - testing::accentPixels(view->editor()->chrome()), search->width());
  ASSERT_TRUE(list->currentIndex().isValid());
  EXPECT_GE(testing::accentPixels(list) - resting, list->visualRect(list->currentIndex()).width());
}

// The record search's placeholder and what is typed there read on the search box, in both
// appearances: the placeholder is the palette's ink, not a faded copy of the text's colour.
TEST_F(StudyViewTest, TheRecordSearchReadsInBothAppearances) {
  const QPalette original = QApplication::palette();
  open();
  QLineEdit* search = view->editor()->chrome()->searchField();
  // The palette is swapped for each appearance and restored at the end, since it is application
  // wide and would leak into later tests.
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    QApplication::setPalette(testing::desktopPalette(appearance));
    QApplication::processEvents();
    // The box colour the text sits on is the search field colour composited over the paper, for
    // the appearance in force.
    const QColor box = Theme::composite(Theme::color(ThemeColor::searchField, appearance), Theme::color(ThemeColor::paper, appearance));
    search->clear();
    // The recorder paints the field and returns the pen used for the given text, so an empty field
    // yields the placeholder's colour.
    const QColor placeholder = testing::PaintRecorder::of(search).penOf(QStringLiteral("Buscar por record_id"));
    ASSERT_TRUE(placeholder.isValid());
    EXPECT_GE(Theme::contrast(placeholder, box), Theme::kTextContrast) << placeholder.name(QColor::HexArgb).toStdString();
    search->setText(QStringLiteral("P001"));
    const QColor typed = testing::PaintRecorder::of(search).penOf(QStringLiteral("P001"));
    ASSERT_TRUE(typed.isValid());
    EXPECT_GE(Theme::contrast(typed, box), Theme::kTextContrast) << typed.name(QColor::HexArgb).toStdString();
    search->clear();
  }
  QApplication::setPalette(original);
}

TEST_F(StudyViewTest, ChromeButtonsStatusBarAndShortcuts) {
  open();
  // The status line fills in asynchronously, so the test waits for it, and the first checkpoint
  // reads "h1".
  ASSERT_TRUE(QTest::qWaitFor([&] { return (status()) == (QString::fromUtf8("2 sujetos · 2 variables · 8 timepoints · sin cambios · git local: checkpoint h1")); })) << ::testing::PrintToString(status());
  EditorChrome* chrome = view->editor()->chrome();
  EXPECT_FALSE(chrome->undoButton()->isEnabled());
  EXPECT_EQ(chrome->undoButton()->toolTip(), "No hay cambios que deshacer.");

  // An edit made on the document directly, not through the UI, still updates the save symbol, the
  // status line and the undo tooltip.
  document->setObservation(number(70), "peso", domain::RecordID("1"), std::nullopt);
  EXPECT_EQ(chrome->saveButton()->symbol(), "clock");
  EXPECT_TRUE(status().contains("autosave pendiente"));
  EXPECT_EQ(chrome->undoButton()->toolTip(), "Deshacer: Editar peso");
  // Undoing the only edit leaves the document clean again, so the save button returns to its plain
  // symbol.
  QTest::mouseClick(chrome->undoButton(), Qt::LeftButton);
  EXPECT_FALSE(document->isDirty());
  EXPECT_EQ(chrome->redoButton()->toolTip(), "Rehacer: Editar peso");
  EXPECT_EQ(chrome->saveButton()->symbol(), "square.and.arrow.down");
  QTest::mouseClick(chrome->redoButton(), Qt::LeftButton);
  EXPECT_TRUE(document->isDirty());

  // Ctrl+S saves through the environment; the next checkpoint, "h2", shows in the status line once
  // the save has finished.
  QTest::keyClick(view.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !document->isDirty(); }));
  EXPECT_EQ(env->saved.size(), 1u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status().contains("guardado · git local: checkpoint h2"); }));
  EXPECT_EQ(chrome->saveButton()->symbol(), "checkmark.circle.fill");

  // Ctrl+Shift+E and the export button each open one file panel, the first proposing a name built
  // from the study name.
  QTest::keyClick(view.get(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(dialogs.filePanels.size(), 1u);
  EXPECT_EQ(dialogs.filePanels[0].proposedName, "Estudio_redcap_dictionary.csv");
  QTest::mouseClick(chrome->exportButton(), Qt::LeftButton);
  EXPECT_EQ(dialogs.filePanels.size(), 2u);

  chrome->searchField()->setText("12");
  EXPECT_EQ(view->session().searchText(), "12");
  // The search box width is fixed at 310 points.
  EXPECT_EQ(chrome->searchBox()->width(), 310);
}

// A save's checkpoint that found the history did not read back whole (what a power loss leaves)
// says so in the status line, in full, once.
TEST_F(StudyViewTest, AHistoryMendedByASavesCheckpointIsSaidInFullOnce) {
  open();
  auto* label = view->findChild<StatusLineLabel*>(QStringLiteral("statusBarText"));
  ASSERT_NE(label, nullptr);
  // A non-empty `mendedFrom` makes the fake report that the next save's checkpoint found a mended
  // history.
  env->mendedFrom = "9f8e7d6";
  document->setObservation(number(70), "peso", domain::RecordID("1"), std::nullopt);
  QTest::keyClick(view.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status().contains("git local: checkpoint h2 (historial reparado)"); }))
      << status().toStdString();
  // Whole in a window 1024 points wide, also beside the counts of a large study.
  view->resize(1024, 768);
  QTest::qWait(0);
  // The status is widened to a study of 1000 subjects and 150 variables and a seven-character
  // checkpoint, and must still fit the label at 1024 points.
  const QString large = status().replace(QStringLiteral("2 sujetos · 2 variables"), QStringLiteral("1000 sujetos · 150 variables"))
                            .replace(QStringLiteral(" h2 "), QStringLiteral(" 87bd73e "));
  EXPECT_LE(label->fontMetrics().horizontalAdvance(large), label->width()) << large.toStdString();
  document->setObservation(number(71), "peso", domain::RecordID("1"), std::nullopt);
  QTest::keyClick(view.get(), Qt::Key_S, Qt::ControlModifier);
  // The next save's checkpoint, "h3", carries no note, so the mended history is said once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return status().endsWith("git local: checkpoint h3"); })) << status().toStdString();
}

TEST_F(StudyViewTest, ExternalChangeAlertAnswers) {
  open();
  document->setObservation(number(70), "peso", domain::RecordID("1"), std::nullopt);
  env->rewrite(sample());
  // Unsaved edits plus a changed file make the poll raise the alert without waiting for the user.
  view->lifecycle().pollOnce();
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts[0].title, "El workbook cambió en disco");
  EXPECT_TRUE(dialogs.alerts[0].unasked) << "the poll raises it, whatever the user is doing";
  ASSERT_EQ(dialogs.alerts[0].buttons.size(), 2u);
  EXPECT_EQ(dialogs.alerts[0].buttons[0].title, "Recargar desde disco");
  EXPECT_EQ(dialogs.alerts[0].buttons[1].title, "Seguir editando");
  // A second poll while the alert stands adds none: one alert per change.
  view->lifecycle().pollOnce();
  EXPECT_EQ(dialogs.alerts.size(), 1u);
  // The first button reloads from disk, dropping the edit and the undo history with it.
  dialogs.answerAlert(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !document->isDirty(); }));
  EXPECT_FALSE(document->canUndo());
}

TEST_F(StudyViewTest, ReturnOnTheExternalChangeAlertKeepsTheChangeOnDiskAndTheEdits) {
  open();
  document->setObservation(number(70), "peso", domain::RecordID("1"), std::nullopt);
  // Disk gives subject 2 a weight of 81 while the window has subject 1 at 70, so the two changes
  // do not touch the same value.
  env->rewrite(document->savedSnapshot().withSubjects(
      {application::testing::subject("1"), application::testing::subject("2", {{kernel::Text("peso"), number(81)}})}));
  view->lifecycle().pollOnce();
  ASSERT_EQ(dialogs.pendingAlertCount(), 1u);
  EXPECT_EQ(dialogs.alerts.back().message,
            QString::fromUtf8("Hay cambios locales sin guardar. Si recargas, se descartará la copia en memoria y se "
                              "usará la versión actual del .xlsx. Si sigues editando, se conservarán tanto el cambio "
                              "en disco como tus cambios sin guardar."));
  // Return keeps editing: the disk's change and the window's edits are merged and saved, giving 70
  // for subject 1 and 81 for subject 2.
  ASSERT_TRUE(dialogs.pressReturn());
  ASSERT_TRUE(QTest::qWaitFor([&] { return env->saved.size() == 1u && !document->isDirty(); }));
  const domain::Study& written = env->saved.back();
  EXPECT_EQ(weight(written, 0), number(70));
  EXPECT_EQ(weight(written, 1), number(81));
  EXPECT_EQ(dialogs.alerts.size(), 1u) << "no conflict to tell";
}

TEST_F(StudyViewTest, MergeConflictsAreNamedUpToTenThenCounted) {
  std::vector<domain::Subject> subjects;
  // Twelve subjects, each edited to 70 + i in the window and set to i on disk, so all twelve
  // values conflict.
  for (int i = 1; i <= 12; ++i) subjects.push_back(application::testing::subject(std::to_string(i)));
  const domain::Study many = sample().withSubjects(subjects);
  document = std::make_shared<application::StudyDocument>(many);
  env = std::make_shared<testing::FakeEnvironment>(many);
  open();
  std::vector<domain::Subject> theirs;
  for (int i = 1; i <= 12; ++i) {
    document->setObservation(number(70 + i), "peso", domain::RecordID(std::to_string(i)), std::nullopt);
    theirs.push_back(application::testing::subject(std::to_string(i), {{kernel::Text("peso"), number(i)}}));
  }
  env->rewrite(many.withSubjects(theirs));
  view->lifecycle().pollOnce();
  // Keeping the edits merges, finds the conflicts, saves, and raises one more alert to list them.
  ASSERT_TRUE(dialogs.pressReturn());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.pendingAlertCount() == 1u; }));
  const AlertRequest& alert = dialogs.alerts.back();
  EXPECT_EQ(alert.title, "Cambios en conflicto");
  EXPECT_TRUE(alert.unasked);
  // Ten conflicts are named, each with a bullet, and the rest are counted: 12 - 10 gives "y 2
  // más".
  EXPECT_EQ(alert.message.count(QString::fromUtf8("• ")), 10);
  EXPECT_TRUE(alert.message.contains(QString::fromUtf8("• sujeto 1, peso\n"))) << alert.message.toStdString();
  EXPECT_TRUE(alert.message.endsWith(QString::fromUtf8("• sujeto 10, peso\ny 2 más"))) << alert.message.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return env->saved.size() == 1u; }));
  // Index 11 is subject "12", whose window value is 70 + 12 = 82.
  EXPECT_EQ(weight(env->saved.back(), 11), number(82)) << "the window's values won";
}

TEST_F(StudyViewTest, TheExternalChangeAlertSaysOnlyWhatIsTrueOfTheWindowAndTheFile) {
  const QString unsaved = QString::fromUtf8("Hay cambios locales sin guardar");
  const QString bothKept = QString::fromUtf8("se conservarán tanto el cambio en disco");
  const QString unreadable = QString::fromUtf8("no se puede leer como workbook");
  struct Case {
    const char* name;
    // Each case builds a fresh document, environment and view, and clears the recorded alerts, so
    // no alert carries over.
    bool edited;    // the window holds unsaved edits
    bool readable;  // the changed file reads as a workbook
    bool saysUnsaved;
    bool promisesBoth;  // that the change on disk and the edits are both kept
  };
  const Case cases[] = {
      {"no edits, a file that does not read", false, false, false, false},
      {"edits, a file that does not read", true, false, true, false},
      {"edits, a changed file", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    document = std::make_shared<application::StudyDocument>(sample());
    env = std::make_shared<testing::FakeEnvironment>(sample());
    dialogs.alerts.clear();
    open();
    if (c.edited) document->setObservation(number(70), "peso", domain::RecordID("1"), std::nullopt);
    // A rewrite with nullopt leaves a file that does not read as a workbook.
    env->rewrite(c.readable ? std::optional<domain::Study>(sample()) : std::nullopt);
    view->lifecycle().pollOnce();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.pendingAlertCount() == 1u; }));
    if (c.edited && !c.readable) {
      // With edits the poll asks before reading the file; trying to reload finds it unreadable.
      ASSERT_TRUE(dialogs.answerAlert(0));  // "Recargar desde disco"
      ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.pendingAlertCount() == 1u; }));
      ASSERT_EQ(dialogs.alerts.size(), 2u);
      EXPECT_TRUE(document->isDirty()) << "a failed reload keeps the edits";
    }
    // Only the last alert is checked: the one about the unreadable file in the reload case,
    // otherwise the first.
    const QString message = dialogs.alerts.back().message;
    EXPECT_EQ(message.contains(unsaved), c.saysUnsaved) << message.toStdString();
    EXPECT_EQ(message.contains(bothKept), c.promisesBoth) << message.toStdString();
    EXPECT_EQ(message.contains(unreadable), !c.readable) << message.toStdString();
    ASSERT_TRUE(dialogs.pressEscape());  // "Seguir editando"
    // Destroying the view here ensures the next case's `open` starts from a new window.
    view.reset();
  }
}

TEST_F(StudyViewTest, TheExternalChangeAlertClosesItselfWhenTheStudyReloads) {
  open();
  // Without edits, an unreadable file still raises the alert, as there is nothing to reload from.
  env->rewrite(std::nullopt);  // replaced by something that does not read
  view->lifecycle().pollOnce();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.pendingAlertCount() == 1u; }));
  EXPECT_EQ(dialogs.alerts.back().title, "El workbook cambió en disco");
  env->rewrite(sample());  // the workbook came back
  // Polling repeats until the workbook that came back is reloaded and the standing alert closes
  // itself.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    view->lifecycle().pollOnce();
    return dialogs.pendingAlertCount() == 0u;
  }));
  EXPECT_FALSE(view->lifecycle().showsExternalChangeAlert());
  EXPECT_FALSE(document->isDirty());

  // A later change asks again.
  document->setObservation(number(70), "peso", domain::RecordID("1"), std::nullopt);
  env->rewrite(sample());
  view->lifecycle().pollOnce();
  EXPECT_EQ(dialogs.pendingAlertCount(), 1u);
}

TEST_F(StudyViewTest, AWorkbookThatCannotBeSavedSaysSoWhenItOpens) {
  // A blocker found when the workbook is read makes every save fail; the window says so on
  // opening, as a critical alert.
  env->blocker = "PACIENTES_WIDE tiene datos que Sarvel no lee: F2, F3.";
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.pendingAlertCount() == 1u; }));
  const AlertRequest& alert = dialogs.alerts.back();
  EXPECT_EQ(alert.title, QString::fromUtf8("No se podrán guardar los cambios"));
  EXPECT_EQ(alert.message, QString::fromUtf8("PACIENTES_WIDE tiene datos que Sarvel no lee: F2, F3.\n\nLos cambios que "
                                             "hagas no se podrán guardar hasta que esto se corrija fuera de Sarvel."));
  EXPECT_EQ(alert.kind, AlertRequest::Kind::critical);
  EXPECT_TRUE(alert.unasked) << "a check in the background finds it";
  ASSERT_TRUE(dialogs.pressReturn());
  EXPECT_EQ(dialogs.pendingAlertCount(), 0u);
}

TEST_F(StudyViewTest, WhatASaveWouldDropIsSaidWhenItOpensAndTheAlertGoesWithTheSave) {
  // Unlike a blocker, `drops` lets saves go through; the warning stands until one does.
  env->drops = "PACIENTES_WIDE tiene elementos que Sarvel no conserva al guardar: 1 nota y 1 tabla.";
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.pendingAlertCount() == 1u; }));
  const AlertRequest& alert = dialogs.alerts.back();
  EXPECT_EQ(alert.title, QString::fromUtf8("Al guardar se quitará parte del workbook"));
  EXPECT_TRUE(alert.message.startsWith(QString::fromStdString(*env->drops) + "\n\nSarvel reescribe las hojas"))
      << alert.message.toStdString();
  EXPECT_EQ(alert.kind, AlertRequest::Kind::warning);
  // Left standing, it closes once a save has dropped what it speaks of.
  document->setObservation(number(70), "peso", domain::RecordID("1"), std::nullopt);
  // Saving drops what the warning spoke of, so the alert closes itself.
  view->lifecycle().save();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.pendingAlertCount() == 0u; }));
  EXPECT_EQ(env->saved.size(), 1u);
}

TEST_F(StudyViewTest, TheConflictsAlertOverAFolderThatRefusesTheSaveSaysNothingWasSaved) {
  const std::string readOnly = "El workbook e.xlsx es de solo lectura; no se ha guardado nada.";
  // Every save fails with this message, so the merge after the alert cannot be written.
  env->saveError = readOnly;
  open();
  document->setObservation(number(70), "peso", domain::RecordID("1"), std::nullopt);
  env->rewrite(document->savedSnapshot().withSubjects(
      {application::testing::subject("1", {{kernel::Text("peso"), number(99)}}), application::testing::subject("2")}));
  view->lifecycle().pollOnce();
  ASSERT_TRUE(dialogs.pressReturn());  // "Seguir editando"
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.pendingAlertCount() == 1u; }));
  const AlertRequest& alert = dialogs.alerts.back();
  EXPECT_EQ(alert.title, "Cambios en conflicto");
  // With the save refused, the conflict alert must not claim the edits were saved; it ends with
  // the refusal, word for word.
  EXPECT_FALSE(alert.message.contains(QString::fromUtf8("se ha guardado lo que escribiste"))) << alert.message.toStdString();
  EXPECT_TRUE(alert.message.endsWith(QString::fromUtf8("No se ha podido guardar, y tus cambios siguen solo en esta ventana:\n") +
                                     QString::fromStdString(readOnly)))
      << alert.message.toStdString();
  EXPECT_TRUE(env->saved.empty());
  EXPECT_TRUE(document->isDirty());
  EXPECT_EQ(weight(document->study(), 0), number(70)) << "the window's value, only in the window";
}

TEST_F(StudyViewTest, ClosingAskWhenTheSaveFails) {
  open();
  env->saveError = "Permiso denegado";
  document->setObservation(number(70), "peso", domain::RecordID("1"), std::nullopt);
  std::optional<bool> mayClose;
  // A failed save while closing asks the user; the callback hears false for "Seguir editando" and
  // true for "Cerrar sin guardar".
  view->prepareToClose([&](bool ok) { mayClose = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialogs.pendingAlertCount()) == (1u); })) << ::testing::PrintToString(dialogs.pendingAlertCount());
  EXPECT_EQ(dialogs.alerts.back().title, "No se pudieron guardar los cambios");
  EXPECT_EQ(dialogs.alerts.back().message, "Permiso denegado");
  // Raised in answer to the user's own close, it is not marked unasked, so its keys act at once.
  EXPECT_FALSE(dialogs.alerts.back().unasked) << "it answers the user's own closing: its keys act at once";
  dialogs.answerAlert(0);  // "Seguir editando"
  EXPECT_EQ(mayClose, false);
  view->prepareToClose([&](bool ok) { mayClose = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialogs.pendingAlertCount()) == (1u); })) << ::testing::PrintToString(dialogs.pendingAlertCount());
  dialogs.answerAlert(1);  // "Cerrar sin guardar"
  EXPECT_EQ(mayClose, true);
}

// No question about the file holds a window's end: a change on disk, asked about by the
// standing alert or found by the closing's own save, is merged as "Seguir editando" merges it
// and the merged study is saved. Only a save that fails asks, and only when someone asked for
// the end (a signal's end asks nothing); one alert stands at a time.
TEST_F(StudyViewTest, AnEndMergesAChangeOnDiskWhateverAlertStands) {
  // `askedAbout` raises the external-change alert before the end; `foundBySave` leaves the change
  // for the end's own save to find.
  enum class Change { askedAbout, foundBySave };
  struct Case {
    const char* name;
    Change change;
    bool saveFails;
    bool asks;  // prepareToClose (Ctrl+Q, a close request) or prepareToEnd (a signal)
  };
  const Case cases[] = {
      {"alert standing, Ctrl+Q", Change::askedAbout, false, true},
      {"alert standing, a signal", Change::askedAbout, false, false},
      {"a change the closing's save finds, Ctrl+Q", Change::foundBySave, false, true},
      {"a change the closing's save finds, a signal", Change::foundBySave, false, false},
      {"alert standing and a save that fails, Ctrl+Q", Change::askedAbout, true, true},
      {"alert standing and a save that fails, a signal", Change::askedAbout, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    document = std::make_shared<application::StudyDocument>(sample());
    env = std::make_shared<testing::FakeEnvironment>(sample());
    dialogs.alerts.clear();
    open();
    document->setObservation(number(70), "peso", domain::RecordID("1"), std::nullopt);
    env->rewrite(document->savedSnapshot().withSubjects(
        {application::testing::subject("1"),
         application::testing::subject("2", {{kernel::Text("peso"), number(81)}})}));
    if (c.change == Change::askedAbout) {
      view->lifecycle().pollOnce();
      ASSERT_EQ(dialogs.pendingAlertCount(), 1u);
    }
    if (c.saveFails) env->saveError = "Permiso denegado";

    std::optional<bool> answer;
    // Tracks the most alerts standing at once during the wait, to prove no two ever stood
    // together.
    std::size_t mostStanding = 0;
    if (c.asks) {
      view->prepareToClose([&](bool mayClose) { answer = mayClose; });
    } else {
      view->prepareToEnd([&](bool saved) { answer = saved; });
    }
    // Waits for the end to answer or for a single alert to stand, whichever comes first.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      mostStanding = std::max(mostStanding, dialogs.pendingAlertCount());
      return answer.has_value() || dialogs.pendingAlertCount() == 1u;
    })) << ::testing::PrintToString(dialogs.pendingAlertCount());
    EXPECT_LE(mostStanding, 1u);
    // Whatever the case, the end takes the external-change alert away rather than waiting on it.
    EXPECT_FALSE(view->lifecycle().showsExternalChangeAlert());

    if (!c.saveFails) {
      // A save that works ends without asking, and the saved study holds both the window's 70 and
      // the disk's 81.
      EXPECT_EQ(answer, true);
      EXPECT_EQ(dialogs.pendingAlertCount(), 0u);
      ASSERT_EQ(env->saved.size(), 1u);
      EXPECT_EQ(weight(env->saved.back(), 0), number(70)) << "the window's edit";
      EXPECT_EQ(weight(env->saved.back(), 1), number(81)) << "the other program's";
    } else if (c.asks) {
      // The external-change alert went; the failed save's question stands alone.
      ASSERT_EQ(dialogs.pendingAlertCount(), 1u);
      EXPECT_EQ(dialogs.alerts.back().title, "No se pudieron guardar los cambios");
      EXPECT_EQ(dialogs.alerts.back().message, "Permiso denegado");
      EXPECT_FALSE(answer.has_value());
      // Escape keeps editing, so the close is refused and the window keeps both sides merged.
      ASSERT_TRUE(dialogs.pressEscape());  // "Seguir editando"
      EXPECT_EQ(answer, false);
      EXPECT_EQ(weight(document->study(), 1), number(81)) << "the window holds both sides";
      EXPECT_EQ(weight(document->study(), 0), number(70));
    } else {
      // An end from a signal never asks: a failed save simply reports false.
      EXPECT_EQ(answer, false) << "not saved";
      EXPECT_EQ(dialogs.pendingAlertCount(), 0u) << "a signal's end asks nothing";
    }
    // No case may raise the conflict alert or the cannot-save alert, since the edits and the
    // disk's change touch different subjects.
    for (const AlertRequest& alert : dialogs.alerts) {
      EXPECT_NE(alert.title, "Cambios en conflicto");
      EXPECT_NE(alert.title, "No se podrán guardar los cambios");
    }
    env->saveError.reset();
    // Dismisses any alert left so the next case starts with none pending.
    while (dialogs.pressEscape()) {
    }
    view.reset();
  }
}

TEST_F(StudyViewTest, ClosingLetsTheFocusedFieldConfirmWhatItHoldsBeforeTheSave) {
  QLineEdit* field = openOnAFieldConfirmedOnLeaving();
  ASSERT_NE(field, nullptr);
  // The typed text stays in the field, unconfirmed, so the document is still clean.
  QTest::keyClicks(field, "64");
  ASSERT_FALSE(document->isDirty());
  std::optional<bool> mayClose;
  // Closing must take the focus out of the field first, so its `editingFinished` writes 64, and
  // only then save.
  view->prepareToClose([&](bool ok) { mayClose = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return mayClose.has_value(); }));
  EXPECT_EQ(mayClose, true);
  ASSERT_EQ(env->saved.size(), 1u);
  EXPECT_EQ(weight(env->saved.back(), 1), number(64));
}

TEST_F(StudyViewTest, SavingWhileAFieldHoldsWhatWasTypedConfirmsItAndLeavesTheKeyboardThere) {
  QLineEdit* field = openOnAFieldConfirmedOnLeaving();
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, "64");
  ASSERT_FALSE(document->isDirty());
  // The shortcut is sent to the field itself: the save confirms what it holds, yet the focus stays
  // in it afterwards.
  QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return env->saved.size() == 1; }));
  EXPECT_EQ(weight(env->saved.back(), 1), number(64));
  EXPECT_TRUE(field->hasFocus());
}

TEST_F(StudyViewTest, TerminalPanelIsRebuiltForEveryTabActionAndHidesWithItsLastTab) {
  struct Built {
    int revision;
    std::filesystem::path cwd;
    std::string studyName;
    std::function<void()> create;
    std::function<void(const std::string&)> close;
    std::function<void()> hide;
  };
  std::vector<Built> panels;
  std::vector<std::string> terminated;
  // The fake panel keeps each build's revision, paths and callbacks, so the test can act as the
  // panel's tabs would.
  ScreenFactories::shared().terminalPanel =
      [&](std::shared_ptr<terminal::SarvelTerminalWorkspace>, int revision, std::optional<std::filesystem::path>,
          std::string studyName, std::filesystem::path cwd, std::function<void()> create,
          std::function<void(const std::string&)>, std::function<void(const std::string&)> close,
          std::function<void()> hide, QWidget* parent) -> QWidget* {
    panels.push_back({revision, cwd, studyName, create, close, hide});
    return new QWidget(parent);
  };
  ScreenFactories::shared().terminateTerminalSession = [&](const std::string& id) { terminated.push_back(id); };
  open();
  QTest::mouseClick(view->showTerminalButton(), Qt::LeftButton);
  ASSERT_FALSE(panels.empty());
  // Showing the column with no tabs creates one, and the panel is built at revision 1.
  EXPECT_EQ(panels.back().revision, 1) << "showing the column ensured a first tab";
  // The terminal starts in the folder of the workbook passed to `open`.
  EXPECT_EQ(panels.back().cwd, "/estudios");
  EXPECT_EQ(panels.back().studyName, "Estudio");
  EXPECT_EQ(view->terminal().workspace().terminalTabs().size(), 1u);

  // Creating a tab through the latest panel's callback rebuilds the panel at the next revision, 2.
  panels.back().create();
  EXPECT_EQ(panels.back().revision, 2);
  EXPECT_EQ(view->terminal().workspace().terminalTabs().size(), 2u);
  panels.back().hide();
  EXPECT_FALSE(view->terminalColumn()->isVisible());
  EXPECT_EQ(view->terminal().workspace().terminalTabs().size(), 2u) << "hiding keeps the tabs";
  QTest::mouseClick(view->showTerminalButton(), Qt::LeftButton);
  EXPECT_TRUE(view->terminalColumn()->isVisible());

  // The tab list is copied first because each close removes a tab from the workspace's own list
  // while the loop runs.
  for (const auto& tab : std::vector(view->terminal().workspace().terminalTabs())) panels.back().close(tab.id);
  // Each closed tab ends its session through the factory, two in all.
  EXPECT_EQ(terminated.size(), 2u);
  EXPECT_FALSE(view->terminalColumn()->isVisible()) << "closing the last tab hides the column";
  EXPECT_TRUE(view->showTerminalButton()->isVisible());
}

TEST_F(StudyViewTest, DocumentWithoutAFile) {
  open(std::nullopt);
  // A window with no file cannot save: the edit leaves the save button disabled, and the status
  // says read-only.
  document->setObservation(number(70), "peso", domain::RecordID("1"), std::nullopt);
  EXPECT_FALSE(view->editor()->chrome()->saveButton()->isEnabled());
  EXPECT_EQ(view->editor()->chrome()->saveButton()->symbol(), "square.and.arrow.down.fill");
  EXPECT_EQ(status(), QString::fromUtf8("2 sujetos · 2 variables · 8 timepoints · solo lectura · git local: no disponible"));
  QTest::keyClick(view.get(), Qt::Key_S, Qt::ControlModifier);
  // Ctrl+S starts no save here, so autosave stays idle.
  EXPECT_EQ(view->autosave().status().kind(), application::AutosaveCoordinator::Status::Kind::idle);
  std::optional<bool> mayClose;
  // With nothing to save to, the close is granted at once, before any event loop turn.
  view->prepareToClose([&](bool ok) { mayClose = ok; });
  EXPECT_EQ(mayClose, true);
}

}  // namespace
}  // namespace sarvel::app
