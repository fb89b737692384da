#pragma once
// Draws a missing-value cell of the subject table as a chip: the code's label in a small
// monospaced font on a rounded, tinted background.
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

namespace sarvel::app {

class MissingChipDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Room for the whole chip (or the whole text) beside the cell's insets.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Where the chip of `label` stands in a cell and the text it shows: the whole label
  // whenever the cell has room for the chip, elided only in a narrower cell.
  struct Chip {
    QRect rect;
    QString shown;
  };
  static Chip chip(const QString& label, const QRect& cell);
  // The chip's width with its whole label: the label's advance and 6 points each side.
  static int chipWidth(const QString& label);
  // Points kept free at either side of a cell, like the headers above it.
  static constexpr int kCellInset = 6;
};

}  // namespace sarvel::app
