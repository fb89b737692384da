#pragma once
// A day-only date field that can be empty: a text field showing the stored day (or the stored
// text when it is not a day, or nothing) that also takes a typed day, a button that opens a
// calendar to pick one, and a clear button.
//
// A typed text is a draft until the user confirms it (Return, or the focus leaving the
// field). A whole day counts at once, as a number or a text typed elsewhere in the form does:
// it is reported as picked while the field keeps the text as typed. On confirmation an erased
// field is reported as cleared, and anything that is no day is kept in the field, reported as
// rejected and never stored (the draft is reported reverted, taking back a day typed on the
// way); Escape reverts the draft too. Showing a value never reports anything.
#include <QDate>
#include <QWidget>
#include <optional>

class QCalendarWidget;
class QLineEdit;
class QToolButton;

namespace sarvel::app {

class DateFieldEditor : public QWidget {
  Q_OBJECT
 public:
  explicit DateFieldEditor(QWidget* parent = nullptr);
  ~DateFieldEditor() override;

  // What the field shows for the stored value; `day` (when readable) is where the calendar
  // opens. A draft the user is typing stays while the stored value stays the same.
  void display(const QString& text, std::optional<QDate> day, bool showsClear);
  QString displayedText() const;
  // The confirmed text that is not a day, while the field still holds it.
  const std::optional<QString>& rejectedText() const { return rejected_; }
  // What the user typed and has not had stored (`rejected` once confirmed and found no day),
  // for a field built anew in its place to take over.
  struct Draft {
    QString text;
    bool rejected = false;
  };
  std::optional<Draft> draft() const;
  void resumeDraft(const Draft& draft);
  QLineEdit* textField() const { return field_; }
  // The field holds typed text that the stored value does not stand for: a text that is no
  // whole day (yet, or refused), or an erase not yet confirmed.
  bool holdsUnstoredText() const { return unstored_; }
  // The field holds text the user typed and has not confirmed, or a confirmed text refused as
  // no day: what Escape takes back.
  bool holdsDraft() const { return draft_; }
  // Takes the draft back as Escape does: reported reverted, the stored value shown again.
  void revertDraft();

  // Opens the calendar (also Alt+Down or F4 in the field).
  void openCalendar();
  // The calendar of the popup, once it has been opened.
  QCalendarWidget* calendar() const { return calendar_; }
  // Where the calendar's popup of `popup` size goes for a field at `field`, both in global
  // coordinates: below the field, or above it when there is no room below, kept inside
  // `window` (the window's area) as far as it fits.
  static QPoint calendarPosition(const QRect& field, const QSize& popup, const QRect& window);

 Q_SIGNALS:
  void picked(const QDate& day);
  void cleared();
  // The user changed the field's text (each keystroke); `first` for the one that started the
  // draft. A keystroke that completes a day is followed by `picked`.
  void typed(bool first);
  // The draft is taken back (Escape, or confirmed as no day): whatever a day typed in it
  // stored goes back to the value from before the draft.
  void reverted();
  // holdsUnstoredText() changed.
  void unstoredTextChanged();
  // `rejectedText` changed.
  void rejectionChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildCalendar();
  void confirmDraft();
  void dropDraft();
  void setRejected(std::optional<QString> text);
  void updateUnstored();
  // Widens the field so that a long stored text (a date with its time) shows whole.
  void fitFieldTo(const QString& text);
  void applyTheme();
  void tintCalendarArrows();

  // The field's width, unless the stored text needs more.
  static constexpr int kFieldWidth = 160;

  QLineEdit* field_;
  QToolButton* pickButton_;
  QToolButton* clearButton_;
  QWidget* popup_ = nullptr;
  QCalendarWidget* calendar_ = nullptr;
  QString shown_;  // the stored value's text
  std::optional<QDate> day_;
  bool draft_ = false;  // the field holds text the user typed and has not confirmed
  bool storingTyped_ = false;  // a day typed is being stored: its display keeps the draft
  bool unstored_ = false;
  std::optional<QString> rejected_;
};

}  // namespace sarvel::app
