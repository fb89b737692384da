/*
 * Implements three painted controls of the welcome window. Each keeps its hover flag from enter
 * and leave events, paints from theme colours, and registers with ThemeNotifier so a theme switch
 * repaints it. The background choice is made by WelcomePresentation, so the order of precedence
 * among pressed, selected and hovered lives there rather than here. RecentRow only reports clicks
 * and double clicks with its path; whether it is selected or ringed is set from outside through
 * setSelected and setRinged.
 */
#include "app/shell/welcome_controls.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/platform/app_style.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"
#include "app/shell/welcome_presentation.h"
#include "app/platform/plain_text.h"

namespace sarvel::app {
namespace {

// Scales the colour's own alpha instead of replacing it: an alpha of 0.8 at opacity 0.1 ends at
// 0.08.
QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

}  // namespace

CapsuleAction::CapsuleAction(QString systemImage, QString label, QWidget* parent)
    : QAbstractButton(parent), systemImage_(std::move(systemImage)) {
  setText(label);
  // The capsule's radius is half this height, 22, which makes both ends fully round.
  setFixedHeight(44);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  ThemeNotifier::track(this, [this] { update(); });
}

QSize CapsuleAction::sizeHint() const { return {300, 44}; }

void CapsuleAction::focusInEvent(QFocusEvent* event) {
  // The ring shows wherever the keyboard is, also on the first action as the window opens
  // (where Return and Space act); only a click, which needs no ring, puts none.
  keyboardFocus_ = event->reason() != Qt::MouseFocusReason;
  update();
  QAbstractButton::focusInEvent(event);
}

void CapsuleAction::keyPressEvent(QKeyEvent* event) {
  // Return or Enter with no modifier but the keypad flag; the keypad's Enter carries
  // KeypadModifier, so masking it out lets that key through. Every other key goes to the base
  // class, which handles Space.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
    // animateClick shows the pressed look briefly and then emits clicked, as a mouse click would.
    animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void CapsuleAction::focusOutEvent(QFocusEvent* event) {
  // The paint also checks hasFocus, but clearing here keeps the flag from outliving the focus it
  // was set for.
  keyboardFocus_ = false;
  update();
  QAbstractButton::focusOutEvent(event);
}

void CapsuleAction::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CapsuleAction::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void CapsuleAction::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect());
  const double radius = bounds.height() / 2;
  QPainterPath capsule;
  capsule.addRoundedRect(bounds, radius, radius);
  QColor fill;
  // isDown stays true while the mouse button or Space is held, so the pressed colour wins over the
  // hover colour.
  switch (WelcomePresentation::capsuleBackground(isDown(), hovered_)) {
    case WelcomePresentation::CapsuleBackground::pressed:
      fill = withOpacity(Theme::color(ThemeColor::ink0), 0.1);
      break;
    case WelcomePresentation::CapsuleBackground::hovered: fill = Theme::color(ThemeColor::hover); break;
    case WelcomePresentation::CapsuleBackground::rest: fill = Theme::color(ThemeColor::surface1); break;
  }
  painter.fillPath(capsule, fill);
  QPainterPath outline;
  // Inset by half a pixel so the 1-pixel stroke lands inside the widget on whole pixels instead of
  // being half clipped at the edge.
  outline.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
  painter.strokePath(outline, QPen(Theme::color(ThemeColor::hairline), 1));
  // keyboardFocus_ records how focus arrived; hasFocus confirms the widget still holds it.
  if (keyboardFocus_ && hasFocus()) AppStyle::drawFocusRing(&painter, bounds, radius - 1, fill);

  const int symbolBox = 18;
  // An 18-point square 18 in from the left and centred vertically: at height 44 it spans y 13 to
  // 30.
  const QRect symbolRect(18, (height() - symbolBox) / 2, symbolBox, symbolBox);
  // The symbol is rendered at 16 and scaled up to the 18-point box, keeping its aspect ratio.
  painter.drawPixmap(symbolRect, SymbolIcon::pixmap(systemImage_, 16, Theme::color(ThemeColor::ink2), devicePixelRatioF())
                                     .scaled(symbolBox, symbolBox, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  painter.setPen(Theme::color(ThemeColor::ink0));
  painter.setFont(Theme::uiFont(14, QFont::Medium));
  // The text starts 12 after the symbol, at x 48, and keeps 18 free on the right: at width 300 it
  // is 234 wide, and longer labels are elided at the end.
  const QRect textRect(symbolRect.right() + 1 + 12, 0, width() - symbolRect.right() - 1 - 12 - 18, height());
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

RecentRow::RecentRow(QString path, QString home, QWidget* parent)
    : QWidget(parent),
      path_(std::move(path)),
      name_(shownText(WelcomePresentation::nameLine(path_))),
      prettyPath_(shownText(WelcomePresentation::prettyPath(path_, home))) {
  setObjectName(QStringLiteral("recentRow"));
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Fixed at 50: 34 of content plus 8 above and 8 below.
  setFixedHeight(sizeHint().height());
  // The tooltip carries the full path, since the painted lines shorten it and elide it.
  setToolTip(plainToolTip(path_));
  ThemeNotifier::track(this, [this] { update(); });
}

QSize RecentRow::sizeHint() const { return {300, 8 + 34 + 8}; }

// Repaints only on a real change; the owner calls this on every row whenever the selection moves.
void RecentRow::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void RecentRow::setRinged(bool ringed) {
  if (ringed_ == ringed) return;
  ringed_ = ringed;
  update();
}

void RecentRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void RecentRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

void RecentRow::mousePressEvent(QMouseEvent* event) {
  // Emits on the press, not on the release, and still passes the event to QWidget.
  if (event->button() == Qt::LeftButton) Q_EMIT clicked(path_);
  QWidget::mousePressEvent(event);
}

void RecentRow::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base class is not called; the first press of the pair has already emitted clicked.
  if (event->button() == Qt::LeftButton) Q_EMIT doubleClicked(path_);
}

void RecentRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = Qt::transparent;
  switch (WelcomePresentation::rowBackground(selected_, hovered_)) {
    case WelcomePresentation::RowBackground::selected: fill = Theme::color(ThemeColor::accentTint); break;
    case WelcomePresentation::RowBackground::hovered: fill = Theme::color(ThemeColor::hover); break;
    case WelcomePresentation::RowBackground::clear: break;
  }
  // The recents pane is surface1; the row's tint or hover lies over it, and the texts on both.
  const QColor under = Theme::composite(fill, Theme::color(ThemeColor::surface1));
  if (fill.alpha() > 0) {
    QPainterPath background;
    // Inset 8 on each side so the rounded highlight keeps clear of the pane's edges.
    background.addRoundedRect(QRectF(rect()).adjusted(8, 0, -8, 0), 6, 6);
    painter.fillPath(background, fill);
  }
  if (ringed_) AppStyle::drawFocusRing(&painter, QRectF(rect()).adjusted(8, 0, -8, 0), 6, under);
  // Content inset 14 + 8 on the sides and 8 above and below.
  const QRect content = rect().adjusted(22, 8, -22, -8);
  const QRect iconBox(content.left(), content.top(), 28, 34);
  const QPixmap icon =
      SymbolIcon::pixmap(QStringLiteral("doc.text"), 18, Theme::color(ThemeColor::accent), devicePixelRatioF());
  // center() of the 28-wide box starting at x 22 is 35, half a point left of its true middle 35.5;
  // the +1 places the 18-wide icon at 27 to 44, centred in the box.
  painter.drawPixmap(QRect(iconBox.center().x() - 9 + 1, iconBox.center().y() - 9 + 1, 18, 18), icon);

  const int textLeft = iconBox.right() + 1 + 10;
  const int textWidth = content.right() + 1 - textLeft;
  const QFont nameFont = Theme::uiFont(13, QFont::DemiBold);
  const QFont pathFont = Theme::monospacedFont(11);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics pathMetrics(pathFont);
  // The name and path lines, with a 2-point gap between them, are centred as one block in the
  // 34-point content height.
  const int blockHeight = nameMetrics.height() + 2 + pathMetrics.height();
  const int top = content.top() + (content.height() - blockHeight) / 2;
  painter.setFont(nameFont);
  painter.setPen(Theme::color(ThemeColor::ink0));
  painter.drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(name_, Qt::ElideRight, textWidth));
  painter.setFont(pathFont);
  // ink3 goes through readable() against under, so the path keeps text contrast over a tint or a
  // hover.
  painter.setPen(Theme::readable(Theme::color(ThemeColor::ink3), under, Theme::kTextContrast));
  painter.drawText(QRect(textLeft, top + nameMetrics.height() + 2, textWidth, pathMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, pathMetrics.elidedText(prettyPath_, Qt::ElideMiddle, textWidth));
}

CloseDot::CloseDot(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("welcomeClose"));
  // Matches sizeHint; with NoFocus the control is reached only by the mouse.
  setFixedSize(13, 13);
  setAccessibleName(QStringLiteral("Cerrar"));
  setToolTip(QStringLiteral("Cerrar"));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  ThemeNotifier::track(this, [this] { update(); });
}

void CloseDot::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CloseDot::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void CloseDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by a quarter pixel so the 0.5-wide pen stays inside the 13-pixel square.
  const QRectF circle = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
  painter.setPen(QPen(Theme::color(ThemeColor::hairline), 0.5));
  // The fill is ink3 at 18% at rest and 40% under the pointer.
  painter.setBrush(withOpacity(Theme::color(ThemeColor::ink3), hovered_ ? 0.4 : 0.18));
  painter.drawEllipse(circle);
  if (hovered_) {
    const QPointF c = circle.center();
    // Each stroke runs 2.2 from the centre in both directions, about 4.4 across on each axis.
    const double arm = 2.2;
    painter.setPen(QPen(withOpacity(Theme::color(ThemeColor::ink0), 0.7), 1.3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(c.x() - arm, c.y() - arm), QPointF(c.x() + arm, c.y() + arm));
    painter.drawLine(QPointF(c.x() - arm, c.y() + arm), QPointF(c.x() + arm, c.y() - arm));
  }
}

}  // namespace sarvel::app
