#pragma once
// A plain-text field that grows from one to four lines as its text needs, then scrolls. Tab
// moves the focus on, as in a one-line field.
#include <QPlainTextEdit>

namespace sarvel::app {

class GrowingTextEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit GrowingTextEdit(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  void fitHeight();
  int lines_ = 1;
};

}  // namespace sarvel::app
