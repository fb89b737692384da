#pragma once
// The status line's text: always one line, cut with an ellipsis when it does not fit (a long
// git error can hold several lines); the whole text stays in text() and in the tooltip.
#include <QLabel>

namespace sarvel::app {

class StatusLineLabel final : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  void setStatusText(const QString& text);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace sarvel::app
