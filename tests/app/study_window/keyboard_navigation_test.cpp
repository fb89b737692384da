// A researcher working by keyboard alone on the real screens of a study window: Tab leaves
// every table and list, a subject's screen starts on its timepoint bar and Tab walks its
// fields, and going back lands on the row of the subject just left. Keys go through QTest to
// whatever widget has the keyboard, as a user's would.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/data_entry/form_field_view.h"
#include "app/data_entry/patient_detail_view.h"
#include "app/data_entry/timepoint_form_view.h"
#include "app/platform/alert_key_guard.h"
#include "app/platform/unasked_alert_keys.h"
#include "app/platform/window_command_keys.h"
#include "app/study_window/editor_panel.h"
#include "app/study_window/ide_chrome_button.h"
#include "core/kernel/clock.h"
#include "tests/app/data_entry/data_entry_fixtures.h"
#include "tests/app/study_window/real_study_window.h"
#include "tests/app/support/appearance_probe.h"

namespace sarvel::app {
namespace {

using domain::RecordID;
using kernel::Text;

// A study window at 1280 x 800 over the data-entry study (subjects P001, P2, rb2, RB10 in the
// list's order).
class KeyboardTest : public testing::RealStudyWindow {
 protected:
  void SetUp() override {
    RealStudyWindow::SetUp();
    UnaskedAlertKeys::setClock(&guardClock);
    open(testing::formStudy());
  }
  void TearDown() override {
    UnaskedAlertKeys::setClock(nullptr);
    RealStudyWindow::TearDown();
  }
  // An alert that rose by itself takes keys once the keyboard has been quiet a moment.
  void keepQuiet() { guardClock.advance(AlertKeyGuard::kQuiet); }
  kernel::ManualClock guardClock;

  static QWidget* focused() { return QApplication::focusWidget(); }
  // A key pressed and released where the keyboard is (an open menu has it), and the event
  // loop's turn that follows it.
  static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* popup = QApplication::activePopupWidget();
    QWidget* target = popup && popup->focusWidget() ? popup->focusWidget() : popup ? popup : focused();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
    settle();
  }
  QTableView* subjectTable() const { return find<QTableView>("subjectTable"); }
  // The document window's commands, as its menu holds them: Deshacer and Rehacer step the
  // document; Salir and Cerrar count.
  void addWindowCommands() {
    WindowCommandKeys::install();  // as the document window does
    const auto add = [this](const QKeySequence& keys, std::function<void()> run) {
      auto* action = new QAction(view.get());
      action->setShortcut(keys);
      QObject::connect(action, &QAction::triggered, view.get(), std::move(run));
      view->addAction(action);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { document->undo(); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { document->redo(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { ++quits; });
    add(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { ++closes; });
  }
  int quits = 0;
  int closes = 0;
  PatientDetailView* detail() const { return qobject_cast<PatientDetailView*>(view->editor()->stackedDetail()); }

  // From the list, with the keyboard: to row `row`, then Return.
  void openWithKeys(int row) {
    QTableView* table = subjectTable();
    table->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }));
    press(Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < row; ++i) press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_NE(detail(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail()->isVisible(); }));
  }
};

// A readable name for a stop of the Tab order.
std::string stopName(QWidget* w) {
  if (!w) return "(none)";
  QString name = w->objectName();
  for (QWidget* p = w->parentWidget(); p && name.isEmpty(); p = p->parentWidget()) name = p->objectName();
  return std::string(w->metaObject()->className()) + " " + name.toStdString();
}

TEST_F(KeyboardTest, TabAndShiftTabLeaveEveryTableAndListWhileTheArrowsMoveWithinIt) {
  document->upsertCatalog(domain::Catalog{Text("PAIS"), {Text("España"), Text("Francia")}});
  struct Case {
    SidebarSelection screen;
    const char* view;
  };
  const Case cases[] = {
      {SidebarSelection::patients(), "subjectTable"},
      {SidebarSelection::of(SidebarSelection::Kind::dictionary), "dictionaryTable"},
      {SidebarSelection::of(SidebarSelection::Kind::catalogs), "catalogList"},
      {SidebarSelection::patients(), "sidebarList"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    view->session().setSelection(c.screen);
    settle();
    auto* items = find<QAbstractItemView>(c.view);
    ASSERT_NE(items, nullptr);
    items->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return items->hasFocus(); }));
    const QModelIndex before = items->currentIndex();
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), items) << "the arrows stay within";
    EXPECT_NE(items->currentIndex(), before);
    press(Qt::Key_Tab);
    EXPECT_NE(focused(), items) << "Tab reached " << stopName(focused());
    EXPECT_FALSE(items->isAncestorOf(focused()));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), items) << "Shift+Tab came back to " << stopName(focused());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(focused(), items) << "Shift+Tab reached " << stopName(focused());
  }
}

TEST_F(KeyboardTest, AWindowOpensWithTheKeyboardInTheSubjectTable) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == subjectTable(); })) << "opened on " << stopName(focused());
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  ASSERT_NE(detail(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return detail()->isVisible(); }));
}

TEST_F(KeyboardTest, AFreshSubjectStartsOnTheTimepointBarAndTabWalksItsFields) {
  // A stored date shows its clear button, which the keyboard does not need (Delete clears).
  document->setObservation(domain::ObservationValue::text("2024-03-05"), Text("fecha"), RecordID(Text("P001")),
                           domain::Timepoint::basal);
  openWithKeys(0);
  TimepointFormView* form = detail()->form();
  ASSERT_NE(form, nullptr);
  auto* basal = find<QToolButton>("segment_BASAL");
  EXPECT_EQ(focused(), basal) << "opened on " << stopName(focused());
  // Tab from the bar goes through the fields in the form's order, then out of the screen and
  // round through the window's controls back to the bar; the bar is one stop, a date is one
  // stop, and nothing that is not a control (the form's scrolling area, a section) is one.
  std::vector<QWidget*> stops;
  for (int i = 0; i < 40; ++i) {
    press(Qt::Key_Tab);
    if (focused() == basal) break;
    stops.push_back(focused());
  }
  ASSERT_EQ(focused(), basal) << "Tab never came back to the bar";
  std::vector<std::string> names;
  for (QWidget* stop : stops) names.push_back(stopName(stop));
  auto editorOf = [&](const char* variable) { return form->row(Text(variable))->editor(); };
  const std::vector<QWidget*> fields{editorOf("peso"),
                                     editorOf("sexo"),
                                     editorOf("fecha")->findChild<QLineEdit*>(QStringLiteral("dateText")),
                                     editorOf("nota"),
                                     editorOf("extra")};
  ASSERT_GE(stops.size(), fields.size()) << ::testing::PrintToString(names);
  EXPECT_EQ(std::vector<QWidget*>(stops.begin(), stops.begin() + static_cast<long>(fields.size())), fields)
      << ::testing::PrintToString(names);
  const std::vector<QWidget*> window{find<QWidget>("sidebarList"), find<QWidget>("recordSearchField"),
                                     find<QWidget>("showTerminalButton"), find<QWidget>("back"),
                                     find<QWidget>("export"), find<QWidget>("save")};
  EXPECT_EQ(std::vector<QWidget*>(stops.begin() + static_cast<long>(fields.size()), stops.end()), window)
      << ::testing::PrintToString(names);
  for (QWidget* stop : stops) EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr) << stopName(stop);

  // Shift+Tab from the first field goes back to the bar; the arrows pick another timepoint
  // and stay on the bar, whose next Tab goes to that timepoint's first field.
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), editorOf("peso"));
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), basal);
  press(Qt::Key_Right);
  EXPECT_EQ(detail()->selectedTimepoint(), domain::Timepoint::reev3_4m);
  EXPECT_EQ(focused(), find<QToolButton>("segment_REEV3_4M"));
  press(Qt::Key_Tab);
  ASSERT_NE(detail()->form()->row(Text("fecha")), nullptr);
  EXPECT_EQ(focused(), detail()->form()->row(Text("fecha"))->editor()->findChild<QLineEdit*>(QStringLiteral("dateText")))
      << stopName(focused());
}

TEST_F(KeyboardTest, GoingBackLandsInTheTableOnTheRowOfTheSubjectJustLeft) {
  struct Way {
    const char* name;
    std::function<void()> goBack;
  };
  const Way ways[] = {
      {"‹ Sujetos", [this] { QTest::mouseClick(find<QToolButton>("back"), Qt::LeftButton); }},
      {"Alt+Left", [] { press(Qt::Key_Left, Qt::AltModifier); }},
      {"Escape", [] { press(Qt::Key_Escape); }},
      {"Escape in a number field", [] {
         press(Qt::Key_Tab);  // the weight's field
         QTest::keyClicks(focused(), QStringLiteral("70"));
         press(Qt::Key_Escape);
       }},
      {"Escape in a free-text field", [this] {
         detail()->form()->row(Text("nota"))->editor()->setFocus();
         QTest::keyClicks(focused(), QStringLiteral("sin cambios"));
         press(Qt::Key_Escape);
       }},
      {"Alt+Left in a number field", [] {
         press(Qt::Key_Tab);
         press(Qt::Key_Left, Qt::AltModifier);
       }},
  };
  int row = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    row = (row + 1) % 4;
    openWithKeys(row);
    const RecordID opened = view->session().navigationPath().back();
    way.goBack();
    EXPECT_TRUE(view->session().navigationPath().empty());
    QTableView* table = subjectTable();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->isVisible(); }));
    EXPECT_EQ(focused(), table) << stopName(focused());
    EXPECT_EQ(table->currentIndex().row(), row);
    EXPECT_EQ(table->model()->index(row, 0).data().toString().toStdString(), opened.rawValue.str());
    EXPECT_TRUE(table->selectionModel()->isRowSelected(row, {}));
    // Return opens the same subject again; Down and Return the next one.
    press(Qt::Key_Return);
    ASSERT_FALSE(view->session().navigationPath().empty());
    EXPECT_EQ(view->session().navigationPath().back(), opened);
    press(Qt::Key_Escape);
  }

  // A day typed and not yet confirmed takes the first Escape, which drops it; the next goes
  // back. Alt+Left goes back at once and keeps the typed day.
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "Alt+Left");
    openWithKeys(1);
    auto* day = detail()->form()->row(Text("fecha"))->editor()->findChild<QLineEdit*>(QStringLiteral("dateText"));
    ASSERT_NE(day, nullptr);
    day->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return day->hasFocus(); }));
    QTest::keyClicks(day, QStringLiteral("2024-05-06"));
    const RecordID opened = view->session().navigationPath().back();
    if (escape) {
      press(Qt::Key_Escape);
      ASSERT_FALSE(view->session().navigationPath().empty()) << "the typed day took the Escape";
      EXPECT_EQ(day->text(), QString());
      press(Qt::Key_Escape);
    } else {
      press(Qt::Key_Left, Qt::AltModifier);
    }
    EXPECT_TRUE(view->session().navigationPath().empty());
    const domain::ObservationValue* stored =
        document->study().subjects()[*document->study().subjects().indexOf(opened)].observation(Text("fecha"),
                                                                                                domain::Timepoint::basal);
    EXPECT_EQ(stored != nullptr && !stored->isEmpty(), !escape);
  }

  // An open menu takes the first Escape or Alt+Left, which only close it; the next goes back.
  for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ALT, Qt::Key_Left)}) {
    SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
    openWithKeys(2);
    auto* sexo = qobject_cast<QComboBox*>(detail()->form()->row(Text("sexo"))->editor());
    ASSERT_NE(sexo, nullptr);
    sexo->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sexo->hasFocus(); }));
    press(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sexo->view()->isVisible(); }));
    press(keys.key(), keys.keyboardModifiers());
    ASSERT_FALSE(view->session().navigationPath().empty()) << "the key only closed the menu";
    EXPECT_FALSE(sexo->view()->isVisible());
    press(keys.key(), keys.keyboardModifiers());
    EXPECT_TRUE(view->session().navigationPath().empty());
    EXPECT_EQ(subjectTable()->currentIndex().row(), 2);
  }
}

// Down in the record search goes on into the subjects it found, on the first of them (or the
// row the keyboard was on), and Return there opens it; with a subject's screen on top there is
// no list to go to, and the search keeps the keyboard.
TEST_F(KeyboardTest, DownFromTheSearchGoesIntoTheListWhereReturnOpensTheSubject) {
  auto* search = find<QLineEdit>("recordSearchField");
  ASSERT_NE(search, nullptr);
  for (const char* typed : {"rb", ""}) {
    SCOPED_TRACE(typed);
    search->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasFocus(); }));
    search->clear();
    QTest::keyClicks(search, QString::fromLatin1(typed));
    settle();
    QTableView* table = subjectTable();
    const QString first = table->model()->index(0, 0).data().toString();
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), table) << stopName(focused());
    EXPECT_TRUE(table->selectionModel()->isRowSelected(0, {}));
    press(Qt::Key_Return);
    ASSERT_FALSE(view->session().navigationPath().empty()) << "Return opened nothing";
    EXPECT_EQ(QString::fromStdString(view->session().navigationPath().back().rawValue.str()), first);

    search->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasFocus(); }));
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), search) << stopName(focused());
    view->session().goBack();
    settle();
  }
}

// Every alert and panel over the window takes the keyboard while it stands; once it is
// answered the keyboard is back in the field it was in, whichever key or button answered it.
// The next Alt+Left then goes back to the list, as it would have before the alert.
TEST_F(KeyboardTest, AnAnsweredAlertOrPanelGivesTheKeyboardBackToTheFieldItWasIn) {
  DialogService::setCurrent(nullptr);  // the real alerts and panels
  // Brings up a dialog over the window while the weight's field has the keyboard.
  const auto externalChange = [this] {
    env->rewrite(document->savedSnapshot());
    view->lifecycle().pollOnce();
  };
  const auto failedClose = [this] {
    env->saveError = "Permiso denegado";
    view->prepareToClose([](bool) {});
  };
  const auto exportPanel = [] { press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier); };
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::function<void(QDialog*)> answer;
  };
  const auto key = [](Qt::Key k) { return [k](QDialog* dialog) { QTest::keyClick(dialog, k); }; };
  const auto button = [](const char* text) {
    return [text](QDialog* dialog) {
      for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(text)) return QTest::mouseClick(b, Qt::LeftButton);
      FAIL() << "no button " << text;
    };
  };
  const Case cases[] = {
      {"the external change, Escape", externalChange, key(Qt::Key_Escape)},
      {"the external change, Return", externalChange, key(Qt::Key_Return)},
      {"the external change, Recargar desde disco", externalChange, button("Recargar desde disco")},
      {"the failed close, Escape", failedClose, key(Qt::Key_Escape)},
      {"the export panel, Escape", exportPanel, key(Qt::Key_Escape)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env->saveError.reset();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    openWithKeys(0);
    QWidget* weight = detail()->form()->row(Text("peso"))->editor();
    weight->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == weight; }));
    QTest::keyClicks(weight, QStringLiteral("7"));
    c.raise();
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      for (QDialog* d : view->findChildren<QDialog*>())
        if (d->isVisible() && QApplication::activeWindow() == d) dialog = d;
      return dialog != nullptr;
    })) << "no dialog came up";
    keepQuiet();
    c.answer(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == weight; })) << "the keyboard is in " << stopName(focused());
    press(Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(view->session().navigationPath().empty());
    EXPECT_EQ(focused(), subjectTable()) << stopName(focused());
  }
}

// An alert whose question goes away by itself while the user works in another window leaves
// the keyboard in that window: its own window does not come forward to take it.
TEST_F(KeyboardTest, AnAlertClosingByItselfLeavesTheKeyboardInTheWindowTheUserIsIn) {
  DialogService::setCurrent(nullptr);
  env->rewrite(std::nullopt);  // replaced by something that does not read
  view->lifecycle().pollOnce();
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    alert = view->findChild<QMessageBox*>();
    return alert && alert->isVisible();
  }));
  settle();  // the alert has come up, and then the user goes to another window
  QLineEdit elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  elsewhere.setFocus();
  env->rewrite(document->study());  // the workbook came back: the alert closes
  ASSERT_TRUE(QTest::qWaitFor([&] {
    view->lifecycle().pollOnce();
    return !view->lifecycle().showsExternalChangeAlert();
  }));
  settle();
  EXPECT_EQ(QApplication::activeWindow(), &elsewhere);
  EXPECT_EQ(focused(), &elsewhere);
}

// An alert that comes up while an editor stands over the window stands over the editor: it
// takes the keyboard, and once answered gives it back to the editor, where typing goes on.
TEST_F(KeyboardTest, AnAlertOverAnEditorTakesTheKeyboardAndGivesItBackToTheEditor) {
  DialogService::setCurrent(nullptr);
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  QDialog* editor = new QDialog(view.get());
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->setWindowModality(Qt::WindowModal);
  auto* name = new QLineEdit(editor);
  editor->open();
  editor->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
  name->setFocus();
  QTest::keyClicks(name, QStringLiteral("nue"));

  env->rewrite(std::nullopt);  // replaced by something that does not read
  view->lifecycle().pollOnce();
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    alert = view->findChild<QMessageBox*>();
    return alert && alert->isVisible() && QApplication::activeWindow() == alert;
  })) << "the keyboard is in " << stopName(QApplication::focusWidget());
  EXPECT_EQ(alert->parentWidget(), editor);
  keepQuiet();
  QTest::keyClick(alert, Qt::Key_Escape);  // "Seguir editando"
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->findChild<QMessageBox*>() == nullptr || !alert->isVisible(); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == editor; }));
  EXPECT_EQ(QApplication::focusWidget(), name);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("va"));
  EXPECT_EQ(name->text(), QStringLiteral("nueva"));
  editor->reject();
  env->rewrite(document->study());
}

// A click on the blank part of a form takes the keyboard out of the field (a day typed there
// is confirmed) and leaves it in the form: Tab goes on to the fields, Escape and Alt+Left go
// back to the list.
TEST_F(KeyboardTest, AClickOnTheBlankPartOfAFormLeavesTheKeyboardInTheForm) {
  for (const QKeyCombination keys :
       {QKeyCombination(Qt::ALT, Qt::Key_Left), QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::Key_Tab)}) {
    SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
    openWithKeys(1);
    TimepointFormView* form = detail()->form();
    QLineEdit* day = form->row(Text("fecha"))->editor()->findChild<QLineEdit*>(QStringLiteral("dateText"));
    ASSERT_NE(day, nullptr);
    day->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return day->hasFocus(); }));
    QTest::keyClicks(day, QStringLiteral("2020-1"));
    QWidget* blank = form->viewport()->childAt(QPoint(6, 6));
    ASSERT_NE(blank, nullptr);
    ASSERT_EQ(blank->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(blank, Qt::LeftButton, {}, blank->mapFrom(form->viewport(), QPoint(6, 6)));
    EXPECT_FALSE(day->hasFocus());
    EXPECT_FALSE(form->row(Text("fecha"))->warningText().isEmpty()) << "the day was confirmed";
    ASSERT_NE(focused(), nullptr);
    EXPECT_TRUE(form == focused() || form->isAncestorOf(focused())) << stopName(focused());
    press(keys.key(), keys.keyboardModifiers());
    if (keys.key() == Qt::Key_Tab) {
      EXPECT_EQ(focused(), form->row(Text("peso"))->editor()) << stopName(focused());
      press(Qt::Key_Escape);
    }
    EXPECT_TRUE(view->session().navigationPath().empty());
    EXPECT_EQ(focused(), subjectTable()) << stopName(focused());
  }
}

// The page keys, Home and End move the form wherever the keyboard is on a subject's screen: on
// the timepoint bar the screen opens on, and there still after a click on the blank part of the
// form. They move nothing else: the keyboard stays where it was.
TEST_F(KeyboardTest, ThePageKeysScrollTheFormFromTheTimepointBar) {
  view->resize(1280, 300);  // short enough that the form scrolls
  for (const bool blankClick : {false, true}) {
    SCOPED_TRACE(blankClick ? "after a click on the blank part of the form" : "as the screen opens");
    openWithKeys(1);
    TimepointFormView* form = detail()->form();
    QScrollBar* scroll = form->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    ASSERT_EQ(scroll->value(), 0);
    QWidget* keyboard = focused();
    ASSERT_NE(keyboard, nullptr);
    ASSERT_FALSE(form->isAncestorOf(keyboard)) << stopName(keyboard);
    if (blankClick) {
      QWidget* blank = form->viewport()->childAt(QPoint(6, 6));
      ASSERT_NE(blank, nullptr);
      QTest::mouseClick(blank, Qt::LeftButton, {}, blank->mapFrom(form->viewport(), QPoint(6, 6)));
      settle();
    }
    press(Qt::Key_PageDown);
    const int down = scroll->value();
    EXPECT_GT(down, 0);
    press(Qt::Key_PageUp);
    EXPECT_LT(scroll->value(), down);
    press(Qt::Key_End);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    press(Qt::Key_Home);
    EXPECT_EQ(scroll->value(), 0);
    EXPECT_EQ(focused(), keyboard) << stopName(focused());
    press(Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(view->session().navigationPath().empty());
  }
}

// An undo or redo that changes a value the screen does not show brings a subject's screen to
// it: the subject, the timepoint, and the keyboard in the field it changed (the next key typed
// goes there). On the same form the keyboard stays where it is; with no subject on screen the
// status line says where the step acted.
TEST_F(KeyboardTest, AnUndoOrRedoActingOffScreenShowsWhereItActed) {
  addWindowCommands();
  const RecordID p001(Text("P001"));
  const RecordID rb10(Text("RB10"));
  using domain::ObservationValue;
  struct Case {
    const char* name;
    std::function<void()> edit;  // made earlier, elsewhere
    Qt::KeyboardModifiers step;  // Ctrl (undo) or Ctrl+Shift (redo, after an undo)
    RecordID subject;            // where the step acted
    domain::Timepoint timepoint;
    const char* variable;
    std::optional<domain::Timepoint> stored;  // where that variable's value lives
    ObservationValue afterTyping;             // the value once "7" is typed at the end of the field
  };
  const Case cases[] = {
      {"an undo on another timepoint of the subject shown",
       [&] { document->setObservation(ObservationValue::text("88"), Text("nota"), p001, domain::Timepoint::m6); },
       Qt::ControlModifier, p001, domain::Timepoint::m6, "nota", domain::Timepoint::m6, ObservationValue::text("7")},
      {"an undo on another subject",
       [&] { document->setObservation(ObservationValue::numeric(88), Text("peso"), rb10, std::nullopt); },
       Qt::ControlModifier, rb10, domain::Timepoint::basal, "peso", std::nullopt, ObservationValue::numeric(7)},
      {"a redo on another subject",
       [&] {
         document->setObservation(ObservationValue::numeric(88), Text("peso"), rb10, std::nullopt);
         document->undo();
       },
       Qt::ControlModifier | Qt::ShiftModifier, rb10, domain::Timepoint::basal, "peso", std::nullopt,
       ObservationValue::numeric(887)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    document->replace(document->study());
    c.edit();
    openWithKeys(0);  // P001, at its baseline
    ASSERT_EQ(detail()->selectedTimepoint(), domain::Timepoint::basal);
    press(Qt::Key_Z, c.step);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return detail() && view->session().navigationPath().back() == c.subject && detail()->selectedTimepoint() == c.timepoint;
    })) << "the screen stayed on " << view->session().navigationPath().back().rawValue.str();
    FormFieldView* row = detail()->form()->row(Text(c.variable));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == row->keyboardStop(); })) << "the keyboard is in " << stopName(focused());
    // The next keys go into that field.
    press(Qt::Key_End);
    QTest::keyClicks(focused(), QStringLiteral("7"));
    EXPECT_EQ(document->observation(Text(c.variable), c.subject, c.stored), c.afterTyping);
    view->session().goBack();
    settle();
  }

// On the same form: the screen stays, and so does the keyboard.
  document->replace(document->study());
  openWithKeys(0);
  press(Qt::Key_Tab);
  QWidget* peso = detail()->form()->row(Text("peso"))->keyboardStop();
  ASSERT_EQ(focused(), peso);
  QTest::keyClicks(peso, QStringLiteral("6"));
  detail()->form()->row(Text("nota"))->keyboardStop()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return focused() != peso; }));
  QWidget* nota = focused();
  press(Qt::Key_Z, Qt::ControlModifier);
  settle();
  EXPECT_EQ(document->observation(Text("peso"), p001, std::nullopt), ObservationValue::empty());
  EXPECT_EQ(detail()->selectedTimepoint(), domain::Timepoint::basal);
  EXPECT_EQ(focused(), nota) << stopName(focused());
  press(Qt::Key_Escape);
  ASSERT_TRUE(view->session().navigationPath().empty());

  // From the list: the status line says where.
  document->setObservation(domain::ObservationValue::text("88"), Text("nota"), rb10, domain::Timepoint::m6);
  QTableView* table = subjectTable();
  table->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }));
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(view->session().navigationPath().empty());
  EXPECT_TRUE(view->editor()->statusBar()->text().startsWith(QStringLiteral("Deshecho: nota de RB10 en 6 meses \u00B7 ")))
      << view->editor()->statusBar()->text().toStdString();
  press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(view->editor()->statusBar()->text().startsWith(QStringLiteral("Rehecho: nota de RB10 en 6 meses")));
  // The next change of the screen takes the note away.
  view->session().setSelection(SidebarSelection::of(SidebarSelection::Kind::dictionary));
  settle();
  EXPECT_FALSE(view->editor()->statusBar()->text().contains(QStringLiteral("Rehecho")));
}

// Two alerts of two causes over the window: when the top one is answered, the one beneath takes
// the keyboard (its keys answer it), and once that goes too the keyboard is back in the field.
TEST_F(KeyboardTest, WhenOneOfTwoAlertsIsAnsweredTheOtherTakesTheKeyboard) {
  DialogService::setCurrent(nullptr);
  openWithKeys(0);
  QWidget* weight = detail()->form()->row(Text("peso"))->keyboardStop();
  weight->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == weight; }));
  std::vector<int> answers;
  const auto raise = [&](const char* title) {
    DialogService::current().alert(view.get(),
                                   AlertRequest(QString::fromUtf8(title), QStringLiteral("…"),
                                                {{QStringLiteral("Aceptar"), AlertButton::Role::accept}}),
                                   [&answers](int answer) { answers.push_back(answer); });
  };
  raise("Primera");
  ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QMessageBox*>(QApplication::activeWindow()); }));
  auto* first = qobject_cast<QMessageBox*>(QApplication::activeWindow());
  raise("Segunda");
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return QApplication::activeWindow() != first && qobject_cast<QMessageBox*>(QApplication::activeWindow());
  }));
  press(Qt::Key_Return);  // answers the top one
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == first; }))
      << "the keyboard is in " << stopName(focused());
  press(Qt::Key_Return);  // the one beneath hears it
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == weight; })) << "the keyboard is in " << stopName(focused());
  QTest::keyClicks(focused(), QStringLiteral("5"));
  EXPECT_EQ(document->observation(Text("peso"), RecordID(Text("P001")), std::nullopt), domain::ObservationValue::numeric(5));
}

// Ctrl+Q and Ctrl+W reach the window's Salir and Cerrar from every popup and dialog over it: an
// open choice list or calendar closes first; a sheet, an alert or a panel stays for the
// window's answer. Nothing is stored by the keys.
TEST_F(KeyboardTest, CtrlQAndCtrlWReachTheWindowFromEveryPopupAndDialogOverIt) {
  DialogService::setCurrent(nullptr);  // the real alerts and panels
  addWindowCommands();
  const auto onScreen = [this](SidebarSelection::Kind kind) {
    view->session().setSelection(SidebarSelection::of(kind));
    settle();
  };
  const auto click = [this](const char* button) {
    auto* b = view->editor()->currentScreen()->findChild<QAbstractButton*>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  };
  struct Place {
    const char* name;
    std::function<void()> goThere;
    std::function<void()> open;  // the popup or dialog, once there
  };
  const auto field = [this](const char* variable) {
    return [this, variable] {
      detail()->form()->row(Text(variable))->keyboardStop()->setFocus();
      press(Qt::Key_Down, Qt::AltModifier);
    };
  };
  const Place places[] = {
      {"an open choice list", [this] { openWithKeys(0); }, field("sexo")},
      {"an open calendar", [this] { openWithKeys(0); }, field("fecha")},
      {"the variable editor", [&] { onScreen(SidebarSelection::Kind::dictionary); }, [&] { click("addButton"); }},
      {"the catalog editor", [&] { onScreen(SidebarSelection::Kind::catalogs); }, [&] { click("addButton"); }},
      {"an alert", [] {},
       [this] {
         env->rewrite(std::nullopt);  // replaced by something that does not read
         view->lifecycle().pollOnce();
       }},
      {"the export panel", [] {}, [] { press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier); }},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const domain::Study before = document->study();
    place.goThere();
    place.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() || QApplication::activeWindow() != view.get(); }))
        << "nothing opened over the window";
    QPointer<QWidget> over = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeWindow();
    const bool popup = over->windowType() == Qt::Popup;
    keepQuiet();
    for (const Qt::Key key : {Qt::Key_Q, Qt::Key_W}) {
      SCOPED_TRACE(QKeySequence(Qt::CTRL | key).toString().toStdString());
      const int quitsBefore = quits;
      const int closesBefore = closes;
      press(key, Qt::ControlModifier);
      EXPECT_TRUE(QTest::qWaitFor([&] { return quits + closes == quitsBefore + closesBefore + 1; })) << "it reached nothing";
      EXPECT_EQ(key == Qt::Key_Q ? quits - quitsBefore : closes - closesBefore, 1);
      EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a popup closes first";
      if (!popup) {
        EXPECT_TRUE(over && over->isVisible()) << "the dialog stays for the window's answer";
      }
      if (popup && key == Qt::Key_Q) {
        place.open();  // again, for Ctrl+W
        ASSERT_NE(QApplication::activePopupWidget(), nullptr);
      }
    }
    EXPECT_TRUE(document->study() == before);
    // Put away for the next place.
    if (over && over->isVisible()) QTest::keyClick(over->focusWidget() ? over->focusWidget() : over.data(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !over || !over->isVisible(); }));
    if (!view->session().navigationPath().empty()) view->session().goBack();
    view->session().setSelection(SidebarSelection::patients());
    settle();
  }
}

// The sidebar is a navigation: the row the keyboard moves to (arrows, Home, End, a row's first
// letters) is picked as it is reached, a subject on top of the editor going with it; headers
// and counts are passed by. Each step starts where the previous one left the keyboard.
TEST_F(KeyboardTest, TheSidebarPicksTheRowTheKeyboardMovesTo) {
  using K = SidebarSelection::Kind;
  const auto domain = [](const char* name) { return SidebarSelection::patients(Text(name)); };
  struct Step {
    Qt::Key key;        // pressed, or else
    const char* typed;  // the letters typed
    SidebarSelection picked;
    const char* row;     // the row the keyboard is then on
    const char* screen;  // the screen then shown
  };
  const Step steps[] = {
      {Qt::Key_Down, "", SidebarSelection::of(K::dictionary), "Diccionario", "dictionaryView"},
      {Qt::Key_Down, "", SidebarSelection::of(K::catalogs), "Catálogos", "catalogsView"},
      {Qt::Key_Down, "", SidebarSelection::of(K::stats), "Estadísticas", "statsView"},
      {Qt::Key_Down, "", SidebarSelection::of(K::stats), "Estadísticas", "statsView"},  // the counts are no rows
      {Qt::Key_End, "", SidebarSelection::of(K::stats), "Estadísticas", "statsView"},
      {Qt::Key_Up, "", SidebarSelection::of(K::catalogs), "Catálogos", "catalogsView"},
      {Qt::Key_Home, "", SidebarSelection::patients(), "Pacientes", "subjectList"},  // over the VISTA header
      {Qt::Key_End, "", domain("Seguimiento"), "Seguimiento", "subjectList"},
      {Qt::Key_Up, "", domain("Demografía"), "Demografía", "subjectList"},
      {Qt::Key_PageUp, "", SidebarSelection::patients(), "Pacientes", "subjectList"},
      {Qt::Key_unknown, "An", domain("Antropometría"), "Antropometría", "subjectList"},
      {Qt::Key_Up, "", domain("Identificación"), "Identificación", "subjectList"},
      {Qt::Key_Up, "", SidebarSelection::patients(), "Todos", "subjectList"},
      {Qt::Key_Up, "", SidebarSelection::of(K::stats), "Estadísticas", "statsView"},  // over the DOMINIOS header
      {Qt::Key_unknown, "Di", SidebarSelection::of(K::dictionary), "Diccionario", "dictionaryView"},
  };
  auto* list = find<QListWidget>("sidebarList");
  ASSERT_NE(list, nullptr);
  openWithKeys(1);  // a subject on top: the first pick takes it off
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == list; }));
  EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Pacientes")) << "focus coming in picks nothing";
  EXPECT_FALSE(view->session().navigationPath().empty());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key == Qt::Key_unknown ? std::string(step.typed) : QKeySequence(step.key).toString().toStdString());
    if (step.key == Qt::Key_unknown) {
      QTest::qWait(QApplication::keyboardInputInterval() + 50);  // a new search, not more of the last
      QTest::keyClicks(list, QString::fromUtf8(step.typed));
      settle();
    } else {
      press(step.key);
    }
    EXPECT_EQ(view->session().selection(), step.picked);
    EXPECT_TRUE(view->session().navigationPath().empty());
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(), QString::fromUtf8(step.row));
    EXPECT_EQ(view->editor()->currentScreen()->objectName(), QString::fromUtf8(step.screen));
    EXPECT_EQ(focused(), list) << stopName(focused());
  }
}

// The keyboard's row is the selection, both ways: a screen picked elsewhere moves it, and with
// no row to stand for the selection (a domain filter whose domain is gone) Return or Space
// picks the row it stands on. Focus coming in picks nothing.
TEST_F(KeyboardTest, TheSidebarsKeyboardRowFollowsTheSelectionMadeElsewhere) {
  auto* list = find<QListWidget>("sidebarList");
  ASSERT_NE(list, nullptr);
  const auto current = [&] { return list->currentItem() ? list->currentItem()->text() : QString(); };
  view->session().setSelection(SidebarSelection::patients(Text("Demografía")));
  settle();
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == list; }));
  EXPECT_EQ(current(), QStringLiteral("Demografía"));
  EXPECT_EQ(view->session().selection(), SidebarSelection::patients(Text("Demografía")));
  view->session().setSelection(SidebarSelection::of(SidebarSelection::Kind::catalogs));
  settle();
  EXPECT_EQ(current(), QStringLiteral("Catálogos"));
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    view->session().setSelection(SidebarSelection::patients(Text("Imagen")));  // no such domain
    settle();
    EXPECT_EQ(current(), QStringLiteral("Catálogos")) << "no row stands for the filter: the keyboard stays";
    press(key);
    EXPECT_EQ(view->session().selection(), SidebarSelection::of(SidebarSelection::Kind::catalogs));
  }
}

// F4 is the terminal's key: from anywhere in the window it shows the terminal column and takes
// the keyboard there (with no terminal to type in, to the column's one control), and from there
// takes it back to where it was; when that place is gone, to the screen shown. The show button
// is a stop of the Tab order and says the key.
TEST_F(KeyboardTest, F4TakesTheKeyboardToTheTerminalAndBackToWhereItWas) {
  struct Case {
    const char* name;
    std::function<QWidget*()> goThere;  // puts the keyboard somewhere and says where
    std::function<void()> meanwhile;    // done while the keyboard is in the terminal
    bool placeGone;                     // the keyboard then comes back to the subject list
  };
  const auto field = [this]() -> QWidget* {
    openWithKeys(0);
    return detail()->form()->row(Text("peso"))->keyboardStop();
  };
  const auto named = [this](const char* name) { return [this, name] { return find<QWidget>(name); }; };
  const Case cases[] = {
      {"a subject's field", field, [] {}, false},
      {"the sidebar", named("sidebarList"), [] {}, false},
      {"the record search", named("recordSearchField"), [] {}, false},
      {"the subject table", named("subjectTable"), [] {}, false},
      {"a field whose screen went", field, [this] { view->session().popSubject(); }, true},
  };
  ASSERT_EQ(view->showTerminalButton()->toolTip(), QStringLiteral("Mostrar terminal (F4)"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* before = c.goThere();
    ASSERT_NE(before, nullptr);
    before->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == before; }));
    press(Qt::Key_F4);
    ASSERT_TRUE(view->panels().isTerminalVisible());
    ASSERT_NE(focused(), nullptr);
    EXPECT_TRUE(view->terminalColumn()->isAncestorOf(focused())) << "the keyboard is in " << stopName(focused());
    c.meanwhile();
    settle();
    press(Qt::Key_F4);
    EXPECT_TRUE(view->panels().isTerminalVisible()) << "the terminal stays on screen";
    QWidget* landed = focused();
    EXPECT_EQ(landed, c.placeGone ? static_cast<QWidget*>(subjectTable()) : before)
        << "the keyboard is in " << stopName(landed);
    // Once more from there: in, and out again.
    press(Qt::Key_F4);
    EXPECT_TRUE(view->terminalColumn()->isAncestorOf(focused())) << stopName(focused());
    press(Qt::Key_F4);
    EXPECT_EQ(focused(), landed) << stopName(focused());
    view->toggleTerminal();  // hidden again for the next case
    if (!view->session().navigationPath().empty()) view->session().goBack();
    settle();
  }

  // The show button: Tab reaches it, ringed; Space shows the terminal and the keyboard goes in
  // (to its hide button, with no terminal in the column); hiding the terminal from there brings
  // the keyboard back to the show button.
  QWidget* search = find<QWidget>("recordSearchField");
  search->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == search; }));
  ASSERT_TRUE(testing::tabTo(view.get(), view->showTerminalButton()));
  EXPECT_GT(testing::accentPixels(view->showTerminalButton()), 24) << "no ring on the show button";
  press(Qt::Key_Space);
  ASSERT_TRUE(view->panels().isTerminalVisible());
  ASSERT_TRUE(view->terminalColumn()->isAncestorOf(focused())) << stopName(focused());
  press(Qt::Key_Space);  // "Ocultar terminal"
  EXPECT_FALSE(view->panels().isTerminalVisible());
  EXPECT_EQ(focused(), view->showTerminalButton()) << stopName(focused());
}

// Return on a dictionary variable or a catalog opens its editor; once "Guardar" stores it, the
// keyboard is back on its row in the table or list, whichever way the editor was opened, and the
// next Down and Return go on from there.
TEST_F(KeyboardTest, ReturnOnARowOpensItsEditorAndASaveLandsBackOnTheRow) {
  document->upsertCatalog(domain::Catalog{Text("PAIS"), {Text("España"), Text("Francia")}});
  struct Case {
    const char* name;
    SidebarSelection::Kind screen;
    const char* rows;                    // the table or list
    std::function<void()> open;          // from the row the keyboard is on
    const char* field;                   // a field of the editor to type in
    std::function<bool()> stored;        // the typed text reached the study
    QString row;                         // the row the keyboard lands on
  };
  const auto button = [this](const char* name) {
    return [this, name] {
      auto* b = view->editor()->currentScreen()->findChild<QAbstractButton*>(QString::fromLatin1(name));
      ASSERT_NE(b, nullptr);
      b->setFocus(Qt::TabFocusReason);
      press(Qt::Key_Space);
    };
  };
  const auto labelled = [this](const char* name, const char* label) {
    return [this, name, label] {
      const domain::VariableDef* v = document->study().variable(Text(name));
      return v && v->fieldLabel == Text(label);
    };
  };
  const auto catalog = [this](const char* name) {
    return [this, name] {
      for (const domain::Catalog& c : document->study().catalogs())
        if (c.name == Text(name)) return true;
      return false;
    };
  };
  const Case cases[] = {
      {"Return on a variable", SidebarSelection::Kind::dictionary, "dictionaryTable", [] { press(Qt::Key_Return); },
       "fieldLabel", labelled("fecha", "Etiqueta fecha+"), QStringLiteral("fecha")},
      {"Editar on a variable", SidebarSelection::Kind::dictionary, "dictionaryTable", button("editButton"), "fieldLabel",
       labelled("fecha", "Etiqueta fecha++"), QStringLiteral("fecha")},
      {"Añadir a variable", SidebarSelection::Kind::dictionary, "dictionaryTable", button("addButton"), "variableName",
       [this] { return document->study().variable(Text("zeta")) != nullptr; }, QStringLiteral("zeta")},
      {"Return on a catalog", SidebarSelection::Kind::catalogs, "catalogList", [] { press(Qt::Key_Return); },
       "catalogName", catalog("SEXO+"), QStringLiteral("SEXO+")},
      {"Editar on a catalog", SidebarSelection::Kind::catalogs, "catalogList", button("editButton"), "catalogName",
       catalog("SEXO++"), QStringLiteral("SEXO++")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->session().setSelection(SidebarSelection::of(c.screen));
    settle();
    auto* rows = find<QAbstractItemView>(c.rows);
    ASSERT_NE(rows, nullptr);
    rows->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == rows; }));
    // The row: fecha (by name, the dictionary sorts by name) or SEXO (the last catalog).
    press(Qt::Key_Home, Qt::ControlModifier);
    press(Qt::Key_Home);
    const QString target = c.screen == SidebarSelection::Kind::dictionary ? QStringLiteral("fecha") : QStringLiteral("SEXO");
    for (int i = 0; i < 12 && !rows->currentIndex().data(Qt::UserRole).toString().startsWith(target); ++i)
      press(Qt::Key_Down);
    ASSERT_TRUE(rows->currentIndex().data(Qt::UserRole).toString().startsWith(target));
    c.open();
    QDialog* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      for (QDialog* d : view->findChildren<QDialog*>())
        if (d->isVisible() && QApplication::activeWindow() == d) editor = d;
      return editor != nullptr;
    })) << "no editor came up";
    auto* field = editor->findChild<QLineEdit*>(QString::fromLatin1(c.field));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    if (QString::fromLatin1(c.field) == QStringLiteral("variableName")) {
      QTest::keyClicks(field, QStringLiteral("zeta"));
      QTest::keyClick(field, Qt::Key_Tab);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Zeta"));  // its label
    } else {
      QTest::keyClick(field, Qt::Key_End);
      QTest::keyClicks(field, QStringLiteral("+"));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // "Guardar"
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isVisible(); })) << "the editor stayed";
    EXPECT_TRUE(c.stored());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == view.get(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == rows; })) << "the keyboard is in " << stopName(focused());
    EXPECT_EQ(rows->currentIndex().data(Qt::UserRole).toString(), c.row);
  }
}

// What the terminal view does with the keys while it has the keyboard: every Ctrl combination is
// the program's, none reaches a window shortcut.
class ShellStandIn final : public QWidget {
 public:
  explicit ShellStandIn(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    return QWidget::event(event);
  }
};

// A click in the editor takes the keyboard out of the terminal even where what it lands on takes
// no keyboard (a catalog's values, a screen's labels): the window's Ctrl+Q then acts.
TEST_F(KeyboardTest, AClickOutsideTheTerminalTakesTheKeyboardOutOfIt) {
  addWindowCommands();
  document->upsertCatalog(domain::Catalog{Text("PAIS"), {Text("España"), Text("Francia")}});
  view->toggleTerminal();
  settle();
  auto* shell = new ShellStandIn(view->terminalColumn());
  shell->setGeometry(0, 60, 200, 200);
  shell->show();
  struct Case {
    const char* name;
    SidebarSelection screen;
    const char* target;  // what the click lands on
  };
  const Case cases[] = {
      {"a catalog's values", SidebarSelection::of(SidebarSelection::Kind::catalogs), "catalogValuesList"},
      {"a catalog's name", SidebarSelection::of(SidebarSelection::Kind::catalogs), "detailName"},
      {"the subject list's counts", SidebarSelection::patients(), "subtitle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->session().setSelection(c.screen);
    settle();
    if (auto* catalogs = find<QListWidget>("catalogList")) catalogs->setCurrentRow(0);  // a catalog shown
    settle();
    shell->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == shell; }));
    const int quitsBefore = quits;
    press(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(quits, quitsBefore) << "the terminal keeps its keys";
    auto* target = view->editor()->currentScreen()->findChild<QWidget*>(QString::fromLatin1(c.target));
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->isVisible());
    auto* area = qobject_cast<QAbstractScrollArea*>(target);
    QWidget* clicked = area ? area->viewport() : target;
    QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_NE(focused(), nullptr);
    EXPECT_FALSE(view->terminalColumn()->isAncestorOf(focused())) << "still in " << stopName(focused());
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, quitsBefore + 1);
  }
}

}  // namespace
}  // namespace sarvel::app
