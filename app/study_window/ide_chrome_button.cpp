/*
 * Paints and drives a chrome button. setSymbol, setStyle and setBusy store state and request a
 * repaint; paintEvent reads all of it: fill from the style, ink from the button's own colour or
 * the style, dimmed when disabled, then either a spinner arc or the symbol pixmap with a focus
 * ring.
 */
#include "app/study_window/ide_chrome_button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "app/platform/app_style.h"
#include "app/platform/symbol_icon.h"

namespace sarvel::app {

IDEChromeButton::IDEChromeButton(const QString& symbol, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
  setToolTip(tooltip);
  setFixedSize(24, 24);
  setCursor(Qt::ArrowCursor);
  // Kept out of the focus chain until setKeyboardReachable opts in.
  setFocusPolicy(Qt::NoFocus);
  ThemeNotifier::track(this, [this] { update(); });
}

void IDEChromeButton::setSymbol(const QString& symbol, std::optional<ThemeColor> ownColor) {
  // refresh calls this on every session signal, so unchanged arguments skip the repaint.
  if (symbol_ == symbol && ownColor_ == ownColor) return;
  symbol_ = symbol;
  ownColor_ = ownColor;
  update();
}

void IDEChromeButton::setStyle(IDEChromeButtonStyle style) {
  style_ = style;
  update();
}

void IDEChromeButton::setKeyboardReachable(bool reachable) {
  setFocusPolicy(reachable ? Qt::TabFocus : Qt::NoFocus);
}

void IDEChromeButton::keyPressEvent(QKeyEvent* event) {
  // Return or Enter, alone or from the keypad, clicks the button; while disabled the key is still
  // consumed without a click.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
    if (isEnabled()) animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void IDEChromeButton::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  // The timer is made on the first busy state and reused; each 80 ms tick turns 30°, a full turn
  // in 12 ticks, 960 ms.
  if (busy && !spinner_) {
    spinner_ = new QTimer(this);
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
      spinnerAngle_ = (spinnerAngle_ + 30) % 360;
      update();
    });
  }
  if (spinner_) busy ? spinner_->start() : spinner_->stop();
  update();
}

void IDEChromeButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const Appearance appearance = Theme::currentAppearance();
  if (const auto fill = style_.background(isDown(), appearance)) painter.fillRect(rect(), *fill);
  QColor ink = Theme::color(ownColor_.value_or(style_.labelColor()), appearance);
  if (!isEnabled()) ink.setAlphaF(ink.alphaF() * 0.4f);
  if (busy_) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ink, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt arc angles are in sixteenths of a degree; the negative start turns clockwise as
    // spinnerAngle_ grows, and the 270° arc leaves a gap that shows the motion.
    painter.drawArc(QRectF(6.5, 6.5, 11, 11), -spinnerAngle_ * 16, 270 * 16);
    return;
  }
  const QPixmap symbol = SymbolIcon::pixmap(symbol_, 16, ink, devicePixelRatioF());
  // A 16 px symbol at (4, 4) is centred in the 24 px frame.
  painter.drawPixmap(QPoint(4, 4), symbol);
  if (AppStyle::showsFocus(this)) AppStyle::drawFocusRing(&painter, QRectF(rect()), 4, Theme::color(ThemeColor::paper));
}

}  // namespace sarvel::app
