/*
 * Builds a horizontal bar whose layout starts as a stretch followed by the count label. addButton
 * inserts each button at the next leading slot, so buttons appear left to right in the order
 * added. addTrailingWidget inserts just before the count, after the stretch. Button icons are set
 * in ThemeNotifier callbacks, and paintEvent draws the background and bottom hairline itself.
 */
#include "app/design/design_action_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"

namespace sarvel::app {

DesignActionBar::DesignActionBar(QWidget* parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)), count_(new QLabel(this)) {
  layout_->setContentsMargins(12, 8, 12, 8);
  layout_->setSpacing(8);
  layout_->addStretch();
  layout_->addWidget(count_);
  count_->setObjectName(QStringLiteral("countLabel"));
  count_->setFont(Theme::uiFont(11));
  ThemeNotifier::track(this, [this] {
    count_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2)));
    update();
  });
}

QPushButton* DesignActionBar::addButton(const QString& title, std::string_view symbol, const QString& objectName,
                                        bool destructive) {
  auto* button = new QPushButton(title, this);
  button->setObjectName(objectName);
  button->setAutoDefault(false);
  button->setFocusPolicy(Qt::TabFocus);
  // The symbol is drawn in the label's colour, so it stays legible in the dark appearance too.
  const QString name = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
  ThemeNotifier::track(button, [button, name, destructive] {
    QIcon icon;
    const QColor ink = Theme::color(destructive ? ThemeColor::danger : ThemeColor::ink1);
    // 16- and 32-pixel versions are added for both the normal and disabled modes, so Qt has a
    // larger pixmap for high-density screens and the icon greys out with the button.
    for (const int size : {16, 32}) {
      icon.addPixmap(SymbolIcon::pixmap(name, size, ink), QIcon::Normal);
      icon.addPixmap(SymbolIcon::pixmap(name, size, Theme::color(ThemeColor::ink3)), QIcon::Disabled);
    }
    button->setIcon(icon);
    if (destructive) {
      button->setStyleSheet(QStringLiteral("QPushButton:enabled { color: %1; }").arg(Theme::css(ThemeColor::danger)));
    }
  });
  // leadingCount_ counts the buttons already inserted, which keeps the stretch, the trailing
  // widgets and the count to the right of every button.
  layout_->insertWidget(leadingCount_++, button);
  return button;
}

void DesignActionBar::addTrailingWidget(QWidget* widget) { layout_->insertWidget(layout_->count() - 1, widget); }

void DesignActionBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::color(ThemeColor::surface1));
  painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), Theme::color(ThemeColor::hairline));
}

}  // namespace sarvel::app
