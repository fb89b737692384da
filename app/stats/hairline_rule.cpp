#include "app/stats/hairline_rule.h"

#include <QPainter>

#include "app/platform/theme.h"

namespace sarvel::app {

HairlineRule::HairlineRule(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {
  if (orientation == Qt::Horizontal) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
}

void HairlineRule::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::color(ThemeColor::hairline));
}

}  // namespace sarvel::app
