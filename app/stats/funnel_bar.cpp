#include "app/stats/funnel_bar.h"

#include <QPainter>
#include <QPainterPath>

#include "app/stats/funnel_tab_model.h"

namespace sarvel::app {

FunnelBar::FunnelBar(const std::array<double, 4>& fractions, QWidget* parent) : QWidget(parent), fractions_(fractions) {
  setFixedHeight(18);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumWidth(60);
}

void FunnelBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 3, 3);
  painter.setClipPath(clip);
  painter.setPen(Qt::NoPen);
  double x = 0;
  for (std::size_t i = 0; i < fractions_.size(); ++i) {
    const FunnelGroup& group = FunnelTabModel::groups()[i];
    const double w = width() * fractions_[i];
    if (w <= 0) continue;
    QColor color = Theme::color(group.color);
    color.setAlphaF(static_cast<float>(color.alphaF() * group.opacity));
    painter.setBrush(color);
    painter.drawRect(QRectF(x, 0, w, height()));
    x += w;
  }
}

}  // namespace sarvel::app
