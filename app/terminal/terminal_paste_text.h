#pragma once
// Text the user pastes into a terminal, as it may reach the program: it is typed, never a
// sequence of the terminal's own. No widget needed.
#include <QString>

namespace sarvel::app {

struct TerminalPasteText {
  // Every control character taken out but tab, line feed and carriage return: C0 (ESC
  // included, so a pasted end-of-paste mark cannot close the bracket the program asked for),
  // DEL and C1 (U+0080 to U+009F, as code points). Line breaks then become carriage returns,
  // as the Return key sends them.
  static QString sanitized(const QString& text);
  // A name typed as one word on one line (a pasted file's path): every control character taken
  // out, tab and line breaks too.
  static QString oneLine(const QString& text);
};

}  // namespace sarvel::app
