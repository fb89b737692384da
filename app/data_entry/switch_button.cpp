#include "app/data_entry/switch_button.h"

#include <QPainter>
#include <QPainterPath>

#include "app/platform/app_style.h"
#include "app/platform/theme.h"

namespace sarvel::app {

namespace {
// The track, with room around it for the focus ring.
constexpr QRectF kTrack(3, 3, 36, 20);
constexpr int kRingGap = 3;
}  // namespace

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

QSize SwitchButton::sizeHint() const { return {42, 26}; }

void SwitchButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = kTrack.translated(0, (height() - 26) / 2.0);
  // Off, the track is the strong hairline's grey, deep enough to stand out from the paper: the
  // switch must be seen to be used.
  const QColor paper = Theme::color(ThemeColor::paper);
  QColor fill = isChecked() ? Theme::color(ThemeColor::accent)
                            : Theme::readable(Theme::color(ThemeColor::hairlineStrong), paper, Theme::kSymbolContrast);
  if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.4f);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, 10, 10);
  const double knobX = isChecked() ? track.right() - 18 : track.left() + 2;
  p.setBrush(QColor(255, 255, 255));
  p.drawEllipse(QRectF(knobX, track.top() + 2, 16, 16));
  // Around the track, not on it: an on switch is filled with the accent already.
  if (AppStyle::showsFocus(this)) {
    AppStyle::drawFocusRing(&p, track.adjusted(-kRingGap, -kRingGap, kRingGap, kRingGap), 10 + kRingGap - 1, paper);
  }
}

}  // namespace sarvel::app
