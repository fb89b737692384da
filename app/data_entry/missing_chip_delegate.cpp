#include "app/data_entry/missing_chip_delegate.h"

#include <QApplication>
#include <QPainter>

#include "app/data_entry/subject_table_model.h"
#include "app/platform/theme.h"

namespace sarvel::app {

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
    const QRect area = option.rect.adjusted(6, 0, -6, 0);
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(background.font).elidedText(plain, Qt::ElideRight, area.width()));
    painter->restore();
    return;
  }

  const QString text = index.data(Qt::DisplayRole).toString();
  const QFont font = Theme::monospacedFont(12);
  const QFontMetrics metrics(font);
  const QRect cell = option.rect.adjusted(6, 0, -6, 0);
  const int width = std::min(metrics.horizontalAdvance(text) + 12, cell.width());
  const int height = metrics.height() + 2;
  const QRect chip(cell.left(), cell.center().y() - height / 2, width, height);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QColor fill = Theme::color(ThemeColor::missing);
  fill.setAlphaF(fill.alphaF() * 0.4);
  painter->setPen(Qt::NoPen);
  painter->setBrush(fill);
  painter->drawRoundedRect(chip, 3, 3);
  painter->setFont(font);
  painter->setPen(Theme::color(ThemeColor::missingFg));
  painter->drawText(chip.adjusted(6, 1, -6, -1), Qt::AlignCenter, metrics.elidedText(text, Qt::ElideRight, width - 12));
  painter->restore();
}

}  // namespace sarvel::app
