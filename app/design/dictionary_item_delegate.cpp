#include "app/design/dictionary_item_delegate.h"

#include "app/platform/symbol_icon.h"

namespace sarvel::app {

void DictionaryItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!(option->state & QStyle::State_Selected) || option->icon.isNull()) return;
  // The colour group the style fills the selection in: the accent in a view that is active,
  // its tint in one that is not.
  QPalette::ColorGroup group = QPalette::Disabled;
  if (option->state & QStyle::State_Enabled) group = option->state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
  option->icon = SymbolIcon::tinted(option->icon, option->palette.color(group, QPalette::HighlightedText));
}

}  // namespace sarvel::app
