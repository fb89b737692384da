#include "app/terminal/terminal_paste_text.h"

#include <QList>
#include <string>

namespace sarvel::app {

namespace {
bool isControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

// By code points: a C1 control is one code point, two bytes in UTF-8; surrogate pairs stay
// whole (an unpaired one becomes U+FFFD).
QString withoutControls(const QString& text, bool keepLineBreaks) {
  const QList<uint> points = text.toUcs4();
  std::u32string kept;
  kept.reserve(static_cast<std::size_t>(points.size()));
  for (const uint point : points) {
    const auto c = static_cast<char32_t>(point);
    const bool lineBreak = c == U'\t' || c == U'\n' || c == U'\r';
    if (!isControl(c) || (keepLineBreaks && lineBreak)) kept.push_back(c);
  }
  return QString::fromUcs4(kept.data(), static_cast<qsizetype>(kept.size()));
}
}  // namespace

QString TerminalPasteText::sanitized(const QString& text) {
  QString out = withoutControls(text, true);
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
  out.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  return out;
}

QString TerminalPasteText::oneLine(const QString& text) { return withoutControls(text, false); }

}  // namespace sarvel::app
