/*
 * Builds the funnel tab. showContent empties the card's content layout, then shows either the
 * no-timepoints line or one rowView per FunnelRowContent followed by the legend. Each row puts a
 * FunnelBar between its id and total labels. The legend draws each of FunnelTabModel::groups() as
 * a LegendSwatch beside its text. It uses the same paintFunnelGroup as the bar segments, so each
 * swatch matches its segments.
 */
#include "app/stats/funnel_tab.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/stats/funnel_bar.h"
#include "app/stats/layout_clearing.h"
#include "app/stats/stats_card.h"
#include "app/stats/themed_label.h"

namespace sarvel::app {

namespace {

// The 10 × 10 rounded swatch of one legend entry.
class LegendSwatch : public QWidget {
 public:
  LegendSwatch(const FunnelGroup& group, QWidget* parent) : QWidget(parent), group_(group) { setFixedSize(10, 10); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFunnelGroup(painter, group_, QRectF(rect()), 2);
  }

 private:
  // Held by value, so each swatch keeps its own colour, opacity and legend.
  FunnelGroup group_;
};

QWidget* rowView(const FunnelRowContent& row, QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("funnelRow"));
  auto* layout = new QHBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* id = new ThemedLabel(row.timepointId, Theme::monospacedFont(12, QFont::DemiBold), ThemeColor::ink1, view);
  id->setObjectName(QStringLiteral("funnelId"));
  // The id and total columns have fixed widths, so every row's bar starts and ends at the same x.
  id->setFixedWidth(70);
  auto* bar = new FunnelBar(row.fractions, view);
  bar->setObjectName(QStringLiteral("funnelBar"));
  auto* total = new ThemedLabel(row.total, Theme::monospacedFont(12), ThemeColor::ink3, view);
  total->setObjectName(QStringLiteral("funnelTotal"));
  total->setFixedWidth(36);
  total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(id);
  // Stretch 1 gives the bar all the width the two fixed columns leave.
  layout->addWidget(bar, 1);
  layout->addWidget(total);
  return view;
}

QWidget* legendView(QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("funnelLegend"));
  auto* layout = new QHBoxLayout(view);
  layout->setContentsMargins(0, 6, 0, 0);
  layout->setSpacing(14);
  for (const FunnelGroup& group : FunnelTabModel::groups()) {
    // Each entry is its own nested layout, so swatch and label sit 4 points apart while entries
    // sit 14 apart.
    auto* entry = new QHBoxLayout();
    entry->setSpacing(4);
    entry->addWidget(new LegendSwatch(group, view));
    auto* label = new ThemedLabel(group.legend, Theme::uiFont(11), ThemeColor::ink3, view);
    label->setObjectName(QStringLiteral("legendLabel"));
    entry->addWidget(label);
    layout->addLayout(entry);
  }
  // The trailing stretch keeps the legend entries packed to the left.
  layout->addStretch(1);
  return view;
}

}  // namespace

FunnelTab::FunnelTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("funnelTab"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  card_ = new StatsCard(FunnelTabModel::kHeader, this);
  card_->setObjectName(QStringLiteral("funnelCard"));
  layout->addWidget(card_);
}

void FunnelTab::showContent(const std::vector<FunnelRowContent>& rows) {
  // Clearing first lets showContent be called again with new rows without the old ones staying
  // behind.
  clearLayout(card_->contentLayout());
  if (rows.empty()) {
    auto* text = new ThemedLabel(FunnelTabModel::kNoTimepoints, Theme::uiFont(12), ThemeColor::ink3, card_);
    text->setObjectName(QStringLiteral("funnelEmpty"));
    text->setContentsMargins(14, 14, 14, 14);
    // addShown rather than addWidget, so the label counts in the card's height on the next layout
    // pass.
    addShown(card_->contentLayout(), text);
    return;
  }
  auto* stack = new QVBoxLayout();
  stack->setContentsMargins(14, 14, 14, 14);
  stack->setSpacing(8);
  // Rows and legend share one stack, whose 14-point margins pad the whole block and whose 8-point
  // spacing separates each row.
  for (const FunnelRowContent& row : rows) addShown(stack, rowView(row, card_));
  addShown(stack, legendView(card_));
  card_->contentLayout()->addLayout(stack);
}

}  // namespace sarvel::app
