#include "app/terminal/terminal_paste_text.h"

#include <QList>
#include <string>

namespace sarvel::app {

namespace {
bool isRemovedControl(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r') return false;
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}
}  // namespace

QString TerminalPasteText::sanitized(const QString& text) {
  // By code points: a C1 control is one code point, two bytes in UTF-8; surrogate pairs stay
  // whole (an unpaired one becomes U+FFFD).
  const QList<uint> points = text.toUcs4();
  std::u32string kept;
  kept.reserve(static_cast<std::size_t>(points.size()));
  for (const uint c : points) {
    if (!isRemovedControl(static_cast<char32_t>(c))) kept.push_back(static_cast<char32_t>(c));
  }
  QString out = QString::fromUcs4(kept.data(), static_cast<qsizetype>(kept.size()));
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
  out.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  return out;
}

}  // namespace sarvel::app
