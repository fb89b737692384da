#pragma once
// Draws a missing-value cell of the subject table as a chip: the code's label in a small
// monospaced font on a rounded, tinted background.
#include <QStyledItemDelegate>

namespace sarvel::app {

class MissingChipDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace sarvel::app
