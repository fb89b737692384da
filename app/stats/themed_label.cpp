/*
 * A plain-text QLabel that takes its colour from a theme role and reapplies it through
 * ThemeNotifier whenever the theme changes.
 */
#include "app/stats/themed_label.h"

namespace sarvel::app {

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, ThemeColor color, QWidget* parent)
    : QLabel(parent), color_(color) {
  setTextFormat(Qt::PlainText);
  setFont(font);
  setText(text);
  ThemeNotifier::track(this, [this] { restyle(); });
}

void ThemedLabel::setColorRole(ThemeColor color) {
  color_ = color;
  restyle();
}

void ThemedLabel::restyle() {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, Theme::color(color_));
  // Both roles get the colour, so the label keeps it whichever of them the style draws with.
  p.setColor(QPalette::Text, Theme::color(color_));
  setPalette(p);
}

}  // namespace sarvel::app
