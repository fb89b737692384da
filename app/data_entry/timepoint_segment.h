#pragma once
// One segment of the subject screen's timepoint picker. Its label is cut at the end with an
// ellipsis when the segment is narrower than the label (the whole label then shows as its
// tooltip), so a squeezed picker never shows a piece cut from the middle of a word. It asks
// for the whole label's width and can shrink to a few characters. In a button group, the
// arrow keys pick the previous or next segment and take the keyboard there, so the whole
// picker needs one stop of the Tab order.
#include <QToolButton>

namespace sarvel::app {

class TimepointSegment final : public QToolButton {
  Q_OBJECT
 public:
  TimepointSegment(const QString& label, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  // The width the segment needs around its text (border, padding), from its style.
  int frameWidth() const;
  // The picked segment's label is drawn in a heavier weight, which is wider.
  QFontMetrics labelMetrics() const;
  void fitLabel();

  QString label_;
  QString shown_;  // the label, or its beginning and an ellipsis
};

}  // namespace sarvel::app
