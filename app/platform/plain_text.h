#pragma once
// Text that comes from a workbook, a file name or an error message is always shown as it stands.
// Qt guesses whether the text of a label or a tooltip is markup (Qt::mightBeRichText) and then
// draws "<b>html</b>" in bold: labels that show such text are set to Qt::PlainText where they
// are made, and tooltips go through plainToolTip. And a control of bidirectional text would
// reorder what surrounds it, so that "Peso \u202Egk 05 >\u202C (real)" reads "Peso < 50 kg
// (real)": such text reaches the screen through shownText.
#include <QString>
#include <string_view>

namespace sarvel::app {

// `text` as the screen shows it: every bidirectional control (embedding, override, isolate or
// mark) escaped as the command-line tool prints it ("\u202e"), all else unchanged. For labels, cells, list rows,
// titles, alerts, tooltips and menus; never for a field that edits the stored text, which holds
// and writes back the text itself.
QString shownText(std::string_view text);
QString shownText(const QString& text);

// `text` as a tooltip shows it literally: its bidirectional controls escaped (shownText), then
// unchanged when Qt would take it for plain text, otherwise escaped inside a paragraph that
// keeps its spaces and line breaks.
QString plainToolTip(const QString& text);

}  // namespace sarvel::app
