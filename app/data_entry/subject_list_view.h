#pragma once
// The patients table of a study window: a record-id column and a few baseline value columns,
// filtered by the window's search text, sorted by record id (click its header to reverse),
// and a subtitle with the counts. Clicking a row (or Return on it) opens that subject; no row
// stays selected. A study without subjects shows a placeholder instead of the table. Coming
// back from a subject puts the keyboard in the table on that subject's row; Down in the search
// field puts it there too.
#include <QWidget>

#include "core/domain/record_id.h"

class QLabel;
class QStackedWidget;
class QTableView;

namespace sarvel::app {

class StudySession;
class SubjectTableModel;

class SubjectListView : public QWidget {
  Q_OBJECT
 public:
  SubjectListView(StudySession& session, QWidget* parent = nullptr);

  QTableView* table() const { return table_; }
  SubjectTableModel* model() const { return model_; }
  QString subtitleText() const;

  // Widths of the record-id column and of the value columns; within the window's room every
  // column grows from its minimum toward its ideal.
  static constexpr int kRecordIdMinimumWidth = 120;
  static constexpr int kRecordIdIdealWidth = 150;
  static constexpr int kValueMinimumWidth = 100;
  static constexpr int kValueIdealWidth = 160;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void refresh();
  void open(int row);
  // Back from `subject`'s screen: the keyboard lands in the table on its row.
  void landOn(const domain::RecordID& subject);
  // The search field's Down: the keyboard goes into the table.
  void takeKeyboard();
  void applyTheme();

  StudySession& session_;
  SubjectTableModel* model_;
  QLabel* subtitle_;
  QStackedWidget* stack_;
  QTableView* table_;
  QWidget* empty_;
};

}  // namespace sarvel::app
