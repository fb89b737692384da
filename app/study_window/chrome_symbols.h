#pragma once
// The symbol names the study window draws, mapped to icons of the installed freedesktop theme
// (Breeze), and drawn in one colour so that they follow the theme palette.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace sarvel::app {

struct ChromeSymbols {
  // The theme icon for a symbol name ("sidebar.left", "arrow.uturn.backward", …).
  static QIcon icon(const QString& symbol);
  // The symbol at `size` device-independent pixels, every opaque pixel in `color`.
  static QPixmap tinted(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio);
};

}  // namespace sarvel::app
