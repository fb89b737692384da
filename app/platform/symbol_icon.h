#pragma once
// The symbol images the screens name ("plus.circle", "folder", …) drawn from the installed
// freedesktop icon theme. One table maps each symbol name to the icon names to try, in order;
// a symbol without a close match in the theme is drawn here with QPainter. Screens ask for a
// pixmap in one colour (the symbol's ink), so symbols follow the theme colours like text does.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include "app/platform/theme.h"

namespace sarvel::app {

class SymbolIcon {
 public:
  // The freedesktop names tried for `symbol`, best first; empty for a symbol drawn here or
  // unknown to the table.
  static QStringList themeNames(const QString& symbol);
  // Whether the symbol is drawn here rather than taken from the icon theme.
  static bool isDrawn(const QString& symbol);
  // The symbol as an icon (theme colours as the theme draws them).
  static QIcon icon(const QString& symbol);
  // The symbol `size` points square, every opaque pixel painted in `color` (its alpha kept
  // as coverage). An unknown symbol gives a transparent pixmap.
  static QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);
  // Any icon (one of the icon theme's included) with every opaque pixel in `color`, and in
  // `disabledColor` while its control is disabled (by default the application palette's
  // disabled text): the icon theme's own colours are made for one appearance and vanish on the
  // other's paper.
  static QIcon tinted(const QIcon& icon, const QColor& color, const QColor& disabledColor = QColor());
  // The same in the theme colour `ink` of whichever appearance is current when it is drawn.
  static QIcon themed(const QIcon& icon, ThemeColor ink);

  // Sets the Breeze theme when the desktop names no icon theme (or names one that is absent),
  // so every symbol of the table resolves. On dark paper the dark variant of the theme in use
  // is taken where one is installed ("breeze-dark"), now and after every palette change, since
  // Qt's own dialogs and menus draw its symbols as they come.
  static void ensureIconTheme();
};

}  // namespace sarvel::app
