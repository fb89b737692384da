#include "app/data_entry/segment_rows_layout.h"

#include <QWidget>
#include <algorithm>
#include <numeric>

namespace sarvel::app {

SegmentRowsLayout::SegmentRowsLayout(QWidget* parent) : QLayout(parent) {}

SegmentRowsLayout::~SegmentRowsLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void SegmentRowsLayout::setRowSpacing(int spacing) {
  rowSpacing_ = spacing;
  invalidate();
}

std::vector<int> SegmentRowsLayout::rowSizes(const std::vector<int>& widths, int room) {
  if (widths.empty()) return {};
  // As few rows as hold the segments whole, filled one after the other ...
  std::vector<int> greedy{0};
  long used = 0;
  for (const int width : widths) {
    if (greedy.back() > 0 && used + width > room) {
      greedy.push_back(0);
      used = 0;
    }
    ++greedy.back();
    used += width;
  }
  // ... then shared out evenly over those rows (the first rows take one more), when that fits.
  const int rows = static_cast<int>(greedy.size());
  const int count = static_cast<int>(widths.size());
  std::vector<int> even;
  std::size_t at = 0;
  for (int r = 0; r < rows; ++r) {
    const int size = count / rows + (r < count % rows ? 1 : 0);
    long sum = 0;
    for (int i = 0; i < size; ++i) sum += widths[at + static_cast<std::size_t>(i)];
    if (sum > room && size > 1) return greedy;
    even.push_back(size);
    at += static_cast<std::size_t>(size);
  }
  return even;
}

std::vector<int> SegmentRowsLayout::filledRow(const std::vector<int>& widths, int room) {
  std::vector<int> result = widths;
  const long total = std::accumulate(widths.begin(), widths.end(), 0L);
  if (widths.empty() || total >= room) return result;
  // The common width the narrower segments grow to: segments wider than an even share of what
  // is left keep their width, the others share the rest.
  std::vector<int> sorted = widths;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  long left = room;
  std::size_t sharing = sorted.size();
  for (const int width : sorted) {
    if (width * static_cast<long>(sharing) <= left) break;
    left -= width;
    --sharing;
  }
  if (sharing == 0) return result;
  const long share = left / static_cast<long>(sharing);
  long remainder = left - share * static_cast<long>(sharing);
  for (int& width : result) {
    if (width > share) continue;
    width = static_cast<int>(share);
    // Whole points: the points left over go to the first growing segments, so the row fills
    // its width exactly.
    if (remainder > 0) {
      ++width;
      --remainder;
    }
  }
  return result;
}

void SegmentRowsLayout::addItem(QLayoutItem* item) {
  items_.push_back(item);
  invalidate();
}

QLayoutItem* SegmentRowsLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* SegmentRowsLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  invalidate();
  return item;
}

int SegmentRowsLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize SegmentRowsLayout::sizeHint() const {
  // Every segment whole, in one row.
  int width = 0, height = 0;
  for (QLayoutItem* item : items_) {
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins margins = contentsMargins();
  return QSize(width, height) + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize SegmentRowsLayout::minimumSize() const {
  // One segment a row, as narrow as a segment gets.
  int width = 0, height = 0;
  for (QLayoutItem* item : items_) {
    width = std::max(width, item->minimumSize().width());
    height = std::max(height, item->minimumSize().height());
  }
  const QMargins margins = contentsMargins();
  return QSize(width, height) + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void SegmentRowsLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int SegmentRowsLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins margins = contentsMargins();
  const QRect room = rect.marginsRemoved(margins);
  std::vector<QLayoutItem*> shown;
  std::vector<int> widths;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    shown.push_back(item);
    widths.push_back(std::max(item->minimumSize().width(), item->sizeHint().width()));
  }
  int y = room.top();
  std::size_t at = 0;
  bool first = true;
  for (const int size : rowSizes(widths, room.width())) {
    if (!first) y += rowSpacing_;
    first = false;
    std::vector<int> rowWidths(widths.begin() + static_cast<long>(at), widths.begin() + static_cast<long>(at) + size);
    rowWidths = filledRow(rowWidths, room.width());
    int x = room.left();
    int height = 0;
    for (int i = 0; i < size; ++i) {
      QLayoutItem* item = shown[at + static_cast<std::size_t>(i)];
      // A segment wider than the whole row alone takes the row (and cuts its label).
      const int width = std::min(rowWidths[static_cast<std::size_t>(i)], room.width());
      const int h = item->sizeHint().height();
      if (apply) item->setGeometry(QRect(x, y, width, h));
      x += width;
      height = std::max(height, h);
    }
    y += height;
    at += static_cast<std::size_t>(size);
  }
  return y - room.top() + margins.top() + margins.bottom();
}

}  // namespace sarvel::app
