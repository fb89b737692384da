#include "app/platform/table_column_fit.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <cmath>

namespace sarvel::app {

std::vector<int> TableColumnFit::widths(const std::vector<Column>& columns, int available) {
  std::vector<int> result;
  long minimums = 0, ideals = 0;
  for (const Column& c : columns) {
    const int minimum = c.fixed ? c.ideal : c.minimum;
    minimums += minimum;
    ideals += std::max(minimum, c.ideal);
    result.push_back(minimum);
  }
  if (available <= minimums) return result;
  if (available >= ideals) {
    for (std::size_t i = 0; i < columns.size(); ++i) result[i] = std::max(result[i], columns[i].ideal);
    return result;
  }
  // Every resizable column covers the same part of the way from its minimum to its ideal.
  // Whole points: each takes the floor of its share and the points left over go to the
  // columns with the largest remainders, so the widths fill the room exactly.
  const double part = static_cast<double>(available - minimums) / static_cast<double>(ideals - minimums);
  std::vector<double> remainders(columns.size(), 0.0);
  std::vector<std::size_t> order;
  long used = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    if (!c.fixed) {
      const double share = c.minimum + part * (std::max(c.minimum, c.ideal) - c.minimum);
      result[i] = static_cast<int>(std::floor(share));
      remainders[i] = share - result[i];
      order.push_back(i);
    }
    used += result[i];
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
  for (std::size_t k = 0; used < available && k < order.size(); ++k, ++used) ++result[order[k]];
  return result;
}

TableColumnFit::TableColumnFit(QTableView* table, std::function<std::vector<Column>(int count)> columns)
    : QObject(table), table_(table), columns_(std::move(columns)) {
  table_->viewport()->installEventFilter(this);
  // Another set of columns is laid out anew; new rows (the header keeps its sections over a
  // model's reset) leave the widths, and a column the user dragged, as they are.
  connect(table_->horizontalHeader(), &QHeaderView::sectionCountChanged, this, [this] {
    fittedWidth_ = -1;
    fit();
  });
  fit();
}

void TableColumnFit::fit() {
  QHeaderView* header = table_->horizontalHeader();
  const int count = header->count();
  const int available = table_->viewport()->width();
  if (count == 0 || available == fittedWidth_) return;
  fittedWidth_ = available;
  const std::vector<int> sizes = widths(columns_(count), available);
  for (int c = 0; c < count && c < static_cast<int>(sizes.size()); ++c) {
    if (header->sectionSize(c) != sizes[static_cast<std::size_t>(c)]) header->resizeSection(c, sizes[static_cast<std::size_t>(c)]);
  }
}

bool TableColumnFit::eventFilter(QObject* watched, QEvent* event) {
  // Only a change of width: a horizontal scroll bar coming or going changes the height alone.
  // The kind of event first: the viewport goes with the table, and the events it is sent then
  // must not reach into the table half taken down.
  if (event->type() == QEvent::Resize && watched == table_->viewport()) fit();
  return QObject::eventFilter(watched, event);
}

}  // namespace sarvel::app
