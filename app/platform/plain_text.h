#pragma once
// Qt guesses whether the text of a label or a tooltip is markup (Qt::mightBeRichText) and then
// draws "<b>html</b>" in bold. Text that comes from a workbook, a file name or an error message
// is always shown as it stands: labels that show it are set to Qt::PlainText where they are
// made, and tooltips go through plainToolTip.
#include <QString>

namespace sarvel::app {

// `text` as a tooltip shows it literally: unchanged when Qt would take it for plain text,
// otherwise escaped inside a paragraph that keeps its spaces and line breaks.
QString plainToolTip(const QString& text);

}  // namespace sarvel::app
