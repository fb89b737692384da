/*
 * Draws one terminal tab as a pill made of an icon button and a title button. Clicks on either
 * button are wired to the focus and close callbacks. A hover change flips the state, restarts the
 * hover animation from its current progress and restyles. The animation's value goes into
 * hoverProgress_, which paintEvent turns into the background's alpha. The icon, colours and help
 * text are all read from TerminalTabButtonState, so restyle re-reads them after each state change.
 */
#include "app/terminal/terminal_tab_button.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "app/platform/app_style.h"
#include "app/terminal/terminal_chrome_button.h"
#include "app/platform/plain_text.h"

namespace sarvel::app {

TerminalTabButton::TerminalTabButton(const terminal::SarvelTerminalTab& tab, bool isActive, std::function<void()> onFocus,
                                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), onFocus_(std::move(onFocus)), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("terminalTab"));
  state_.isActive = isActive;
  state_.folderPath = QString::fromStdString(tab.cwdURL.string());
  setFixedHeight(26);
  setToolTip(plainToolTip(state_.folderPath));
  setAttribute(Qt::WA_Hover);
  // A stop of the Tab order: Space or Return makes it the active tab, as a click does.
  setFocusPolicy(Qt::TabFocus);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(7, 0, 10, 0);
  row->setSpacing(6);
  icon_ = new QToolButton(this);
  icon_->setObjectName(QStringLiteral("terminalTabIcon"));
  icon_->setAutoRaise(true);
  icon_->setFixedSize(14, 14);
  icon_->setIconSize(QSize(12, 12));
  // Neither inner button takes keyboard focus, so the whole tab is a single Tab stop and its keys
  // reach keyPressEvent.
  icon_->setFocusPolicy(Qt::NoFocus);
  icon_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
  title_ = new QToolButton(this);
  title_->setObjectName(QStringLiteral("terminalTabTitle"));
  title_->setText(shownText(tab.title));
  title_->setAutoRaise(true);
  title_->setFocusPolicy(Qt::NoFocus);
  title_->setFont(Theme::uiFont(11, QFont::Medium));
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addWidget(title_, 0, Qt::AlignVCenter);

  connect(icon_, &QToolButton::clicked, this, [this] {
    // The icon's role is read at click time: while hovered it closes the tab, otherwise it focuses
    // it just as the title does.
    if (state_.iconAction() == TerminalTabButtonState::IconAction::close) {
      if (onClose_) onClose_();
    } else if (onFocus_) {
      onFocus_();
    }
  });
  connect(title_, &QToolButton::clicked, this, [this] {
    if (onFocus_) onFocus_();
  });
  // The hover change eases out over 0.1 s: the ease-out cubic Bézier (0, 0, 0.58, 1).
  QEasingCurve easeOut(QEasingCurve::BezierSpline);
  easeOut.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  hoverAnimation_.setEasingCurve(easeOut);
  hoverAnimation_.setDuration(100);
  connect(&hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    hoverProgress_ = value.toReal();
    update();
  });
  // The icon tint and the title colour are baked into a pixmap and a stylesheet, so a theme change
  // has to rebuild them.
  ThemeNotifier::track(this, [this] { restyle(); });
}

void TerminalTabButton::restyle() {
  icon_->setIcon(QIcon(tintedIcon(state_.iconName(), state_.iconInk(), 12, devicePixelRatioF())));
  icon_->setToolTip(plainToolTip(state_.iconHelp()));
  title_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; color: %1; }")
                            .arg(Theme::css(state_.titleInk())));
  update();
}

void TerminalTabButton::setHovering(bool hovering) {
  if (state_.isHovering == hovering) return;
  state_.isHovering = hovering;
  // From wherever the last change got to, so a quick in-and-out never jumps.
  hoverAnimation_.stop();
  // Example: leaving at 0.5, halfway through the fade-in, animates from 0.5 down to 0 over the
  // full 100 ms rather than from 1.
  hoverAnimation_.setStartValue(hoverProgress_);
  hoverAnimation_.setEndValue(hovering ? 1.0 : 0.0);
  hoverAnimation_.start();
  // The icon swaps to the close mark at once; only the background eases.
  restyle();
}

void TerminalTabButton::enterEvent(QEnterEvent*) { setHovering(true); }
void TerminalTabButton::leaveEvent(QEvent*) { setHovering(false); }

void TerminalTabButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onFocus_) onFocus_();
}

void TerminalTabButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // These keys activate the tab only with no modifier other than the keypad one; Shift+Space and
  // similar combinations go on to QWidget.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
      !(event->modifiers() & ~Qt::KeypadModifier)) {
    if (onFocus_) onFocus_();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TerminalTabButton::paintEvent(QPaintEvent*) {
  const QColor background = state_.background(hoverProgress_);
  const bool ringed = AppStyle::showsFocus(this);
  // An inactive tab with the pointer away has a fully transparent background, so without a focus
  // ring there is nothing to paint.
  if (background.alpha() == 0 && !ringed) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 7, 7);
  p.fillPath(path, background);
  // The ring is drawn against the tab's background composited on surface1, the colour that
  // actually shows under it.
  if (ringed) AppStyle::drawFocusRing(&p, QRectF(rect()), 7, Theme::composite(background, Theme::color(ThemeColor::surface1)));
}

}  // namespace sarvel::app
