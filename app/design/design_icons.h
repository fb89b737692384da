#pragma once
// The symbols the design screens draw, by the symbol names their layouts use, mapped to
// freedesktop icon names of the installed theme (Breeze).
#include <QColor>
#include <QIcon>
#include <string_view>

namespace sarvel::app {

// The themed icon for a symbol name ("plus", "pencil", "calendar", …); an empty icon for a name
// the table does not know.
QIcon designIcon(std::string_view symbol);
// The symbol drawn in one colour (for symbols the layouts colour, like the identifier mark).
QIcon tintedDesignIcon(std::string_view symbol, const QColor& color, int size = 16);

}  // namespace sarvel::app
