/*
 * Draws a tool button whose label is a single row, in one of two forms: a spinning three-quarter
 * arc before the text, or an optional orange dot and symbol before the text. setBusy and
 * setPendingDot change that state and ask for both a new layout and a repaint. sizeHint and
 * paintEvent add up the same parts in the same order, so the measured width matches what is drawn.
 */
#include "app/data_entry/save_status_button.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVariantAnimation>

#include "app/platform/theme.h"

namespace sarvel::app {

SaveStatusButton::SaveStatusButton(QWidget* parent) : QToolButton(parent), spin_(new QVariantAnimation(this)) {
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // One turn a second while a save runs; stopped otherwise.
  spin_->setStartValue(0.0);
  spin_->setEndValue(360.0);
  spin_->setDuration(1000);
  // A loop count of -1 repeats the turn until setBusy(false) stops it; each new value is stored in
  // angle_ and triggers a repaint.
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    angle_ = value.toReal();
    update();
  });
}

void SaveStatusButton::setBusy(bool busy) {
  // Returning early on an unchanged value keeps repeated status refreshes from restarting the spin
  // at 0 degrees.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy_) {
    spin_->start();
  } else {
    spin_->stop();
  }
  // The width changes with this state: busy shows a 12 + 6 indicator in place of a 16 + 4 symbol,
  // so the layout must ask for a new sizeHint.
  updateGeometry();
  update();
}

void SaveStatusButton::setPendingDot(bool shown) {
  if (shown == dot_) return;
  dot_ = shown;
  updateGeometry();
  update();
}

int SaveStatusButton::padding() const {
  // Where the style starts a tool button's label inside its frame.
  return style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 4;
}

// With a dot and a symbol shown, the width is the text width + 20 + 11.
int SaveStatusButton::contentWidth() const {
  int width = fontMetrics().horizontalAdvance(text());
  if (busy_) {
    width += kIndicatorSize + kIndicatorGap;
  } else {
    if (!icon().isNull()) width += kSymbolSize + kSymbolGap;
    if (dot_) width += kDotDiameter + kDotGap;
  }
  return width;
}

QSize SaveStatusButton::sizeHint() const {
  const int height = std::max(fontMetrics().height(), kSymbolSize) + 2 * (padding() - 1);
  return {contentWidth() + 2 * padding(), height};
}

void SaveStatusButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  // The frame and its hover and press states as the style draws a tool button, without a label.
  QStyleOptionToolButton frame;
  initStyleOption(&frame);
  // Clearing these keeps the style from drawing its own label under the one painted below.
  frame.text.clear();
  frame.icon = QIcon();
  painter.drawComplexControl(QStyle::CC_ToolButton, frame);

  painter.setRenderHint(QPainter::Antialiasing);
  const QRect content = rect().adjusted(padding(), 0, -padding(), 0);
  const int middle = content.center().y();
  int x = content.left();
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  const QColor ink = palette().color(group, QPalette::ButtonText);
  if (busy_) {
    // An arc of three quarters turning around the indicator's centre.
    const QRectF ring(x + 1.5, middle - kIndicatorSize / 2.0 + 1.5, kIndicatorSize - 3, kIndicatorSize - 3);
    painter.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // QPainter measures angles in sixteenths of a degree, counter-clockwise positive, so a
    // negative start that grows turns the arc clockwise.
    painter.drawArc(ring, static_cast<int>(-angle_ * 16), 270 * 16);
    x += kIndicatorSize + kIndicatorGap;
  } else {
    if (dot_) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(Theme::systemColor(SystemColor::orange));
      painter.drawEllipse(QRectF(x, middle - kDotDiameter / 2.0, kDotDiameter, kDotDiameter));
      x += kDotDiameter + kDotGap;
    }
    if (!icon().isNull()) {
      const QPixmap symbol = icon().pixmap(QSize(kSymbolSize, kSymbolSize), devicePixelRatioF(),
                                           isEnabled() ? QIcon::Normal : QIcon::Disabled);
      painter.drawPixmap(x, middle - kSymbolSize / 2, symbol);
      x += kSymbolSize + kSymbolGap;
    }
  }
  painter.setPen(ink);
  painter.drawText(QRect(x, content.top(), content.right() - x + 1, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
}

}  // namespace sarvel::app
