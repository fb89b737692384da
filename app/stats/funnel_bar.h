#pragma once
// The stacked bar of one timepoint of the follow-up funnel: four segments side by side, each
// as wide as its share of the width, clipped as a whole to a rounded rectangle, with no track
// behind them (an empty timepoint leaves the bar area blank).
#include <QWidget>
#include <array>

class QPainter;

namespace sarvel::app {

struct FunnelGroup;

// One segment of a bar, or a legend's swatch, in `group`'s fill; its edge is drawn inside `rect`
// where the fill alone would not stand out from the card.
void paintFunnelGroup(QPainter& painter, const FunnelGroup& group, const QRectF& rect, qreal radius = 0);

class FunnelBar : public QWidget {
  Q_OBJECT
 public:
  FunnelBar(const std::array<double, 4>& fractions, QWidget* parent = nullptr);

  const std::array<double, 4>& fractions() const { return fractions_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<double, 4> fractions_;
};

}  // namespace sarvel::app
