// The spring that moves a side panel in and out, as the easing curve the animation runs on.
#include "app/study_window/panel_slide.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sarvel::app {
namespace {

TEST(PanelSlide, SpringCurveStartsAtRestSettlesByItsResponseAndBarelyOvershoots) {
  const QEasingCurve curve = PanelSlide::springCurve();
  EXPECT_EQ(curve.valueForProgress(0), 0.0);
  EXPECT_EQ(curve.valueForProgress(1), 1.0);

  const double duration = PanelSlide::kDefaultDurationMs / 1000.0;
  double highest = 0;
  double previous = 0;
  bool reachedEnd = false;
  for (int step = 1; step <= 1000; ++step) {
    const double progress = step / 1000.0;
    const double value = curve.valueForProgress(progress);
    highest = std::max(highest, value);
    // It only moves forward until it first arrives, as a spring released from rest does.
    if (!reachedEnd) {
      EXPECT_GE(value, previous) << "at " << progress;
    }
    reachedEnd = reachedEnd || value >= 1;
    previous = value;
  }
  EXPECT_LT(highest, 1.01) << "a damping fraction of 0.86 overshoots by well under a percent";

  // Quick at first, then easing in: two thirds of the way by a third of the response time,
  // within a percent of rest by the response time itself.
  EXPECT_GT(curve.valueForProgress(PanelSlide::kResponseSeconds / 3 / duration), 0.6);
  EXPECT_NEAR(curve.valueForProgress(PanelSlide::kResponseSeconds / duration), 1.0, 0.01);
  EXPECT_NEAR(PanelSlide::springPosition(duration), 1.0, 0.001) << "the motion ends where the spring rests";
}

}  // namespace
}  // namespace sarvel::app
