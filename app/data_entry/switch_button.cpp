#include "app/data_entry/switch_button.h"

#include <QPainter>
#include <QPainterPath>

#include "app/platform/theme.h"

namespace sarvel::app {

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

QSize SwitchButton::sizeHint() const { return {38, 22}; }

void SwitchButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(1, 1, 36, 20).translated(0, (height() - 22) / 2.0);
  QColor fill = isChecked() ? Theme::color(ThemeColor::accent) : Theme::color(ThemeColor::hairlineStrong);
  if (!isEnabled()) fill.setAlphaF(0.4);
  p.setPen(hasFocus() ? QPen(Theme::color(ThemeColor::accent), 1.5) : Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, 10, 10);
  const double knobX = isChecked() ? track.right() - 18 : track.left() + 2;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255));
  p.drawEllipse(QRectF(knobX, track.top() + 2, 16, 16));
}

}  // namespace sarvel::app
