#pragma once
// Lays a segmented picker's segments out in rows: in one row when every segment's whole label
// fits the width, otherwise in as few rows as hold them whole, with the segments shared out
// evenly over the rows, in order. Each row fills the width: its narrower segments grow first, so
// the segments of a row come out equally wide when there is room for that. A single label
// wider than the whole row is the only one ever cut (by its segment).
#include <QLayout>
#include <vector>

namespace sarvel::app {

class SegmentRowsLayout final : public QLayout {
  Q_OBJECT
 public:
  explicit SegmentRowsLayout(QWidget* parent = nullptr);
  ~SegmentRowsLayout() override;

  // Space between two rows.
  void setRowSpacing(int spacing);
  int rowSpacing() const { return rowSpacing_; }

  // How `widths` (the segments' whole widths, in order) are shared out over rows `room` wide:
  // the number of segments of each row, in order.
  static std::vector<int> rowSizes(const std::vector<int>& widths, int room);
  // The widths the segments of one row take to fill `room`: the narrower grow first, toward a
  // common width. A row whose segments are wider than `room` in sum keeps their widths.
  static std::vector<int> filledRow(const std::vector<int>& widths, int room);

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in `rect` (when `apply`); returns the height they take.
  int arrange(const QRect& rect, bool apply) const;

  std::vector<QLayoutItem*> items_;
  int rowSpacing_ = 0;
};

}  // namespace sarvel::app
