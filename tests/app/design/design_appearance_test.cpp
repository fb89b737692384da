// The design screens on a light and on a dark desktop: captions and symbols on a picked row
// read on the fill that marks it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>
#include <QTest>

#include "app/design/dictionary_view.h"
#include "app/design/wizard_template_row.h"
#include "app/platform/study_session.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"
#include "core/application/autosave_coordinator.h"
#include "core/application/study_document.h"
#include "core/domain/study_template.h"
#include "core/kernel/scheduler.h"
#include "design_fixtures.h"
#include "tests/app/support/appearance_probe.h"
#include "tests/app/support/paint_recorder.h"

namespace sarvel::app {
namespace {

class DesignAppearance : public testing::AppearanceTest {
 protected:
  QColor color(ThemeColor c) const { return Theme::color(c, GetParam()); }
};

// The wizard's template list lies on surface1; the picked row on the accent's tint over it.
TEST_P(DesignAppearance, TheSpecialtyOfATemplateReadsPickedOrNot) {
  const QString specialty = QString::fromStdString(std::string(domain::specialty(domain::StudyTemplate::crswnpBiologics)));
  for (const bool picked : {false, true}) {
    SCOPED_TRACE(picked ? "picked" : "not picked");
    WizardTemplateRow row(domain::StudyTemplate::crswnpBiologics);
    row.resize(264, row.heightForWidth(264));
    row.setSelected(picked);
    const testing::PaintRecord drawn = testing::PaintRecorder::of(&row);
    const QColor pen = drawn.penOf(specialty);
    ASSERT_TRUE(pen.isValid());
    const QColor under =
        picked ? Theme::composite(color(ThemeColor::accentTint), color(ThemeColor::surface1)) : color(ThemeColor::surface1);
    EXPECT_GE(Theme::contrast(pen, under), Theme::kTextContrast) << pen.name().toStdString();
  }
}

// The type symbol and the identifier mark of the selected row, on the accent where the keyboard
// is and on its tint where it is not.
TEST_P(DesignAppearance, TheSymbolsOfTheSelectedDictionaryRowRead) {
  auto peso = testing::variable("peso", "Antropometría");
  peso.isIdentifier = true;
  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler{clock};
  application::StudyDocument document(testing::study({peso}), clock);
  application::AutosaveCoordinator autosave(scheduler, clock);
  StudySession session(document, autosave, std::nullopt);
  DictionaryView view(session, nullptr, clock);
  view.resize(1100, 400);
  view.show();
  QApplication::setActiveWindow(&view);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  auto* table = view.findChild<QTableView*>(QStringLiteral("dictionaryTable"));
  ASSERT_NE(table, nullptr);
  table->setFocus();
  table->selectRow(0);
  for (const bool keyboardThere : {true, false}) {
    SCOPED_TRACE(keyboardThere ? "table focused" : "focus elsewhere");
    if (!keyboardThere) view.findChild<QWidget*>(QStringLiteral("dictionarySearch"))->setFocus();
    QApplication::processEvents();
    const testing::PaintRecord drawn = testing::PaintRecorder::of(table->viewport());
    // The fill of the selected row: the accent, or its tint once the table lost the keyboard.
    const QPalette palette = table->palette();
    QColor selection;
    for (const auto& fill : drawn.fills) {
      if (fill.brush == palette.color(QPalette::Active, QPalette::Highlight) ||
          fill.brush == palette.color(QPalette::Inactive, QPalette::Highlight)) {
        selection = fill.brush;
      }
    }
    ASSERT_TRUE(selection.isValid());
    ASSERT_GE(drawn.images.size(), 2u);  // the type symbol and the identifier mark
    for (const QImage& symbol : drawn.images) {
      const QColor ink = testing::inkOf(symbol);
      ASSERT_TRUE(ink.isValid());
      EXPECT_GE(Theme::contrast(ink, selection), Theme::kSymbolContrast)
          << ink.name().toStdString() << " on " << selection.name().toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothAppearances, DesignAppearance, ::testing::Values(Appearance::light, Appearance::dark),
                         [](const ::testing::TestParamInfo<Appearance>& info) {
                           return info.param == Appearance::dark ? std::string("dark") : std::string("light");
                         });

}  // namespace
}  // namespace sarvel::app
