#include "app/data_entry/missing_chip_delegate.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/data_entry/subject_table_model.h"
#include "app/platform/theme.h"

namespace sarvel::app {

namespace {
constexpr int kChipPadding = 6;  // left and right of the label, inside the chip

QFont chipFont() { return Theme::monospacedFont(12); }

// The label's advance rounded up: the integer advance can be a fraction short of what the
// text needs, and eliding to it would cut a label that fits.
int labelAdvance(const QString& label) {
  return static_cast<int>(std::ceil(QFontMetricsF(chipFont()).horizontalAdvance(label)));
}
}  // namespace

int MissingChipDelegate::chipWidth(const QString& label) { return labelAdvance(label) + 2 * kChipPadding; }

MissingChipDelegate::Chip MissingChipDelegate::chip(const QString& label, const QRect& cell) {
  const QRect area = cell.adjusted(kCellInset, 0, -kCellInset, 0);
  const QFontMetrics metrics(chipFont());
  const int whole = chipWidth(label);
  const int width = std::min(whole, area.width());
  const int height = metrics.height() + 2;
  Chip chip;
  chip.rect = QRect(area.left(), area.center().y() - height / 2, width, height);
  chip.shown = width >= whole ? label : metrics.elidedText(label, Qt::ElideRight, width - 2 * kChipPadding);
  return chip;
}

QSize MissingChipDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  if (index.data(SubjectTableModel::kMissingRole).toBool()) {
    size.setWidth(chipWidth(index.data(Qt::DisplayRole).toString()) + 2 * kCellInset);
  }
  return size;
}

void MissingChipDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The row's background (alternation, hover) without the text, then the text or the chip,
  // inset like the headers above them.
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  const QString plain = background.text;
  background.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
  if (!index.data(SubjectTableModel::kMissingRole).toBool()) {
    painter->save();
    painter->setFont(background.font);
    painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    const QRect area = option.rect.adjusted(kCellInset, 0, -kCellInset, 0);
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(background.font).elidedText(plain, Qt::ElideRight, area.width()));
    painter->restore();
    return;
  }

  const Chip shape = chip(index.data(Qt::DisplayRole).toString(), option.rect);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QColor fill = Theme::color(ThemeColor::missing);
  fill.setAlphaF(fill.alphaF() * 0.4);
  painter->setPen(Qt::NoPen);
  painter->setBrush(fill);
  painter->drawRoundedRect(shape.rect, 3, 3);
  painter->setFont(chipFont());
  painter->setPen(Theme::color(ThemeColor::missingFg));
  painter->drawText(shape.rect.adjusted(kChipPadding, 1, -kChipPadding, -1), Qt::AlignLeft | Qt::AlignVCenter,
                    shape.shown);
  painter->restore();
}

}  // namespace sarvel::app
