// The subject screen on a light and on a dark desktop: its symbols read on the paper, and the
// control the keyboard is on shows it.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <stdexcept>

#include "app/data_entry/date_field_editor.h"
#include "app/data_entry/form_field_view.h"
#include "app/data_entry/growing_text_edit.h"
#include "app/data_entry/patient_detail_view.h"
#include "app/data_entry/switch_button.h"
#include "app/data_entry/timepoint_form_view.h"
#include "app/platform/study_session.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"
#include "core/kernel/scheduler.h"
#include "tests/app/data_entry/data_entry_fixtures.h"
#include "tests/app/support/appearance_probe.h"
#include "tests/app/support/paint_recorder.h"

namespace sarvel::app {
namespace {
using domain::RecordID;
using kernel::Text;
using OV = domain::ObservationValue;

// A subject whose form shows a date with a value (so the clear button is there), a switch that
// is on (filled with the accent) and the free-text notes.
domain::Study study() {
  return testing::formStudy({testing::subject("P001", {{Text("sexo"), OV::text("Mujer")}, {Text("embarazo"), OV::boolean(true)}},
                                              {domain::Visit{domain::Timepoint::basal, {{Text("fecha"), OV::text("2024-03-05")}}}})});
}

// The subject screen in a window of its own, over a document with no file unless one is given.
struct DetailWindow {
  explicit DetailWindow(domain::Study s, std::optional<std::filesystem::path> file = std::nullopt)
      : document(std::move(s), clock), autosave(scheduler, clock), session(document, autosave, std::move(file)) {
    detail = new PatientDetailView(session, RecordID(Text("P001")));
    detail->resize(900, 700);
    detail->show();
    QApplication::setActiveWindow(detail);
    EXPECT_TRUE(QTest::qWaitForWindowActive(detail));
  }
  ~DetailWindow() { delete detail; }

  template <typename T>
  T* editor(const char* variable) const {
    FormFieldView* row = detail->form()->row(Text(variable));
    if (!row) return nullptr;
    if (auto* direct = qobject_cast<T*>(row->editor())) return direct;
    return row->editor()->findChild<T*>();
  }

  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler{clock};
  application::StudyDocument document;
  application::AutosaveCoordinator autosave;
  StudySession session;
  PatientDetailView* detail = nullptr;
};

class DataEntryAppearance : public testing::AppearanceTest {};

TEST_P(DataEntryAppearance, SymbolsReadOnThePaper) {
  DetailWindow window(study());
  const QColor paper = Theme::color(ThemeColor::paper, GetParam());
  auto* date = window.editor<DateFieldEditor>("fecha");
  ASSERT_NE(date, nullptr);
  struct Symbol {
    const char* name;
    QToolButton* button;
  };
  const Symbol symbols[] = {
      {"back chevron", window.detail->findChild<QToolButton*>(QStringLiteral("back"))},
      {"export", window.detail->findChild<QToolButton*>(QStringLiteral("export"))},
      {"save", window.detail->findChild<QToolButton*>(QStringLiteral("save"))},
      {"calendar", date->findChild<QToolButton*>(QStringLiteral("datePick"))},
      {"clear", date->findChild<QToolButton*>(QStringLiteral("dateClear"))},
  };
  for (const Symbol& symbol : symbols) {
    ASSERT_NE(symbol.button, nullptr) << symbol.name;
    const QColor ink = testing::inkOf(symbol.button->icon());
    ASSERT_TRUE(ink.isValid()) << symbol.name << " has no symbol";
    EXPECT_GE(Theme::contrast(ink, paper), 3.0) << symbol.name << " drawn in " << ink.name().toStdString();
  }
  // A switch that is off: its track stands out from the paper.
  auto* toggle = window.editor<SwitchButton>("embarazo");
  ASSERT_NE(toggle, nullptr);
  toggle->setChecked(false);
  QColor track;
  for (const auto& fill : testing::PaintRecorder::of(toggle).fills) {
    if (fill.bounds.size() == QSizeF(36, 20)) track = fill.brush;
  }
  ASSERT_TRUE(track.isValid());
  EXPECT_GE(Theme::contrast(track, paper), 3.0) << "off track in " << track.name(QColor::HexArgb).toStdString();
  toggle->setChecked(true);

  // The calendar's month arrows stand on its accent bar.
  date->openCalendar();
  ASSERT_NE(date->calendar(), nullptr);
  for (const char* name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
    auto* arrow = date->calendar()->findChild<QToolButton*>(QString::fromLatin1(name));
    ASSERT_NE(arrow, nullptr);
    EXPECT_GE(Theme::contrast(testing::inkOf(arrow->icon()), Theme::color(ThemeColor::accent, GetParam())), 3.0) << name;
  }
  date->calendar()->window()->hide();
}

// Every day the calendar shows is read, the days of the months either side as well: a click on
// one picks it as any other day.
TEST_P(DataEntryAppearance, TheCalendarsDaysReadOnWhatTheyAreDrawnOn) {
  DetailWindow window(study());
  auto* date = window.editor<DateFieldEditor>("fecha");
  ASSERT_NE(date, nullptr);
  date->openCalendar();
  ASSERT_NE(date->calendar(), nullptr);
  auto* days = date->calendar()->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
  ASSERT_NE(days, nullptr);
  const QAbstractItemModel* model = days->model();
  const QColor paper = days->palette().color(QPalette::Base);
  int read = 0;
  for (int row = 0; row < model->rowCount(); ++row) {
    for (int column = 0; column < model->columnCount(); ++column) {
      const QModelIndex cell = model->index(row, column);
      const QString text = model->data(cell, Qt::DisplayRole).toString();
      const QColor ink = model->data(cell, Qt::ForegroundRole).value<QColor>();
      if (text.isEmpty() || !ink.isValid()) continue;
      const QVariant fill = model->data(cell, Qt::BackgroundRole);
      const QColor under = fill.isValid() ? fill.value<QColor>() : paper;
      EXPECT_GE(Theme::contrast(ink, under), Theme::kTextContrast)
          << "\"" << text.toStdString() << "\" at " << row << "," << column << " in " << ink.name().toStdString() << " on "
          << under.name().toStdString();
      ++read;
    }
  }
  // The week days, the week numbers and six weeks of days.
  EXPECT_GE(read, 42);
  date->calendar()->window()->hide();
}

// A failed save says so in red on the button's own fill, which the style paints lighter than
// the paper around it.
TEST_P(DataEntryAppearance, AFailedSaveReadsOnTheSaveButton) {
  DetailWindow window(study(), std::filesystem::path("/estudios/e.xlsx"));
  auto* save = window.detail->findChild<QToolButton*>(QStringLiteral("save"));
  ASSERT_NE(save, nullptr);
  window.autosave.saveNow([](application::AutosaveCoordinator::SaveCompletion) { throw std::runtime_error("disco lleno"); });
  ASSERT_EQ(save->text(), "Error al guardar");
  ASSERT_TRUE(save->isEnabled());

  const QColor ink = testing::PaintRecorder::of(save).penOf(QStringLiteral("Error al guardar"));
  ASSERT_TRUE(ink.isValid());
  // The face: a gradient from top to bottom, read down a column between the frame and the
  // symbol; the label reads on every shade of it.
  const QImage shown = save->grab().toImage();
  ASSERT_GT(shown.height(), 6);
  for (int y = 2; y < shown.height() - 2; ++y) {
    const QColor face = shown.pixelColor(3, y);
    EXPECT_GE(Theme::contrast(ink, face), Theme::kTextContrast)
        << ink.name().toStdString() << " on " << face.name().toStdString() << " at row " << y;
  }
}

// The switch (on, so filled with the accent), the free-text notes and a timepoint segment:
// reached with Tab, each shows a ring in the accent that it does not show once the keyboard
// moves on.
TEST_P(DataEntryAppearance, TheControlTheKeyboardIsOnShowsIt) {
  DetailWindow window(study());
  auto* toggle = window.editor<SwitchButton>("embarazo");
  auto* notes = window.editor<GrowingTextEdit>("nota");
  ASSERT_NE(toggle, nullptr);
  ASSERT_NE(notes, nullptr);
  ASSERT_TRUE(toggle->isChecked());
  QList<QToolButton*> segments;
  for (auto* button : window.detail->findChildren<QToolButton*>()) {
    if (button->objectName().startsWith(QStringLiteral("segment_"))) segments << button;
  }
  ASSERT_FALSE(segments.isEmpty());
  QWidget* segment = nullptr;
  ASSERT_TRUE(testing::tabUntil(window.detail, [&] {
    for (QToolButton* s : segments) {
      if (s->hasFocus()) segment = s;
    }
    return segment != nullptr;
  }));

  for (QWidget* control : {segment, static_cast<QWidget*>(toggle), static_cast<QWidget*>(notes)}) {
    SCOPED_TRACE(control->metaObject()->className());
    ASSERT_TRUE(testing::tabTo(window.detail, control));
    const int focused = testing::accentPixels(control);
    QTest::keyClick(control, Qt::Key_Tab);
    ASSERT_FALSE(control->hasFocus());
    const int unfocused = testing::accentPixels(control);
    EXPECT_GE(focused - unfocused, control->width() + control->height()) << focused << " against " << unfocused;
  }
}

INSTANTIATE_TEST_SUITE_P(BothAppearances, DataEntryAppearance, ::testing::Values(Appearance::light, Appearance::dark),
                         [](const ::testing::TestParamInfo<Appearance>& info) {
                           return info.param == Appearance::dark ? std::string("dark") : std::string("light");
                         });

}  // namespace
}  // namespace sarvel::app
