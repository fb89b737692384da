/*
 * Prepares text for the screen: bidirectional controls are escaped by the kernel's escaper, and
 * tooltips are made to show literally.
 */
#include "app/platform/plain_text.h"

#include <QTextDocument>
#include <algorithm>

#include "core/kernel/unicode.h"

namespace sarvel::app {

QString shownText(std::string_view text) { return QString::fromStdString(kernel::escapingBidiControls(text)); }

QString shownText(const QString& text) {
  // Text with no control comes back as the same QString, which skips the round trip through UTF-8.
  const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) { return kernel::isBidiControl(c.unicode()); });
  return plain ? text : shownText(text.toStdString());
}

QString plainToolTip(const QString& text) {
  const QString shown = shownText(text);
  if (!Qt::mightBeRichText(shown)) return shown;
  // Inside the paragraph, the escaped markup shows exactly as written.
  return QStringLiteral("<p style='white-space:pre-wrap'>") + shown.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace sarvel::app
