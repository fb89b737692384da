// A researcher working by keyboard alone on the real screens of a study window: Tab leaves
// every table and list, a subject's screen starts on its timepoint bar and Tab walks its
// fields, and going back lands on the row of the subject just left. Keys go through QTest to
// whatever widget has the keyboard, as a user's would.
#include <gtest/gtest.h>

#include <QApplication>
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
#include "app/study_window/editor_panel.h"
#include "tests/app/data_entry/data_entry_fixtures.h"
#include "tests/app/study_window/real_study_window.h"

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
    open(testing::formStudy());
  }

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
                                     find<QWidget>("back"), find<QWidget>("export"), find<QWidget>("save")};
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

}  // namespace
}  // namespace sarvel::app
