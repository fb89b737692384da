#pragma once
// A horizontal or vertical rule in the theme's hairline colour.
#include <QWidget>

namespace sarvel::app {

class HairlineRule : public QWidget {
  Q_OBJECT
 public:
  explicit HairlineRule(Qt::Orientation orientation, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Orientation orientation_;
};

}  // namespace sarvel::app
