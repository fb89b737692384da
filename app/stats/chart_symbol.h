#pragma once
// The empty state's symbol, a bar chart over an x axis, drawn in the faintest ink so that it
// follows the theme (no icon of the installed theme has that shape in a themable colour).
#include <QWidget>

namespace sarvel::app {

class ChartSymbol : public QWidget {
  Q_OBJECT
 public:
  explicit ChartSymbol(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace sarvel::app
