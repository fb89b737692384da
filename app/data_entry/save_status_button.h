#pragma once
// The subject screen's save button, whose label mirrors the autosave status. Its label is one
// row: an orange dot 4 points before the symbol and text while there are unsaved changes, or
// a small spinning progress indicator 6 points before "Guardando…" while a save runs.
#include <QToolButton>

class QVariantAnimation;

namespace sarvel::app {

class SaveStatusButton : public QToolButton {
  Q_OBJECT
 public:
  explicit SaveStatusButton(QWidget* parent = nullptr);

  // A save runs: the progress indicator turns in place of the symbol.
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  // Unsaved changes wait: the orange dot stands before the label.
  void setPendingDot(bool shown);
  bool showsPendingDot() const { return dot_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr int kDotDiameter = 7;
  static constexpr int kDotGap = 4;          // from the dot to the label
  static constexpr int kIndicatorSize = 12;
  static constexpr int kIndicatorGap = 6;    // from the progress indicator to the text
  static constexpr int kSymbolSize = 16;
  static constexpr int kSymbolGap = 4;       // from the symbol to the text

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int contentWidth() const;
  int padding() const;

  bool busy_ = false;
  bool dot_ = false;
  qreal angle_ = 0;
  QVariantAnimation* spin_;
};

}  // namespace sarvel::app
