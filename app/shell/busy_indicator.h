#pragma once
// An indeterminate progress indicator: a ring with a turning arc, in the theme's inks. It
// turns only while it is visible.
#include <QTimer>
#include <QWidget>

namespace sarvel::app {

class BusyIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit BusyIndicator(int side, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace sarvel::app
