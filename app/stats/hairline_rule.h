#pragma once
// A horizontal or vertical rule in the theme's hairline colour, `thickness` points thick. A
// line thinner than one device pixel is drawn one device pixel thick, so it never vanishes
// on a screen of ordinary density and stays sharp on a dense one.
#include <QWidget>

namespace sarvel::app {

class HairlineRule : public QWidget {
  Q_OBJECT
 public:
  explicit HairlineRule(Qt::Orientation orientation, QWidget* parent = nullptr, double thickness = 1.0);

  double thickness() const { return thickness_; }
  // The thickness drawn, in points, on a screen of `devicePixelRatio` device pixels per point:
  // `thickness` rounded to whole device pixels, at least one.
  static double paintedThickness(double thickness, double devicePixelRatio);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Orientation orientation_;
  double thickness_;
};

}  // namespace sarvel::app
