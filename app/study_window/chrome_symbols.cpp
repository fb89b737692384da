#include "app/study_window/chrome_symbols.h"

#include <QPainter>
#include <map>

namespace sarvel::app {

QIcon ChromeSymbols::icon(const QString& symbol) {
  static const std::map<QString, QString> names = {
      {QStringLiteral("terminal"), QStringLiteral("utilities-terminal")},
      {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-show-symbolic")},
      {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
      {QStringLiteral("arrow.uturn.forward"), QStringLiteral("edit-redo")},
      {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save")},
      {QStringLiteral("square.and.arrow.down.fill"), QStringLiteral("document-save")},
      {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-share")},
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
  return QIcon::fromTheme(it == names.end() ? symbol : it->second);
}

QPixmap ChromeSymbols::tinted(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio) {
  QPixmap pixmap = icon(symbol).pixmap(QSize(size, size), devicePixelRatio);
  if (pixmap.isNull()) return pixmap;
  QPainter painter(&pixmap);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
  painter.end();
  // The "filled" variant of the save symbol: a solid bar across the foot of the tray, since the
  // icon theme has no filled form of it.
  if (symbol.endsWith(QLatin1String(".fill")) && symbol.startsWith(QLatin1String("square.and.arrow.down"))) {
    QPainter fill(&pixmap);
    fill.setRenderHint(QPainter::Antialiasing);
    const qreal w = pixmap.width() / pixmap.devicePixelRatio();
    const qreal h = pixmap.height() / pixmap.devicePixelRatio();
    fill.setBrush(color);
    fill.setPen(Qt::NoPen);
    fill.drawRoundedRect(QRectF(w * 0.15, h * 0.7, w * 0.7, h * 0.18), 1, 1);
  }
  return pixmap;
}

}  // namespace sarvel::app
