#pragma once
// What one tab of the terminal panel shows and does, by whether it is active and whether the
// pointer is over it.
#include <QString>
#include <algorithm>

#include "app/platform/theme.h"

namespace sarvel::app {

struct TerminalTabButtonState {
  bool isActive = false;
  bool isHovering = false;
  QString folderPath;  // the tab's folder

  enum class IconAction { focus, close };
  // The freedesktop icon standing for the symbol: a close mark while hovered, else a terminal.
  QString iconName() const { return isHovering ? QStringLiteral("window-close") : QStringLiteral("utilities-terminal"); }
  ThemeColor iconColor() const { return isHovering ? ThemeColor::ink2 : ThemeColor::ink3; }
  // The icon's and the title's colours as drawn: the theme's, moved in lightness where they
  // would not read on the tab's background over the bar.
  QColor iconInk() const { return Theme::readable(Theme::color(iconColor()), shownBackground(), Theme::kSymbolContrast); }
  QColor titleInk() const { return Theme::readable(Theme::color(ThemeColor::ink2), shownBackground(), Theme::kTextContrast); }
  QString iconHelp() const { return isHovering ? QStringLiteral("Cerrar terminal") : folderPath; }
  IconAction iconAction() const { return isHovering ? IconAction::close : IconAction::focus; }
  // The background: the accent tint when active, else ink0 at 8% while hovered, else none.
  QColor background() const { return background(isHovering ? 1.0 : 0.0); }
  // The same on the way between: `hover` runs from 0 (pointer away) to 1 (pointer over).
  QColor background(qreal hover) const {
    if (isActive) return Theme::color(ThemeColor::accentTint);
    QColor ink = Theme::color(ThemeColor::ink0);
    ink.setAlphaF(0.08 * std::clamp(hover, 0.0, 1.0));
    return ink;
  }
  // The background as it shows on the tab bar's surface1.
  QColor shownBackground() const { return Theme::composite(background(), Theme::color(ThemeColor::surface1)); }
};

}  // namespace sarvel::app
