// The design screens on a light and on a dark desktop: captions on a picked row read on the
// fill that marks it.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/design/wizard_template_row.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"
#include "core/domain/study_template.h"
#include "tests/app/support/appearance_probe.h"
#include "tests/app/support/paint_recorder.h"

namespace sarvel::app {
namespace {

class DesignAppearance : public ::testing::TestWithParam<Appearance> {
 protected:
  void SetUp() override {
    SymbolIcon::ensureIconTheme();  // as the application does at start
    original = QApplication::palette();
    QApplication::setPalette(testing::desktopPalette(GetParam()));
  }
  void TearDown() override { QApplication::setPalette(original); }
  QColor color(ThemeColor c) const { return Theme::color(c, GetParam()); }
  QPalette original;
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

INSTANTIATE_TEST_SUITE_P(BothAppearances, DesignAppearance, ::testing::Values(Appearance::light, Appearance::dark),
                         [](const ::testing::TestParamInfo<Appearance>& info) {
                           return info.param == Appearance::dark ? std::string("dark") : std::string("light");
                         });

}  // namespace
}  // namespace sarvel::app
