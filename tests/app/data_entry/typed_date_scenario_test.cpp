// The form's date field on the keyboard: a day typed yyyy-MM-dd is stored as soon as it is
// whole, and saved like any other typing; anything else is kept in the field and warned about
// once confirmed (Return, Tab, a click anywhere else), never stored, and nothing says saved
// while it stands; Escape takes back what was typed; the calendar speaks the interface's
// language whatever the process's locale, opens on the stored day and inside the window.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractItemView>
#include <QAction>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "app/data_entry/date_field_editor.h"
#include "app/data_entry/form_field_view.h"
#include "app/data_entry/patient_detail_view.h"
#include "app/data_entry/timepoint_form_view.h"
#include "app/platform/interface_locale.h"
#include "tests/app/data_entry/data_entry_fixtures.h"
#include "tests/app/data_entry/form_scenario_support.h"
#include "tests/app/support/wheel_events.h"

namespace sarvel::app {
namespace {
using domain::RecordID;
using domain::Timepoint;
using kernel::Text;
using testing::editorOf;
using testing::formStudy;
using testing::Shown;
using testing::StudyWindowStandIn;
using testing::subject;
using OV = domain::ObservationValue;
using namespace std::chrono_literals;

const RecordID kP001(Text("P001"));

// P001 with `fecha` (a date of the baseline visit) holding `stored`, when given.
domain::Study studyWithDate(std::optional<OV> stored) {
  if (!stored) return formStudy({subject("P001")});
  return formStudy({subject("P001", {}, {domain::Visit{Timepoint::basal, {{Text("fecha"), *stored}}}})});
}

// A form of P001 at baseline in a shown window, with its date field.
struct DateForm {
  explicit DateForm(std::optional<OV> stored)
      : window(studyWithDate(std::move(stored))),
        form(new TimepointFormView(window.session, kP001, Timepoint::basal)),
        shown(form),
        editor(editorOf<DateFieldEditor>(*form, "fecha")),
        field(editor ? editor->textField() : nullptr) {}

  OV stored() const { return window.document.observation("fecha", kP001, Timepoint::basal); }
  QString warning() const { return form->row(Text("fecha"))->warningText(); }
  // Focuses the field and replaces its text by typing `keys`, as a user who selects it all.
  void type(const char* keys) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, keys);
  }

  StudyWindowStandIn window;
  TimepointFormView* form;
  Shown shown;
  DateFieldEditor* editor;
  QLineEdit* field;
};

QString notADay(const char* typed) {
  return QStringLiteral("\u201C%1\u201D no es una fecha válida (aaaa-mm-dd)").arg(QString::fromUtf8(typed));
}

// A click on the form's own background, away from every field, as the user makes it.
void clickTheBlankPartOf(TimepointFormView& form) {
  const QPoint at(6, 6);  // in the column's margin
  QWidget* blank = form.viewport()->childAt(at);
  ASSERT_NE(blank, nullptr);
  ASSERT_EQ(blank->focusPolicy(), Qt::NoFocus) << blank->metaObject()->className();
  QTest::mouseClick(blank, Qt::LeftButton, {}, blank->mapFrom(form.viewport(), at));
}

TEST(TypedDate, AWholeDayIsStoredAsItIsTypedAndConfirmingAddsNothing) {
  enum class Confirm { tab, returnKey, clickElsewhere, clickTheBlankPart, none };
  for (const Confirm confirm :
       {Confirm::tab, Confirm::returnKey, Confirm::clickElsewhere, Confirm::clickTheBlankPart, Confirm::none}) {
    SCOPED_TRACE(static_cast<int>(confirm));
    DateForm f(std::nullopt);
    ASSERT_NE(f.field, nullptr);
    f.type("1984-07-0");
    EXPECT_EQ(f.stored(), OV::empty()) << "not yet a day";
    QTest::keyClicks(f.field, "9");
    // Stored once whole, as any field's typing is; the field keeps the keyboard and the text.
    EXPECT_EQ(f.stored(), OV::text("1984-07-09"));
    EXPECT_EQ(f.window.undoLabels(), (std::vector<std::string>{"Editar fecha"}));
    EXPECT_TRUE(f.field->hasFocus());
    EXPECT_EQ(f.field->text(), QStringLiteral("1984-07-09"));

    switch (confirm) {
      case Confirm::tab: QTest::keyClick(f.field, Qt::Key_Tab); break;
      case Confirm::returnKey: QTest::keyClick(f.field, Qt::Key_Return); break;
      case Confirm::clickElsewhere: {
        auto* nota = editorOf<QPlainTextEdit>(*f.form, "nota");
        QTest::mouseClick(nota->viewport(), Qt::LeftButton);
        ASSERT_TRUE(nota->hasFocus());
        break;
      }
      case Confirm::clickTheBlankPart:
        clickTheBlankPartOf(*f.form);
        EXPECT_FALSE(f.field->hasFocus());
        break;
      case Confirm::none: break;
    }
    EXPECT_EQ(f.stored(), OV::text("1984-07-09"));
    EXPECT_EQ(f.window.undoLabels(), (std::vector<std::string>{"Editar fecha"}));
    EXPECT_EQ(f.field->text(), QStringLiteral("1984-07-09"));
    EXPECT_EQ(f.warning(), QString());
    EXPECT_TRUE(f.editor->findChild<QToolButton*>(QStringLiteral("dateClear"))->isVisible());

    // Coming back and leaving again, or confirming again, records nothing more.
    f.field->setFocus();
    QTest::keyClick(f.field, Qt::Key_Return);
    QTest::keyClick(f.field, Qt::Key_Tab);
    EXPECT_EQ(f.window.undoLabels().size(), 1u);
  }
}

// The date as the last save wrote it.
OV savedDay(const DateForm& f) {
  if (f.window.savedStudies.empty()) return OV::empty();
  const domain::Subject& p001 = f.window.savedStudies.back().subjects()[0];
  const OV* value = p001.observation(Text("fecha"), Timepoint::basal);
  return value ? *value : OV::empty();
}

TEST(TypedDate, TheKeystrokesAreTypingForTheAutosaveAndTheDayTheyMadeIsSaved) {
  DateForm f(std::nullopt);
  // A change elsewhere asks for a save in 4 s; typing in the date field holds it back while
  // the keys come less than 4 s apart, as the number and text fields do.
  f.window.document.setObservation(OV::numeric(70), "peso", kP001, std::nullopt);
  f.type("1984");
  f.window.scheduler.advance(3s);
  QTest::keyClicks(f.field, "-07-09");
  f.window.scheduler.advance(3900ms);
  EXPECT_EQ(f.window.saves, 0);
  // A pause of 4 s after the last key: the save runs with the cursor still in the field, and
  // the day is in it.
  f.window.scheduler.advance(100ms);
  EXPECT_EQ(f.window.saves, 1);
  EXPECT_TRUE(f.field->hasFocus());
  EXPECT_EQ(savedDay(f), OV::text("1984-07-09"));
  EXPECT_FALSE(f.window.autosave.status().kind() == application::AutosaveCoordinator::Status::Kind::pending);
  f.window.scheduler.advance(60s);
  EXPECT_EQ(f.window.saves, 1);

  // Leaving the field ends the hold as in the other fields: the save comes 4 s later.
  f.type("1984-07-10");
  f.window.scheduler.advance(1s);
  QTest::keyClick(f.field, Qt::Key_Tab);
  f.window.scheduler.advance(3900ms);
  EXPECT_EQ(f.window.saves, 1);
  f.window.scheduler.advance(100ms);
  EXPECT_EQ(f.window.saves, 2);
  EXPECT_EQ(savedDay(f), OV::text("1984-07-10"));
}

// The subject screen's header, the chrome's save button and the status line take the same
// word from the session: none says saved while the field holds a text that is not stored.
TEST(TypedDate, NothingSaysSavedWhileTheFieldHoldsATextThatIsNotStored) {
  StudyWindowStandIn window(studyWithDate(std::nullopt));
  auto* detail = new PatientDetailView(window.session, kP001);
  Shown shown(detail);
  auto* save = detail->findChild<QToolButton*>(QStringLiteral("save"));
  ASSERT_NE(save, nullptr);
  window.document.setObservation(OV::numeric(70), "peso", kP001, std::nullopt);
  window.scheduler.advance(4s);
  ASSERT_EQ(save->text(), QStringLiteral("Guardado"));

  auto* field = editorOf<DateFieldEditor>(*detail->form(), "fecha")->textField();
  field->setFocus();
  QTest::keyClicks(field, "1984-07");
  EXPECT_TRUE(window.session.hasUnstoredInput());
  EXPECT_EQ(save->text(), QStringLiteral("Guardar"));
  // Confirmed and refused (a click on the blank part of the form): still only in the field.
  clickTheBlankPartOf(*detail->form());
  EXPECT_FALSE(field->hasFocus());
  EXPECT_EQ(detail->form()->row(Text("fecha"))->warningText(), notADay("1984-07"));
  EXPECT_EQ(save->text(), QStringLiteral("Guardar"));
  window.scheduler.advance(60s);
  EXPECT_EQ(save->text(), QStringLiteral("Guardar"));

  // Mended into a day: stored, then saved with the cursor still in the field, and only then
  // said so.
  field->setFocus();
  QTest::keyClicks(field, "-09");
  EXPECT_FALSE(window.session.hasUnstoredInput());
  EXPECT_EQ(window.document.observation("fecha", kP001, Timepoint::basal), OV::text("1984-07-09"));
  EXPECT_EQ(save->text(), QStringLiteral("Pendiente"));
  window.scheduler.advance(4s);
  EXPECT_EQ(save->text(), QStringLiteral("Guardado"));
  EXPECT_TRUE(field->hasFocus());

  // Erasing the day is typing too: not called saved before it is confirmed; Escape takes
  // the erase back.
  QTest::keyClick(field, Qt::Key_Return);
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(save->text(), QStringLiteral("Guardar"));
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(field->text(), QStringLiteral("1984-07-09"));
  EXPECT_EQ(save->text(), QStringLiteral("Guardado"));
}

TEST(TypedDate, ATextThatIsNoDayIsKeptAndWarnedAboutButNeverStored) {
  for (const char* typed : {"2024-02-30", "5/3/24", "ayer", "2024-3-5", "1984-07-09T10:00:00Z"}) {
    SCOPED_TRACE(typed);
    DateForm f(OV::text("2020-01-01"));
    f.type(typed);
    QTest::keyClick(f.field, Qt::Key_Tab);
    EXPECT_FALSE(f.field->hasFocus());
    // (A day typed on the way, as in 1984-07-09T…, is taken back.)
    EXPECT_EQ(f.stored(), OV::text("2020-01-01"));
    EXPECT_FALSE(f.window.document.isDirty());
    EXPECT_EQ(f.field->text(), QString::fromUtf8(typed));  // kept for the user to mend
    EXPECT_EQ(f.warning(), notADay(typed));
    f.window.scheduler.advance(60s);
    EXPECT_EQ(f.window.saves, 0);
  }

  DateForm f(OV::text("2020-01-01"));
  f.type("2024-02-30");
  QTest::keyClick(f.field, Qt::Key_Return);
  EXPECT_EQ(f.warning(), notADay("2024-02-30"));
  EXPECT_TRUE(f.field->hasFocus());
  // An edit of another field shows the form again: the text being mended stays, warned.
  f.window.document.setObservation(OV::numeric(70), "peso", kP001, std::nullopt);
  EXPECT_EQ(f.field->text(), QStringLiteral("2024-02-30"));
  EXPECT_EQ(f.warning(), notADay("2024-02-30"));
  // Mended: stored, and the warning goes.
  QTest::keyClick(f.field, Qt::Key_Backspace);
  QTest::keyClick(f.field, Qt::Key_Backspace);
  QTest::keyClicks(f.field, "29");
  QTest::keyClick(f.field, Qt::Key_Return);
  EXPECT_EQ(f.stored(), OV::text("2024-02-29"));
  EXPECT_EQ(f.warning(), QString());

  // A day picked in the calendar replaces a rejected text as well.
  f.type("31/12");
  QTest::keyClick(f.field, Qt::Key_Return);
  ASSERT_EQ(f.warning(), notADay("31/12"));
  f.editor->openCalendar();
  f.editor->calendar()->setSelectedDate(QDate(2024, 3, 5));
  QTest::keyClick(f.editor->calendar()->findChild<QAbstractItemView*>(), Qt::Key_Return);
  EXPECT_EQ(f.stored(), OV::text("2024-03-05"));
  EXPECT_EQ(f.field->text(), QStringLiteral("2024-03-05"));
  EXPECT_EQ(f.warning(), QString());
}

TEST(TypedDate, EscapeGivesTheStoredDayBack) {
  DateForm f(OV::text("2020-01-01"));
  // While typing.
  f.type("1999-");
  QTest::keyClick(f.field, Qt::Key_Escape);
  EXPECT_EQ(f.field->text(), QStringLiteral("2020-01-01"));
  QTest::keyClick(f.field, Qt::Key_Tab);
  EXPECT_EQ(f.stored(), OV::text("2020-01-01"));

  // A whole day typed was stored: Escape takes it back.
  f.type("1999-05-06");
  ASSERT_EQ(f.stored(), OV::text("1999-05-06"));
  QTest::keyClick(f.field, Qt::Key_Escape);
  EXPECT_EQ(f.stored(), OV::text("2020-01-01"));
  EXPECT_EQ(f.field->text(), QStringLiteral("2020-01-01"));
  EXPECT_TRUE(f.field->hasFocus());
  // (Both steps are in the history; it is emptied again for what follows.)
  f.window.document.replace(f.window.document.study());

  // After a rejected text, with the field left and entered again.
  f.type("2024-02-30");
  QTest::keyClick(f.field, Qt::Key_Tab);
  ASSERT_EQ(f.warning(), notADay("2024-02-30"));
  f.field->setFocus();
  QTest::keyClick(f.field, Qt::Key_Escape);
  EXPECT_EQ(f.field->text(), QStringLiteral("2020-01-01"));
  EXPECT_EQ(f.warning(), QString());
  QTest::keyClick(f.field, Qt::Key_Tab);
  EXPECT_EQ(f.stored(), OV::text("2020-01-01"));
  EXPECT_FALSE(f.window.document.canUndo());
}

// Ctrl+Z in the date field while it holds what the user is typing takes that back first, as
// Escape does, never an earlier edit somewhere the screen does not show; a day the typing
// stored leaves the history with it (redo brings it back). The next Ctrl+Z steps the history.
TEST(TypedDate, TheUndoKeyTakesBackWhatIsBeingTypedBeforeAnyEarlierEdit) {
  struct Case {
    const char* name;
    std::function<void(DateForm&)> draft;
    bool dayWasStored;  // the typing stored a whole day on its way
  };
  const Case cases[] = {
      {"a day half typed", [](DateForm& f) { f.type("2024-0"); }, false},
      {"a whole day typed", [](DateForm& f) { f.type("2024-05-06"); }, true},
      {"a whole day typed on into no day", [](DateForm& f) { f.type("2024-05-067"); }, true},
      {"a text refused on Return",
       [](DateForm& f) {
         f.type("2024-02-30");
         QTest::keyClick(f.field, Qt::Key_Return);
         ASSERT_FALSE(f.warning().isEmpty());
       },
       false},
      {"a text refused on leaving, the field entered again",
       [](DateForm& f) {
         f.type("2020-1");
         QTest::keyClick(f.field, Qt::Key_Tab);
         ASSERT_FALSE(f.warning().isEmpty());
         f.field->setFocus();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DateForm f(OV::text("2020-01-01"));
    // The window's "Deshacer", as the document window has it, and an edit made earlier on a
    // timepoint this form does not show.
    int windowUndos = 0;
    auto* undo = new QAction(QStringLiteral("Deshacer"), f.form);
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QObject::connect(undo, &QAction::triggered, [&] {
      ++windowUndos;
      f.window.document.undo();
    });
    f.form->addAction(undo);
    f.window.document.setObservation(OV::text("88"), Text("nota"), kP001, Timepoint::m6);
    c.draft(f);
    ASSERT_TRUE(f.field->hasFocus());
    ASSERT_NE(f.field->text(), QStringLiteral("2020-01-01"));

    QTest::keyClick(f.field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.field->text(), QStringLiteral("2020-01-01"));
    EXPECT_EQ(f.warning(), QString());
    EXPECT_EQ(f.stored(), OV::text("2020-01-01"));
    EXPECT_EQ(f.window.document.observation("nota", kP001, Timepoint::m6), OV::text("88")) << "the earlier edit stays";
    EXPECT_EQ(f.window.undoLabels(), (std::vector<std::string>{"Editar nota"}));
    EXPECT_EQ(f.window.document.redoStack().size(), c.dayWasStored ? 1u : 0u);
    EXPECT_EQ(windowUndos, 0);
    EXPECT_TRUE(f.field->hasFocus());
    EXPECT_FALSE(f.window.session.hasUnstoredInput());

    if (c.dayWasStored) {
      f.window.document.redo();
      EXPECT_EQ(f.stored(), OV::text("2024-05-06"));
      f.window.document.undo();
    }
    // Nothing is typed any more: the key steps the history, through the window's action.
    QTest::keyClick(f.field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(windowUndos, 1);
    EXPECT_EQ(f.window.document.observation("nota", kP001, Timepoint::m6), OV::empty());
    EXPECT_EQ(f.field->text(), QStringLiteral("2020-01-01"));
    f.field->clearFocus();  // whatever it holds is confirmed while the form is still whole
  }
}

TEST(TypedDate, TypingWhatIsStoredWritesNothing) {
  struct Case {
    std::optional<OV> stored;
    const char* typed;
  };
  const Case cases[] = {
      {OV::text("2024-03-05"), "2024-03-05"},
      {OV::text("2024-03-05"), " 2024-03-05 "},  // blanks around the same day
      {std::nullopt, ""},                        // an empty field erased again
      {std::nullopt, "  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    DateForm f(c.stored);
    f.type("1");  // something typed and taken back, so the field holds a draft
    QTest::keyClick(f.field, Qt::Key_Backspace);
    QTest::keyClicks(f.field, c.typed);
    QTest::keyClick(f.field, Qt::Key_Tab);
    EXPECT_FALSE(f.window.document.canUndo());
    EXPECT_FALSE(f.window.document.isDirty());
    EXPECT_EQ(f.stored(), c.stored.value_or(OV::empty()));
    EXPECT_EQ(f.warning(), QString());
    EXPECT_EQ(f.field->text(), c.stored ? QStringLiteral("2024-03-05") : QString());
  }
  // A day stored with its time shows that day: typing the day shown stores nothing either.
  const OV withTime = OV::text("2024-03-05T10:00:00Z");
  DateForm f(withTime);
  const QString shown = f.field->text();
  f.type(shown.toUtf8().constData());
  QTest::keyClick(f.field, Qt::Key_Return);
  EXPECT_EQ(f.stored(), withTime);
  EXPECT_FALSE(f.window.document.canUndo());
}

TEST(TypedDate, UndoBringsBackWhatWasStoredBefore) {
  DateForm f(OV::text("2020-01-01"));
  f.type("1984-07-09");
  QTest::keyClick(f.field, Qt::Key_Return);
  ASSERT_EQ(f.stored(), OV::text("1984-07-09"));
  QTest::keyClick(f.field, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(f.stored(), OV::text("2020-01-01"));
  EXPECT_EQ(f.field->text(), QStringLiteral("2020-01-01"));
  QTest::keyClick(f.field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(f.stored(), OV::text("1984-07-09"));
  EXPECT_EQ(f.field->text(), QStringLiteral("1984-07-09"));

  // Erasing the day and confirming clears it, one step that undo takes back.
  f.field->selectAll();
  QTest::keyClick(f.field, Qt::Key_Backspace);
  QTest::keyClick(f.field, Qt::Key_Tab);
  EXPECT_EQ(f.stored(), OV::empty());
  f.window.document.undo();
  EXPECT_EQ(f.stored(), OV::text("1984-07-09"));
  EXPECT_EQ(f.field->text(), QStringLiteral("1984-07-09"));

  // An undo that changes this field replaces a text still being typed in it.
  f.type("1999-0");
  f.window.document.undo();
  EXPECT_EQ(f.field->text(), QStringLiteral("2020-01-01"));
  EXPECT_EQ(f.window.undoLabels(), (std::vector<std::string>{}));
}

TEST(TypedDate, OneStopOfTheKeyboardOrderAndDeafToTheWheel) {
  DateForm f(OV::text("2020-01-01"));
  auto* nota = editorOf<QPlainTextEdit>(*f.form, "nota");
  // Tab leaves the field for the next field, past the calendar and clear buttons.
  f.field->setFocus();
  QTest::keyClick(f.field, Qt::Key_Tab);
  EXPECT_TRUE(nota->hasFocus());
  QTest::keyClick(nota, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(f.field->hasFocus());

  // The wheel over the focused field, its buttons and the open calendar changes nothing.
  f.type("1999-01-0");
  for (const char* part : {"dateText", "datePick", "dateClear"}) {
    for (const int notches : {-2, 2}) testing::wheel(f.editor->findChild<QWidget*>(QString::fromLatin1(part)), notches);
  }
  EXPECT_EQ(f.field->text(), QStringLiteral("1999-01-0"));
  QTest::keyClick(f.field, Qt::Key_Escape);
  QTest::keyClick(f.field, Qt::Key_Down, Qt::AltModifier);
  ASSERT_NE(f.editor->calendar(), nullptr);
  ASSERT_TRUE(f.editor->calendar()->isVisible());
  auto* days = f.editor->calendar()->findChild<QAbstractItemView*>();
  testing::wheel(days->viewport(), -3);
  testing::wheel(days->viewport(), 1);
  f.editor->calendar()->window()->close();
  EXPECT_EQ(f.stored(), OV::text("2020-01-01"));
  EXPECT_EQ(f.field->text(), QStringLiteral("2020-01-01"));
  EXPECT_FALSE(f.window.document.canUndo());
}

TEST(TypedDate, ADayLeftForAnotherTimepointIsStored) {
  // The form goes away with the field that holds the day: that is the focus leaving it too.
  StudyWindowStandIn window(studyWithDate(std::nullopt));
  auto* detail = new PatientDetailView(window.session, kP001);
  Shown shown(detail);
  auto* field = editorOf<DateFieldEditor>(*detail->form(), "fecha")->textField();
  field->setFocus();
  QTest::keyClicks(field, "1984-07-09");
  QTest::mouseClick(detail->findChild<QToolButton*>(QStringLiteral("segment_6M")), Qt::LeftButton);
  ASSERT_EQ(detail->selectedTimepoint(), Timepoint::m6);
  EXPECT_EQ(window.document.observation("fecha", kP001, Timepoint::basal), OV::text("1984-07-09"));
  EXPECT_EQ(window.undoLabels(), (std::vector<std::string>{"Editar fecha"}));
}

// A reload of a file whose dictionary changed (an agent added a variable) builds the form anew
// while the user is in a field: that field keeps the keyboard, and a day typed into it and not
// yet confirmed stays a draft (a text that is no day stays warned about), stored only once
// confirmed.
TEST(TypedDate, TheFieldInUseOutlivesAFormBuiltAnewUnderIt) {
  struct Case {
    const char* name;
    const char* variable;  // the field the user is in
    const char* typed;     // typed into the date field, if anything
    bool confirmedBefore;  // Return pressed before the reload
    OV storedAfterTab;
  };
  const Case cases[] = {
      {"a day being typed", "fecha", "1984-07-0", false, OV::empty()},
      {"a text that is no day, confirmed", "fecha", "2024-02-30", true, OV::empty()},
      {"a number field, nothing typed", "peso", nullptr, false, OV::empty()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DateForm f(std::nullopt);
    if (c.typed) {
      f.type(c.typed);
      if (c.confirmedBefore) QTest::keyClick(f.field, Qt::Key_Return);
    } else {
      editorOf<QLineEdit>(*f.form, c.variable)->setFocus();
    }
    const QPointer<QWidget> before = QApplication::focusWidget();
    ASSERT_TRUE(before);

    auto dictionary = f.window.document.study().dictionary();
    dictionary.push_back(testing::variable("talla", "Antropometría", domain::FieldType::numeric, true));
    f.window.document.replace(f.window.document.study().withDictionary(dictionary));
    QCoreApplication::processEvents();
    ASSERT_TRUE(before.isNull()) << "the form was not built anew";

    auto* field = c.typed ? editorOf<DateFieldEditor>(*f.form, "fecha")->textField()
                          : editorOf<QLineEdit>(*f.form, c.variable);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasFocus()) << "the keyboard is on "
                                   << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                                   : "nothing");
    if (c.typed) {
      EXPECT_EQ(field->text(), QString::fromUtf8(c.typed));
      EXPECT_EQ(f.warning(), c.confirmedBefore ? notADay(c.typed) : QString());
    }
    EXPECT_EQ(f.window.document.observation(c.variable, kP001, Timepoint::basal), OV::empty());
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(f.window.document.observation(c.variable, kP001, Timepoint::basal), c.storedAfterTab);
  }
}

TEST(TypedDate, ADateStoredWithItsTimeIsShownWholeAndTheCalendarOpensOnItsMonthInsideTheWindow) {
  for (const char* stored : {"2024-03-05 10:30:00", "2024-03-05 10:30:00.125", "2024-03-05T10:30"}) {
    SCOPED_TRACE(stored);
    DateForm f(OV::text(stored));
    EXPECT_EQ(f.field->text(), QString::fromUtf8(stored));
    // Whole: its first character at the field's left edge and its end inside the right one,
    // also with the cursor at the end.
    const auto shownWhole = [&f] {
      const int middle = f.field->height() / 2;
      return f.field->cursorPositionAt(QPoint(4, middle)) == 0 &&
             f.field->cursorPositionAt(QPoint(f.field->width() - 4, middle)) == f.field->text().size();
    };
    EXPECT_TRUE(shownWhole()) << f.field->width();
    f.field->setCursorPosition(f.field->text().size());
    EXPECT_TRUE(shownWhole()) << f.field->width();

    f.editor->openCalendar();
    ASSERT_NE(f.editor->calendar(), nullptr);
    EXPECT_EQ(f.editor->calendar()->yearShown(), 2024);
    EXPECT_EQ(f.editor->calendar()->monthShown(), 3);
    EXPECT_EQ(f.editor->calendar()->selectedDate(), QDate(2024, 3, 5));
    const QWidget* popup = f.editor->calendar()->window();
    const QRect window(f.form->window()->mapToGlobal(QPoint(0, 0)), f.form->window()->size());
    EXPECT_TRUE(window.contains(popup->geometry())) << "the calendar lies inside the window";
    f.editor->calendar()->window()->close();
    EXPECT_EQ(f.stored(), OV::text(stored)) << "opening the calendar stores nothing";
  }

  // A window that ends just below the field: the calendar opens above it.
  DateForm f(OV::text("2024-03-05"));
  QWidget* window = f.form->window();
  window->resize(window->width(), f.field->mapTo(window, QPoint(0, f.field->height())).y() + 20);
  QApplication::processEvents();
  f.editor->openCalendar();
  const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
  const QRect popup = f.editor->calendar()->window()->geometry();
  EXPECT_TRUE(area.contains(popup)) << "the calendar lies inside the window";
  EXPECT_LE(popup.bottom(), f.field->mapToGlobal(QPoint(0, 0)).y()) << "above the field";
  f.editor->calendar()->window()->close();
}

TEST(TypedDate, TheCalendarGoesBelowTheFieldOrAboveItInsideTheWindow) {
  const QRect window(100, 50, 800, 600);  // x 100..899, y 50..649
  const QSize popup(300, 250);
  struct Case {
    const char* name;
    QRect field;
    QPoint at;
  };
  const Case cases[] = {
      {"room below", QRect(200, 100, 160, 24), QPoint(200, 124)},
      {"no room below: above", QRect(200, 500, 160, 24), QPoint(200, 250)},
      {"just fits below", QRect(200, 375, 160, 24), QPoint(200, 399)},
      {"near the right edge: moved left", QRect(750, 100, 140, 24), QPoint(600, 124)},
      {"room on neither side: as low as the window lets", QRect(200, 250, 160, 200), QPoint(200, 400)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateFieldEditor::calendarPosition(c.field, popup, window), c.at) << c.name;
  }
  // A window narrower than the calendar: its left edge.
  EXPECT_EQ(DateFieldEditor::calendarPosition(QRect(120, 60, 100, 20), popup, QRect(100, 50, 200, 600)).x(), 100);
}

// The month and day names the calendar shows.
struct CalendarWords {
  QString month;
  QString year;
  QString firstDay;  // the first column's day name
};
CalendarWords wordsOf(QCalendarWidget* calendar) {
  CalendarWords words;
  words.month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"))->text();
  words.year = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"))->text();
  const QAbstractItemModel* days = calendar->findChild<QAbstractItemView*>()->model();
  words.firstDay = days->data(days->index(0, 1)).toString();
  return words;
}

TEST(TypedDate, TheCalendarSpeaksTheInterfacesLanguageWhateverTheProcessLocale) {
  // The locale of a process started under LANG=C.UTF-8, whatever this one was started with.
  const QLocale before;
  QLocale::setDefault(QLocale::c());
  {
    DateForm f(OV::text("2026-12-15"));
    QTest::keyClick(f.field, Qt::Key_Down, Qt::AltModifier);
    ASSERT_NE(f.editor->calendar(), nullptr);
    const CalendarWords words = wordsOf(f.editor->calendar());
    EXPECT_EQ(words.month + QLatin1Char(' ') + words.year, QStringLiteral("diciembre 2026"));
    EXPECT_EQ(words.firstDay, QStringLiteral("lun"));
    // The process keeps its locale: numbers typed into the form read as they always have.
    EXPECT_EQ(QLocale().language(), QLocale::C);
    f.editor->calendar()->window()->close();
  }
  // Each interface language names its months and days.
  struct Case {
    const char* language;
    const char* month;
  };
  for (const Case c : {Case{"es", "diciembre"}, Case{"ca", "desembre"}, Case{"en", "December"}}) {
    QCalendarWidget calendar;
    calendar.setLocale(interfaceLocale(QString::fromLatin1(c.language)));
    calendar.setSelectedDate(QDate(2026, 12, 15));
    EXPECT_EQ(wordsOf(&calendar).month, QString::fromUtf8(c.month)) << c.language;
  }
  QLocale::setDefault(before);
}

}  // namespace
}  // namespace sarvel::app
