#pragma once
// The look of a chrome bar button: the symbol in the active colour while its function is on,
// else in the normal ink; behind it a square-cornered fill while pressed, or the accent tint
// for an active button that asks for one.
#include <QColor>
#include <optional>

#include "app/platform/theme.h"

namespace sarvel::app {

struct IDEChromeButtonStyle {
  bool isActive = false;
  bool showsActiveBackground = false;

  ThemeColor labelColor() const { return isActive ? ThemeColor::chromeActive : ThemeColor::ink1; }
  // The fill behind the label; absent for clear.
  std::optional<QColor> background(bool isPressed, Appearance appearance) const;
};

}  // namespace sarvel::app
