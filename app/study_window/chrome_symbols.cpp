/*
 * Turns symbol names into icons from the desktop icon theme through a fixed name table, and makes
 * pixmaps recoloured to a single colour. The terminal symbol is drawn by hand, and the filled save
 * symbol gets a bar painted over its tinted outline.
 */
#include "app/study_window/chrome_symbols.h"

#include <QPainter>
#include <QPolygonF>
#include <map>

namespace sarvel::app {

QIcon ChromeSymbols::icon(const QString& symbol) {
  // Breeze answers for every symbol a desktop theme lacks (and when the desktop names none).
  static const bool fallbackSet = [] {
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor")) {
      QIcon::setFallbackThemeName(QStringLiteral("breeze"));
    }
    return true;
  }();
  (void)fallbackSet;
  static const std::map<QString, QString> names = {
      {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-show-symbolic")},
      {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
      {QStringLiteral("arrow.uturn.forward"), QStringLiteral("edit-redo")},
      {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save")},
      {QStringLiteral("square.and.arrow.down.fill"), QStringLiteral("document-save")},
      {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-export")},
      {QStringLiteral("checkmark.circle.fill"), QStringLiteral("data-success")},
      {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("data-warning")},
      {QStringLiteral("clock"), QStringLiteral("clock")},
      {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
      {QStringLiteral("person.3"), QStringLiteral("system-users")},
      {QStringLiteral("list.bullet.rectangle"), QStringLiteral("view-list-details")},
      {QStringLiteral("books.vertical"), QStringLiteral("documentation")},
      {QStringLiteral("chart.bar.xaxis"), QStringLiteral("office-chart-bar")},
      {QStringLiteral("tag"), QStringLiteral("tag")},
      {QStringLiteral("plus"), QStringLiteral("list-add")},
      {QStringLiteral("xmark"), QStringLiteral("window-close")},
  };
  auto it = names.find(symbol);
  // A symbol absent from the table is looked up under its own name, so a theme icon with exactly
  // that name still resolves.
  return QIcon::fromTheme(it == names.end() ? symbol : it->second);
}

namespace {
// The icon theme has a terminal application icon but no terminal symbol: a window with a
// prompt, drawn in the symbol's colour.
QPixmap terminalSymbol(int size, const QColor& color, qreal devicePixelRatio) {
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Every coordinate is a fraction of the size. At size 24 the stroke is 2 points wide and the
  // frame is 20.16 by 16.32, starting at (1.92, 3.84).
  const qreal s = size;
  QPen pen(color, s / 12.0);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.drawRoundedRect(QRectF(s * 0.08, s * 0.16, s * 0.84, s * 0.68), s * 0.1, s * 0.1);
  painter.drawPolyline(QPolygonF({QPointF(s * 0.26, s * 0.38), QPointF(s * 0.4, s * 0.5), QPointF(s * 0.26, s * 0.62)}));
  painter.drawLine(QPointF(s * 0.48, s * 0.64), QPointF(s * 0.7, s * 0.64));
  return pixmap;
}
}  // namespace

QPixmap ChromeSymbols::tinted(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio) {
  if (symbol == QLatin1String("terminal")) return terminalSymbol(size, color, devicePixelRatio);
  QPixmap pixmap = icon(symbol).pixmap(QSize(size, size), devicePixelRatio);
  // A symbol the theme cannot supply gives a null pixmap, which is returned untinted.
  if (pixmap.isNull()) return pixmap;
  QPainter painter(&pixmap);
  // SourceIn keeps the icon's alpha and replaces its colour, so each pixel takes `color` at its
  // own coverage.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
  painter.end();
  // The "filled" variant of the save symbol: a solid bar across the foot of the tray, since the
  // icon theme has no filled form of it.
  if (symbol.endsWith(QLatin1String(".fill")) && symbol.startsWith(QLatin1String("square.and.arrow.down"))) {
    QPainter fill(&pixmap);
    fill.setRenderHint(QPainter::Antialiasing);
    // Dividing by the device pixel ratio gives logical units, matching the painter's coordinates:
    // at ratio 2, a 48-pixel-wide pixmap gives w = 24.
    const qreal w = pixmap.width() / pixmap.devicePixelRatio();
    const qreal h = pixmap.height() / pixmap.devicePixelRatio();
    fill.setBrush(color);
    fill.setPen(Qt::NoPen);
    fill.drawRoundedRect(QRectF(w * 0.15, h * 0.7, w * 0.7, h * 0.18), 1, 1);
  }
  return pixmap;
}

}  // namespace sarvel::app
