#pragma once
// The subject table's column titles: a title longer than its column is cut with an ellipsis
// where the room ends, and the room ends before the sort arrow, so the arrow never covers the
// title's last letters.
#include <QHeaderView>

namespace sarvel::app {

class SubjectHeaderView final : public QHeaderView {
  Q_OBJECT
 public:
  explicit SubjectHeaderView(QWidget* parent = nullptr);

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
};

}  // namespace sarvel::app
