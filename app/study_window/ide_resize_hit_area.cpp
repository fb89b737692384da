/*
 * Turns pointer events on a narrow handle into drag callbacks and an accent line. A left press
 * records the pointer's global x, each later move reports its offset from that point to onResize_,
 * and the left release calls onEnded_. The hovered_ and dragging_ flags are shared by the event
 * handlers and paintEvent, which draws only what indicator() returns, so that static function
 * alone decides the line's place and width.
 */
#include "app/study_window/ide_resize_hit_area.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/platform/theme.h"

namespace sarvel::app {

IDEResizeHitArea::Indicator IDEResizeHitArea::indicator(Edge edge, bool isHovered, bool isDragging) {
  // Example: a left edge while dragging gives x 10 and width 2 (12 minus 2), and while only
  // hovered gives x 11 and width 1; a right edge always starts at x 0.
  const int width = isDragging ? 2 : 1;
  // The line faces the editor: the trailing side of the left panel's handle, the leading side
  // of the right panel's.
  return {edge == Edge::left ? kWidth - width : 0, width, isHovered || isDragging};
}

IDEResizeHitArea::IDEResizeHitArea(Edge edge, std::function<void(double)> onResize, std::function<void()> onEnded,
                                   QWidget* parent)
    : QWidget(parent), edge_(edge), onResize_(std::move(onResize)), onEnded_(std::move(onEnded)) {
  // The width must stay kWidth, because indicator() places the line using kWidth and not the
  // widget's real width.
  setFixedWidth(kWidth);
  setCursor(Qt::SizeHorCursor);
  setAttribute(Qt::WA_Hover);
  setObjectName(edge == Edge::left ? QStringLiteral("leftResizeHandle") : QStringLiteral("rightResizeHandle"));
}

void IDEResizeHitArea::paintEvent(QPaintEvent*) {
  const Indicator line = indicator(edge_, hovered_, dragging_);
  if (!line.visible) return;
  QPainter painter(this);
  painter.fillRect(QRect(line.x, 0, line.width, height()), Theme::color(ThemeColor::accent));
}

void IDEResizeHitArea::enterEvent(QEnterEvent* event) {
  // A synthetic enter (the handle shown or moved while the pointer is elsewhere) is no hover.
  if (!rect().contains(mapFromGlobal(event->globalPosition().toPoint()))) return;
  hovered_ = true;
  update();
}

void IDEResizeHitArea::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void IDEResizeHitArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  // The start is kept in global coordinates because the handle itself moves as the panel resizes
  // under the drag; a local x would shift with it and distort the translation.
  startX_ = event->globalPosition().x();
  update();
  // A translation of 0 at the press tells the owner a drag has begun before any move arrives.
  if (onResize_) onResize_(0);
}

void IDEResizeHitArea::mouseMoveEvent(QMouseEvent* event) {
  // Moves without a left press (plain hovering) report nothing.
  if (!dragging_) return;
  if (onResize_) onResize_(event->globalPosition().x() - startX_);
}

void IDEResizeHitArea::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing another button during a drag leaves the drag running.
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  update();
  if (onEnded_) onEnded_();
}

}  // namespace sarvel::app
