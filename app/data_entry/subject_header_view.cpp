#include "app/data_entry/subject_header_view.h"

#include <QStyleOptionHeader>
#include <algorithm>

namespace sarvel::app {

namespace {
// Space kept between a cut title and the sort arrow.
constexpr int kArrowGap = 4;
}  // namespace

SubjectHeaderView::SubjectHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void SubjectHeaderView::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
  QHeaderView::initStyleOptionForIndex(option, logicalIndex);
  QStyleOptionHeader section(*option);
  section.rect = QRect(0, 0, sectionSize(logicalIndex), height());
  QRect room = style()->subElementRect(QStyle::SE_HeaderLabel, &section, this);
  if (section.sortIndicator != QStyleOptionHeader::None) {
    const QRect arrow = style()->subElementRect(QStyle::SE_HeaderArrow, &section, this);
    if (arrow.isValid() && arrow.left() > room.left()) room.setRight(std::min(room.right(), arrow.left() - kArrowGap));
  }
  // The title is drawn in the section's own font (the model's), not the header's.
  const QVariant font = model() ? model()->headerData(logicalIndex, orientation(), Qt::FontRole) : QVariant();
  const QFontMetrics metrics(font.canConvert<QFont>() ? font.value<QFont>() : this->font());
  option->text = metrics.elidedText(option->text, Qt::ElideRight, std::max(0, room.width()));
}

}  // namespace sarvel::app
