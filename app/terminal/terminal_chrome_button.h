#pragma once
// A 24 × 24 chrome button of the terminal's tab bar: a tinted symbol, ink1 or the active
// chrome colour, with a faint ink0 square while pressed. A stop of the Tab order, ringed in the
// accent while the keyboard is on it; Space or Return presses it.
#include <QAbstractButton>

namespace sarvel::app {

class TerminalChromeButton : public QAbstractButton {
  Q_OBJECT
 public:
  TerminalChromeButton(const QString& iconName, bool isActive, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString iconName_;
  bool isActive_;
};

// The theme icon `name` at `size` pixels, recoloured to `color`.
QPixmap tintedIcon(const QString& name, const QColor& color, int size, qreal devicePixelRatio);

}  // namespace sarvel::app
