#include "app/terminal/terminal_chrome_button.h"

#include <QIcon>
#include <QPainter>

#include "app/platform/theme.h"

namespace sarvel::app {

QPixmap tintedIcon(const QString& name, const QColor& color, int size, qreal ratio) {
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
  setFocusPolicy(Qt::NoFocus);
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
}

}  // namespace sarvel::app
