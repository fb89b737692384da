#pragma once
// The stacked bar of one timepoint of the follow-up funnel: four segments side by side, each
// as wide as its share of the width, clipped as a whole to a rounded rectangle, with no track
// behind them (an empty timepoint leaves the bar area blank).
#include <QWidget>
#include <array>

namespace sarvel::app {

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
