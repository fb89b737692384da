#include "app/terminal/terminal_chrome_button.h"

#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "app/platform/app_style.h"
#include "app/platform/theme.h"

namespace sarvel::app {

namespace {

// The two symbols the icon theme has no plain outline for, drawn here: a terminal window
// with a prompt, and a filled circle with a cross cut out of it.
QPixmap drawnSymbol(const QString& name, const QColor& color, int size, qreal ratio) {
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  if (name == QStringLiteral("utilities-terminal")) {
    // Strokes of whole device pixels laid on the pixel grid: at the size of a tab's symbol a
    // stroke between two pixel rows would show in neither at full ink, and the symbol would
    // read far fainter than its colour.
    const qreal strokePixels = std::max(1.0, std::round(s / 12.0 * ratio));
    const qreal centre = std::fmod(strokePixels, 2.0) / 2;
    const auto snap = [&](qreal v) { return (std::floor(v * ratio) + centre) / ratio; };
    QPen pen(color, strokePixels / ratio);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(QPointF(snap(s * 0.06), snap(s * 0.14)), QPointF(snap(s * 0.94), snap(s * 0.86))), s * 0.14,
                      s * 0.14);
    p.drawPolyline(QPolygonF({QPointF(snap(s * 0.26), snap(s * 0.36)), QPointF(snap(s * 0.42), snap(s * 0.5)),
                              QPointF(snap(s * 0.26), snap(s * 0.64))}));
    p.drawLine(QPointF(snap(s * 0.5), snap(s * 0.66)), QPointF(snap(s * 0.72), snap(s * 0.66)));
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    QPen cross(Qt::black, std::max(1.2, s / 9.0));
    cross.setCapStyle(Qt::RoundCap);
    p.setPen(cross);
    p.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
    p.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
  }
  return pixmap;
}

}  // namespace

QPixmap tintedIcon(const QString& name, const QColor& color, int size, qreal ratio) {
  if (name == QStringLiteral("utilities-terminal") || name == QStringLiteral("window-close"))
    return drawnSymbol(name, color, size, ratio);
  QPixmap pixmap = QIcon::fromTheme(name).pixmap(QSize(size, size), ratio);
  if (pixmap.isNull()) return pixmap;
  QPainter p(&pixmap);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(pixmap.rect(), color);
  return pixmap;
}

TerminalChromeButton::TerminalChromeButton(const QString& iconName, bool isActive, QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName), isActive_(isActive) {
  setFixedSize(24, 24);
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::TabFocus);
}

void TerminalChromeButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
    animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void TerminalChromeButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isDown()) {
    QColor pressed = Theme::color(ThemeColor::ink0);
    pressed.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(pressed);
    p.drawRoundedRect(rect(), 5, 5);
  }
  const QColor ink = Theme::color(isActive_ ? ThemeColor::chromeActive : ThemeColor::ink1);
  const QPixmap icon = tintedIcon(iconName_, ink, 16, devicePixelRatioF());
  p.drawPixmap(QRect(4, 4, 16, 16), icon);
  if (AppStyle::showsFocus(this)) AppStyle::drawFocusRing(&p, QRectF(rect()), 5, Theme::color(ThemeColor::surface1));
}

}  // namespace sarvel::app
