/*
 * Builds the counts tab as a variable picker above one stats card, and fills that card from counts
 * content, one row per answer, or with a wrapped placeholder message when there is none. Each
 * showContent call first empties the card's content layout, so rows from an earlier variable never
 * remain. Each row is a fixed-width elided label, a stretching share bar and fixed-width count and
 * percent columns, so the bars line up from row to row.
 */
#include "app/stats/counts_tab.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/stats/hairline_rule.h"
#include "app/stats/layout_clearing.h"
#include "app/stats/share_bar.h"
#include "app/stats/stats_card.h"
#include "app/stats/themed_label.h"
#include "app/stats/variable_picker.h"
#include "app/platform/plain_text.h"

namespace sarvel::app {

namespace {

// This is the width of the answer column; longer answers are elided to it.
constexpr int kLabelWidth = 160;

QWidget* countsRowView(const CountsRowContent& row, QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("countsRow"));
  auto* layout = new QHBoxLayout(view);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->setSpacing(12);
  const QFont labelFont = Theme::uiFont(13);
  // The elided text is what shows. The full answer stays as the accessible name and, only when it
  // was cut, as the tooltip.
  const QString shown = QFontMetrics(labelFont).elidedText(row.label, Qt::ElideRight, kLabelWidth);
  auto* label = new ThemedLabel(shown, labelFont, ThemeColor::ink1, view);
  label->setObjectName(QStringLiteral("countsLabel"));
  label->setAccessibleName(row.label);
  if (shown != row.label) label->setToolTip(plainToolTip(row.label));
  label->setFixedWidth(kLabelWidth);
  // The bar gets stretch factor 1, so it takes all the width left after the label (160), count
  // (40) and percent (40) columns and the margins.
  auto* bar = new ShareBar(row.fraction, ThemeColor::accent, 10, view);
  bar->setObjectName(QStringLiteral("countsBar"));
  auto* count = new ThemedLabel(row.count, Theme::monospacedFont(13), ThemeColor::ink2, view);
  count->setObjectName(QStringLiteral("countsCount"));
  count->setFixedWidth(40);
  count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* percent = new ThemedLabel(row.percent, Theme::monospacedFont(11), ThemeColor::ink3, view);
  percent->setObjectName(QStringLiteral("countsPercent"));
  percent->setFixedWidth(40);
  percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(label);
  layout->addWidget(bar, 1);
  layout->addWidget(count);
  layout->addWidget(percent);
  return view;
}

}  // namespace

CountsTab::CountsTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("countsTab"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  picker_ = new VariablePicker(this);
  picker_->setObjectName(QStringLiteral("countsPicker"));
  layout->addWidget(picker_, 0, Qt::AlignLeft);
  // The header is a dash until showContent supplies one.
  card_ = new StatsCard(QStringLiteral("—"), this);
  card_->setObjectName(QStringLiteral("countsCard"));
  layout->addWidget(card_);
}

void CountsTab::showContent(const std::optional<CountsCardContent>& card) {
  // Both branches start from an empty card, so nothing from the previous content survives.
  clearLayout(card_->contentLayout());
  if (!card) {
    card_->setHeader(QStringLiteral("—"));
    auto* message = new ThemedLabel(CountsTabModel::kPlaceholder, Theme::uiFont(12), ThemeColor::ink3, card_);
    message->setObjectName(QStringLiteral("placeholderMessage"));
    message->setContentsMargins(14, 14, 14, 14);
    message->setWordWrap(true);
    addShown(card_->contentLayout(), message);
    return;
  }
  card_->setHeader(card->header);
  for (const CountsRowContent& row : card->rows) {
    addShown(card_->contentLayout(), countsRowView(row, card_));
    // Every row is followed by a rule, including the last one.
    addShown(card_->contentLayout(), new HairlineRule(Qt::Horizontal, card_));
  }
}

}  // namespace sarvel::app
