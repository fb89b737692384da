#pragma once
// Lays a table's columns out within the width its viewport has, so that every column of a
// screen can be read without scrolling sideways whenever their minimum widths fit. Each column
// has a minimum and an ideal width (a fixed column has one width). With room for the minimums
// only, every column takes its minimum (and the table scrolls sideways below that); room above
// the minimums brings every resizable column toward its ideal width in the same proportion;
// with room for every ideal width, each column has its ideal and the table's own stretch (if
// any) takes the rest. The fit runs again whenever the viewport's width or the table's columns
// change; a column the user drags keeps its width until then.
#include <QObject>
#include <functional>
#include <vector>

class QTableView;

namespace sarvel::app {

class TableColumnFit final : public QObject {
  Q_OBJECT
 public:
  struct Column {
    int minimum = 0;
    int ideal = 0;
    bool fixed = false;  // keeps `ideal` whatever the room
  };

  // Whole widths for `available` points. Between the sum of the minimums and the sum of the
  // ideals they add up to `available` exactly.
  static std::vector<int> widths(const std::vector<Column>& columns, int available);

  // Fits `table`'s columns from now on; `columns` gives the limits of each of the table's
  // `count` columns. Owned by the table.
  TableColumnFit(QTableView* table, std::function<std::vector<Column>(int count)> columns);

  void fit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTableView* table_;
  std::function<std::vector<Column>(int count)> columns_;
  int fittedWidth_ = -1;
};

}  // namespace sarvel::app
