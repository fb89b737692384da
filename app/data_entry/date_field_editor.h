#pragma once
// A day-only date field that can be empty: a read-only text showing the stored day (or the
// stored text when it is not a day, or nothing), a button that opens a calendar to pick a
// day, and a clear button. Only a pick or a clear is reported; showing a value never is.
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

  // What the field shows; `day` (when readable) is where the calendar opens.
  void display(const QString& text, std::optional<QDate> day, bool showsClear);
  QString displayedText() const;

  // Opens the calendar (also Space, Return or Alt+Down on the field).
  void openCalendar();
  // The calendar of the popup, once it has been opened.
  QCalendarWidget* calendar() const { return calendar_; }

 Q_SIGNALS:
  void picked(const QDate& day);
  void cleared();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildCalendar();
  void applyTheme();
  void tintCalendarArrows();
  QLineEdit* field_;
  QToolButton* pickButton_;
  QToolButton* clearButton_;
  QWidget* popup_ = nullptr;
  QCalendarWidget* calendar_ = nullptr;
  std::optional<QDate> day_;
};

}  // namespace sarvel::app
