/*
 * Translates the screens' symbol names into icon-theme names through a fixed table and loads them
 * with QIcon::fromTheme. tintedDesignIcon renders such an icon and recolours it.
 */
#include "app/design/design_icons.h"

#include <QPainter>
#include <QPixmap>
#include <array>
#include <utility>

namespace sarvel::app {
namespace {

constexpr std::array<std::pair<std::string_view, const char*>, 14> kSymbols = {{
    {"plus", "list-add"},
    {"pencil", "document-edit"},
    {"archivebox", "archive-insert"},
    {"trash", "edit-delete"},
    {"chevron.down.square", "go-down"},
    {"smallcircle.filled.circle", "checkbox"},
    {"number", "format-number-percent"},
    {"calendar", "view-calendar"},
    {"text.alignleft", "format-justify-left"},
    {"function", "code-function"},
    {"checkmark.square", "checkbox"},
    {"person.text.rectangle.fill", "user-identity"},
    {"books.vertical", "bookmarks"},
    {"magnifyingglass", "edit-find"},
}};

}  // namespace

QIcon designIcon(std::string_view symbol) {
  // A linear search over the table; a name absent from it gives an empty QIcon.
  for (const auto& [name, icon] : kSymbols) {
    if (name == symbol) return QIcon::fromTheme(QString::fromLatin1(icon));
  }
  return {};
}

}  // namespace sarvel::app

namespace sarvel::app {

QIcon tintedDesignIcon(std::string_view symbol, const QColor& color, int size) {
  QPixmap pixmap = designIcon(symbol).pixmap(size, size);
  // An unknown name, or a theme without that icon, gives a null pixmap and so an empty icon.
  if (pixmap.isNull()) return {};
  QPainter painter(&pixmap);
  // SourceIn keeps the pixmap's alpha and paints every visible pixel in the one colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), color);
  painter.end();
  return QIcon(pixmap);
}

}  // namespace sarvel::app
