#pragma once
// A horizontal bar showing one share: a faint rounded track across the full width and, over
// its leading part, a rounded fill as wide as the fraction of the width.
#include <QWidget>

#include "app/platform/theme.h"

namespace sarvel::app {

class ShareBar : public QWidget {
  Q_OBJECT
 public:
  ShareBar(double fraction, ThemeColor fill, int height, QWidget* parent = nullptr);

  double fraction() const { return fraction_; }
  ThemeColor fillColor() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fraction_;
  ThemeColor fill_;
};

}  // namespace sarvel::app
