/*
 * Renders the update service's status as a toolbar control. Each status post from UpdateNotifier
 * becomes an UpdateButtonState in apply, and render maps its label to one of four looks: hidden, a
 * spinning icon, a percent text or a drawn symbol. Clicking only posts an install request back on
 * the notifier. Theme changes re-render, so the drawn colours follow the theme, and the spin
 * animation runs only while the label is the spinner.
 */
#include "app/updates/direct_update_toolbar_button.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVariantAnimation>

#include "app/platform/theme.h"
#include "app/updates/update_notifier.h"
#include "app/platform/plain_text.h"

namespace sarvel::app {
namespace {
constexpr int kSymbolSize = 16;

// Draws one frame of an eight-spoke spinner at the given rotation into a 32×32 pixmap with device
// pixel ratio 2, so it shows as 16×16 logical pixels and stays sharp on high-density screens.
QPixmap spinnerFrame(double angle, const QColor& color) {
  QPixmap pixmap(kSymbolSize * 2, kSymbolSize * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Moving the origin by half the symbol size (8 logical pixels) puts it at the symbol's centre,
  // so the rotations turn the spokes around that point.
  painter.translate(kSymbolSize / 2.0, kSymbolSize / 2.0);
  painter.rotate(angle);
  for (int i = 0; i < 8; ++i) {
    QColor spoke = color;
    // Spoke i gets alpha 0.2 + 0.1·i, running from 0.2 for the first spoke to 0.9 for the eighth,
    // which gives the fading tail; the eight 45° turns add up to a full circle.
    spoke.setAlphaF(0.2f + 0.1f * static_cast<float>(i));
    painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, -3.2), QPointF(0, -6.2));
    painter.rotate(45);
  }
  return pixmap;
}
}  // namespace

DirectUpdateToolbarButton::DirectUpdateToolbarButton(QWidget* parent)
    : QWidget(parent), button_(new QToolButton(this)), spin_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("directUpdateToolbarButton"));
  button_->setObjectName(QStringLiteral("directUpdateButton"));
  button_->setAutoRaise(true);
  button_->setFocusPolicy(Qt::TabFocus);
  button_->setMinimumWidth(28);
  button_->setIconSize(QSize(kSymbolSize, kSymbolSize));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(button_);
  // The angle runs from 0 to 360 over 900 ms and loops without end (loop count -1); each
  // valueChanged repaints the icon at the new angle.
  spin_->setStartValue(0.0);
  spin_->setEndValue(360.0);
  spin_->setDuration(900);
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
    button_->setIcon(QIcon(spinnerFrame(angle.toDouble(), Theme::color(ThemeColor::ink2))));
  });
  connect(button_, &QToolButton::clicked, this, [] { UpdateNotifier::shared().postInstallRequest(); });
  connect(&UpdateNotifier::shared(), &UpdateNotifier::directUpdateStatusDidChange, this,
          &DirectUpdateToolbarButton::apply);
  // Icons are not cached, so re-rendering on a theme change redraws them in the new colours.
  ThemeNotifier::track(this, [this] { render(); });
}

void DirectUpdateToolbarButton::apply(const QVariantMap& userInfo) {
  state_ = UpdateButtonState::fromUserInfo(userInfo);
  render();
}

// Draws the warning symbol for failedSymbol and the download symbol for every other label; render
// calls it only for labels other than spinner, percent and hidden.
QIcon DirectUpdateToolbarButton::symbolIcon(UpdateButtonState::Label label) const {
  QPixmap pixmap(kSymbolSize * 2, kSymbolSize * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Insetting the box by one logical pixel on each side (14×14 at 1,1) keeps the antialiased edges
  // inside the pixmap.
  const QRectF box(1, 1, kSymbolSize - 2, kSymbolSize - 2);
  if (label == UpdateButtonState::Label::failedSymbol) {
    // A filled warning triangle in the system orange with an exclamation mark.
    QPainterPath triangle;
    triangle.moveTo(box.center().x(), box.top());
    triangle.lineTo(box.right(), box.bottom());
    triangle.lineTo(box.left(), box.bottom());
    triangle.closeSubpath();
    const QColor orange = Theme::systemColor(SystemColor::orange);
    painter.fillPath(triangle, orange);
    painter.setPen(QPen(Theme::inkOn(orange), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(box.center().x(), box.top() + 5), QPointF(box.center().x(), box.bottom() - 4.5));
    painter.drawPoint(QPointF(box.center().x(), box.bottom() - 2));
  } else {
    // A filled circle in the accent colour with a downward arrow.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(ThemeColor::accent));
    painter.drawEllipse(box);
    painter.setPen(QPen(Theme::inkOn(Theme::color(ThemeColor::accent)), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double x = box.center().x();
    painter.drawLine(QPointF(x, box.top() + 3.5), QPointF(x, box.bottom() - 3.5));
    painter.drawPolyline(QPolygonF({QPointF(x - 3.2, box.bottom() - 6.5), QPointF(x, box.bottom() - 3.5),
                                    QPointF(x + 3.2, box.bottom() - 6.5)}));
  }
  return QIcon(pixmap);
}

void DirectUpdateToolbarButton::render() {
  const UpdateButtonState::Label label = state_.label();
  // A hidden label hides the whole wrapper widget, not just the inner button.
  setVisible(label != UpdateButtonState::Label::hidden);
  button_->setEnabled(state_.isEnabled());
  button_->setToolTip(plainToolTip(state_.toolTip()));
  // The tool tip goes through plainToolTip, while the accessible name takes the status text as it
  // is.
  button_->setAccessibleName(state_.toolTip());
  if (label == UpdateButtonState::Label::spinner) {
    button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button_->setText(QString());
    // The icon is set at once from the animation's current value, so the spinner shows before the
    // first valueChanged; starting the animation only when it is stopped keeps repeated renders
    // from restarting the rotation at 0.
    button_->setIcon(QIcon(spinnerFrame(spin_->currentValue().toDouble(), Theme::color(ThemeColor::ink2))));
    if (spin_->state() != QAbstractAnimation::Running) spin_->start();
    return;
  }
  // Every other label stops the animation; otherwise its valueChanged would keep overwriting the
  // icon or text set below.
  spin_->stop();
  if (label == UpdateButtonState::Label::percent) {
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button_->setIcon(QIcon());
    button_->setFont(Theme::monospacedFont(11, QFont::DemiBold));
    button_->setText(state_.percentText());
    return;
  }
  button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button_->setText(QString());
  // For hidden no icon is drawn, since the widget is invisible anyway.
  if (label != UpdateButtonState::Label::hidden) button_->setIcon(symbolIcon(label));
}

}  // namespace sarvel::app
