/*
 * Paints one wizard header step: an 18-pixel disc holding the 1-based step number, then the title
 * from WizardController::badgeTitle to its right. setState picks the colours and the title weight
 * and redraws only on a real change. The size hint is measured with the bold title font, so the
 * badge's width is the same in every state.
 */
#include "app/design/wizard_step_badge.h"

#include <QFontMetrics>
#include <QPainter>

#include "app/platform/theme.h"

namespace sarvel::app {
namespace {
// The current step's title is demibold; the others are normal weight.
QFont titleFont(bool current) { return Theme::uiFont(12, current ? QFont::DemiBold : QFont::Normal); }
QString titleOf(WizardStep step) { return QString::fromStdString(WizardController::badgeTitle(step)); }
}  // namespace

WizardStepBadge::WizardStepBadge(WizardStep step, QWidget* parent) : QWidget(parent), step_(step) {
  // The name ends in the step's int, for example "stepBadge0" for the name step.
  setObjectName(QStringLiteral("stepBadge%1").arg(static_cast<int>(step)));
  setAccessibleName(titleOf(step));
}

void WizardStepBadge::setState(WizardController::BadgeState state) {
  if (state_ == state) return;
  state_ = state;
  updateGeometry();
  update();
}

QSize WizardStepBadge::sizeHint() const {
  // The width is the 18-pixel disc, a 6-pixel gap, the title's width in the demibold font, and 2
  // pixels spare. The title is drawn at x = 24.
  return {18 + 6 + QFontMetrics(titleFont(true)).horizontalAdvance(titleOf(step_)) + 2, 18};
}

void WizardStepBadge::paintEvent(QPaintEvent*) {
  using State = WizardController::BadgeState;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Centres the disc vertically; a height of 24 gives a top of 3.
  const int top = (height() - 18) / 2;
  QColor disc, number;
  switch (state_) {
    case State::current:
      disc = Theme::color(ThemeColor::accent);
      number = Theme::inkOn(disc);
      break;
    case State::done:
      disc = Theme::color(ThemeColor::accent);
      // A done step shows the accent colour at 20% opacity with an accent number. An upcoming step
      // uses ink3 at 10%.
      disc.setAlphaF(disc.alphaF() * 0.2);
      number = Theme::color(ThemeColor::accent);
      break;
    case State::upcoming:
      disc = Theme::color(ThemeColor::ink3);
      disc.setAlphaF(disc.alphaF() * 0.1);
      number = Theme::color(ThemeColor::ink3);
      break;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  painter.drawEllipse(QRectF(0, top, 18, 18));
  painter.setPen(number);
  painter.setFont(Theme::monospacedFont(11, QFont::Bold));
  painter.drawText(QRect(0, top, 18, 18), Qt::AlignCenter, QString::number(static_cast<int>(step_) + 1));
  const bool current = state_ == State::current;
  painter.setFont(titleFont(current));
  painter.setPen(Theme::color(current ? ThemeColor::ink0 : ThemeColor::ink2));
  // The title fills the width right of the disc and gap, vertically centred.
  painter.drawText(QRect(24, 0, width() - 24, height()), Qt::AlignLeft | Qt::AlignVCenter, titleOf(step_));
}

}  // namespace sarvel::app
