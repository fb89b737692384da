/*
 * Moves a side panel in or out with a spring easing on a QVariantAnimation that runs from 0 to 1.
 * The animation only calls onStep_ so the window lays out again; frame() then turns the
 * animation's current value into how much width the panel covers. start() begins from the width
 * the last frame reported (lastCovered_), and lastShownWidth_ keeps the width to slide out after
 * the resting width has dropped to 0.
 */
#include "app/study_window/panel_slide.h"

#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace sarvel::app {

double PanelSlide::springPosition(double seconds) {
  // Zero or negative time is the rest position.
  if (seconds <= 0) return 0;
  // An underdamped spring: natural frequency 2π / response, released from rest at 0 towards 1.
  const double omega = 2 * std::numbers::pi / kResponseSeconds;
  const double decay = kDampingFraction * omega;
  const double damped = omega * std::sqrt(1 - kDampingFraction * kDampingFraction);
  // At 0 the bracket is 1, so the position starts at exactly 0 and rises towards 1.
  return 1 - std::exp(-decay * seconds) * (std::cos(damped * seconds) + decay / damped * std::sin(damped * seconds));
}

namespace {
qreal springEasing(qreal progress) {
  // At 0.55 s the spring is still slightly off 1, so the curve's end is forced to exactly 1.
  if (progress >= 1) return 1;
  // Progress maps onto the seconds of the default duration, so any other duration stretches the
  // same shape.
  return PanelSlide::springPosition(progress * PanelSlide::kDefaultDurationMs / 1000.0);
}
}  // namespace

QEasingCurve PanelSlide::springCurve() {
  QEasingCurve curve;
  curve.setCustomType(&springEasing);
  return curve;
}

PanelSlide::PanelSlide(std::function<void()> onStep, QObject* parent)
    : QObject(parent), onStep_(std::move(onStep)), animation_(new QVariantAnimation(this)) {
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setEasingCurve(springCurve());
  animation_->setDuration(kDefaultDurationMs);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this] {
    if (onStep_) onStep_();
  });
  // The last pass takes the panel off screen or hands its width back to the resting layout.
  connect(animation_, &QVariantAnimation::finished, this, [this] {
    if (onStep_) onStep_();
  });
}

void PanelSlide::setDuration(int milliseconds) {
  // Setting 0 stops a running motion, so the next frame is the resting layout. Negative values are
  // stored as 0.
  if (milliseconds <= 0) animation_->stop();
  animation_->setDuration(std::max(0, milliseconds));
}

int PanelSlide::duration() const { return animation_->duration(); }

bool PanelSlide::isRunning() const { return animation_->state() == QAbstractAnimation::Running; }

void PanelSlide::start(bool toVisible) {
  toVisible_ = toVisible;
  // Starting from the last covered width lets a reversal half-way turn back from where the panel
  // is.
  from_ = lastCovered_;
  animation_->stop();
  // With duration 0 nothing runs, and frame() returns the resting width at once.
  if (animation_->duration() > 0) animation_->start();
}

PanelSlide::Frame PanelSlide::frame(double restingWidth) {
  // Remembers the last non-zero resting width; hiding makes the resting width 0, but the panel
  // still slides out at its old width.
  if (restingWidth > 0) lastShownWidth_ = restingWidth;
  Frame frame{restingWidth, restingWidth, restingWidth > 0};
  if (isRunning()) {
    const double panelWidth = toVisible_ ? restingWidth : lastShownWidth_;
    const double target = toVisible_ ? restingWidth : 0.0;
    const double progress = animation_->currentValue().toDouble();
    // The spring's slight overshoot is not shown: the panel never leaves the window's edge.
    const double covered = std::clamp(from_ + (target - from_) * progress, 0.0, panelWidth);
    frame = Frame{covered, panelWidth, true};
  }
  lastCovered_ = frame.covered;
  return frame;
}

}  // namespace sarvel::app
