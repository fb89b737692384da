/*
 * Pressed wins over active, with ink0 at 12% of its alpha; the accent tint goes only to an active
 * button that asks for it, and anything else stays clear.
 */
#include "app/study_window/ide_chrome_button_style.h"

namespace sarvel::app {

std::optional<QColor> IDEChromeButtonStyle::background(bool isPressed, Appearance appearance) const {
  if (isPressed) {
    QColor ink = Theme::color(ThemeColor::ink0, appearance);
    ink.setAlphaF(ink.alphaF() * 0.12f);
    return ink;
  }
  if (isActive && showsActiveBackground) return Theme::color(ThemeColor::accentTint, appearance);
  return std::nullopt;
}

}  // namespace sarvel::app
