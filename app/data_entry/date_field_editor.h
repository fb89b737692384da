#pragma once
// A day-only date field that can be empty: a text field showing the stored day (or the stored
// text when it is not a day, or nothing) that also takes a typed day, a button that opens a
// calendar to pick one, and a clear button.
//
// A typed text is a draft until the user confirms it (Return, or the focus leaving the
// field): a whole day is then reported as picked, an erased field as cleared, and anything
// else is kept in the field, reported as rejected and never stored; Escape gives the field
// back its stored value. Showing a value never reports anything.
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

  // Opens the calendar (also Alt+Down or F4 in the field).
  void openCalendar();
  // The calendar of the popup, once it has been opened.
  QCalendarWidget* calendar() const { return calendar_; }

 Q_SIGNALS:
  void picked(const QDate& day);
  void cleared();
  // The user changed the field's text (each keystroke); nothing is stored yet.
  void typed();
  // `rejectedText` changed.
  void rejectionChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildCalendar();
  void confirmDraft();
  void dropDraft();
  void setRejected(std::optional<QString> text);
  void applyTheme();
  void tintCalendarArrows();

  QLineEdit* field_;
  QToolButton* pickButton_;
  QToolButton* clearButton_;
  QWidget* popup_ = nullptr;
  QCalendarWidget* calendar_ = nullptr;
  QString shown_;  // the stored value's text
  std::optional<QDate> day_;
  bool draft_ = false;  // the field holds text the user typed and has not confirmed
  std::optional<QString> rejected_;
};

}  // namespace sarvel::app
