#pragma once
// The cells of the dictionary table. A selected row's symbols (the field type, the identifier
// mark, the repeated-name warning) take the selection's ink, as its text does: drawn in their
// own colours they would vanish on the accent that marks the row where the keyboard is.
#include <QStyledItemDelegate>

namespace sarvel::app {

class DictionaryItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace sarvel::app
