#pragma once
// Showing or hiding a side panel of the study window moves it with a spring (response 0.34 s,
// damping fraction 0.86): the panel keeps its own width and slides in from, or out to, the
// window's edge while the editor beside it narrows or widens. One `PanelSlide` holds one
// panel's motion; on every layout pass the window asks it how much of the window the panel
// covers. The target width is read anew on every pass, so a window resized during the motion
// still lands on the right width.
#include <QEasingCurve>
#include <QObject>
#include <functional>

class QVariantAnimation;

namespace sarvel::app {

class PanelSlide final : public QObject {
  Q_OBJECT
 public:
  static constexpr double kResponseSeconds = 0.34;
  static constexpr double kDampingFraction = 0.86;
  // How long the motion runs by default: the spring is then within a thousandth of its rest.
  static constexpr int kDefaultDurationMs = 550;

  // The share of the way a spring released at rest has covered after `seconds`.
  static double springPosition(double seconds);
  // The spring over `kDefaultDurationMs`, as an easing curve (exactly 0 at the start and 1 at
  // the end); a longer or shorter duration stretches it.
  static QEasingCurve springCurve();

  explicit PanelSlide(std::function<void()> onStep, QObject* parent = nullptr);

  // 0 makes every change take effect at once.
  void setDuration(int milliseconds);
  int duration() const;
  bool isRunning() const;

  // The panel is shown (or hidden) from now on; the motion starts from the width the panel
  // covered at the last layout pass, so reversing half-way turns back from where it is.
  void start(bool toVisible);

  struct Frame {
    double covered;     // how much of the window's width the panel takes from its edge
    double panelWidth;  // the panel's own width (it slides, it is not squeezed)
    bool onScreen;      // false once a hidden panel has gone
  };
  // What to lay out this pass; `restingWidth` is the panel's width when at rest now (0 when
  // hidden).
  Frame frame(double restingWidth);

 private:
  std::function<void()> onStep_;
  QVariantAnimation* animation_;
  bool toVisible_ = true;
  double from_ = 0;
  double lastCovered_ = 0;
  double lastShownWidth_ = 0;
};

}  // namespace sarvel::app
