#pragma once
// An on/off switch: a checkable button drawn as a rounded track with a knob.
#include <QAbstractButton>

namespace sarvel::app {

class SwitchButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SwitchButton(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace sarvel::app
