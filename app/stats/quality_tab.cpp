/*
 * Lays out the quality tab as three stacked StatsCards: the summary figures, the least complete
 * variables and the missing codes. showContent rebuilds all three from a QualityTabContent on
 * every call. It clears each card's content layout and adds new widgets through addShown, so a
 * repeated call replaces the old content. Summary figures sit side by side with a vertical rule
 * between neighbours. Fill and missing rows each get a horizontal hairline below them, and an
 * empty list shows a wrapped line of text instead.
 */
#include "app/stats/quality_tab.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/stats/hairline_rule.h"
#include "app/stats/layout_clearing.h"
#include "app/stats/share_bar.h"
#include "app/stats/stats_card.h"
#include "app/stats/themed_label.h"
#include "app/platform/plain_text.h"

namespace sarvel::app {

namespace {

// Serves both as the elision limit and as the name label's fixed width, so an elided name exactly
// fills its column.
constexpr int kNameWidth = 200;

ThemedLabel* emptyText(const QString& text, const QString& name, QWidget* parent) {
  auto* label = new ThemedLabel(text, Theme::uiFont(12), ThemeColor::ink3, parent);
  label->setObjectName(name);
  label->setContentsMargins(14, 14, 14, 14);
  label->setWordWrap(true);
  return label;
}

// index goes into the object names, so each of the four figures can be told apart.
QWidget* kpiView(const QualityKpi& kpi, int index, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  // warn switches the value to the warning colour; the model sets it only when some cell is
  // missing-coded.
  auto* value = new ThemedLabel(kpi.value, Theme::monospacedFont(26, QFont::Bold),
                                kpi.warn ? ThemeColor::missingFg : ThemeColor::ink0, box);
  value->setObjectName(QStringLiteral("kpiValue_%1").arg(index));
  value->setAlignment(Qt::AlignCenter);
  auto* label = new ThemedLabel(kpi.label, Theme::uiFont(11), ThemeColor::ink3, box);
  label->setObjectName(QStringLiteral("kpiLabel_%1").arg(index));
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(value);
  layout->addWidget(label);
  return box;
}

// The separator between two summary figures: half a point wide, inset 8 points top and bottom.
constexpr double kSummaryRuleWidth = 0.5;

QWidget* verticalRule(QWidget* parent) {
  auto* holder = new QWidget(parent);
  holder->setObjectName(QStringLiteral("summarySeparator"));
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->addWidget(new HairlineRule(Qt::Vertical, holder, kSummaryRuleWidth));
  // The rule is half a point thick, which HairlineRule rounds up to a fixed width of 1, matching
  // this holder's width. The holder's margins keep it 8 points from the top and bottom.
  holder->setFixedWidth(1);
  return holder;
}

QWidget* fillRowView(const QualityFillRow& row, QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("fillRow"));
  auto* layout = new QHBoxLayout(view);
  layout->setContentsMargins(14, 8, 14, 8);
  layout->setSpacing(12);
  const QFont nameFont = Theme::monospacedFont(12);
  // One line: a name too long for its column ends in an ellipsis; the whole name is the
  // label's tool tip and accessible name.
  const QString shown = QFontMetrics(nameFont).elidedText(row.variableName, Qt::ElideRight, kNameWidth);
  auto* name = new ThemedLabel(shown, nameFont, ThemeColor::ink1, view);
  name->setObjectName(QStringLiteral("fillName"));
  name->setAccessibleName(row.variableName);
  // The tool tip is set only when the name is elided; otherwise the label already shows the whole
  // name.
  if (shown != row.variableName) name->setToolTip(plainToolTip(row.variableName));
  name->setFixedWidth(kNameWidth);
  // Accent fill at half filled or more, warning colour below, following the model's halfOrMore.
  auto* bar = new ShareBar(row.fraction, row.halfOrMore ? ThemeColor::accent : ThemeColor::missingFg, 8, view);
  bar->setObjectName(QStringLiteral("fillBar"));
  auto* percent = new ThemedLabel(row.percent, Theme::monospacedFont(11, QFont::DemiBold), ThemeColor::ink2, view);
  percent->setObjectName(QStringLiteral("fillPercent"));
  percent->setFixedWidth(36);
  percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* counts = new ThemedLabel(row.counts, Theme::monospacedFont(11), ThemeColor::ink3, view);
  counts->setObjectName(QStringLiteral("fillCounts"));
  counts->setFixedWidth(70);
  counts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(name);
  layout->addWidget(bar, 1);
  layout->addWidget(percent);
  layout->addWidget(counts);
  return view;
}

QWidget* missingRowView(const QualityMissingRow& row, QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("missingRow"));
  auto* layout = new QHBoxLayout(view);
  layout->setContentsMargins(14, 10, 14, 10);
  auto* code = new ThemedLabel(row.code, Theme::monospacedFont(13, QFont::DemiBold), ThemeColor::missingFg, view);
  code->setObjectName(QStringLiteral("missingCode"));
  auto* label = new ThemedLabel(row.label, Theme::uiFont(13), ThemeColor::ink1, view);
  label->setObjectName(QStringLiteral("missingLabel"));
  auto* count = new ThemedLabel(row.count, Theme::monospacedFont(13), ThemeColor::ink2, view);
  count->setObjectName(QStringLiteral("missingCount"));
  layout->addWidget(code);
  layout->addWidget(label);
  // The stretch pushes the count to the right edge while the code and label stay on the left.
  layout->addStretch(1);
  layout->addWidget(count);
  return view;
}

}  // namespace

QualityTab::QualityTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("qualityTab"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  summary_ = new StatsCard(QualityTabModel::kSummaryHeader, this);
  summary_->setObjectName(QStringLiteral("summaryCard"));
  fill_ = new StatsCard(QualityTabModel::kFillHeader, this);
  fill_->setObjectName(QStringLiteral("fillCard"));
  missing_ = new StatsCard(QualityTabModel::kMissingHeader, this);
  missing_->setObjectName(QStringLiteral("missingCard"));
  layout->addWidget(summary_);
  layout->addWidget(fill_);
  layout->addWidget(missing_);
}

void QualityTab::showContent(const QualityTabContent& content) {
  clearLayout(summary_->contentLayout());
  auto* kpis = new QHBoxLayout();
  kpis->setContentsMargins(0, 14, 0, 14);
  kpis->setSpacing(0);
  // A rule goes before every figure but the first, so the four figures get three separators.
  // Stretch 1 on each figure shares the remaining width equally.
  for (std::size_t i = 0; i < content.kpis.size(); ++i) {
    if (i > 0) addShown(kpis, verticalRule(summary_));
    addShown(kpis, kpiView(content.kpis[i], static_cast<int>(i), summary_), 1);
  }
  // The figures' row carries its own 14-point margins top and bottom, since the card's content
  // layout has none.
  summary_->contentLayout()->addLayout(kpis);

  clearLayout(fill_->contentLayout());
  // There is no return after the empty text; with no rows, the loop that follows adds nothing.
  if (content.fillRows.empty()) {
    addShown(fill_->contentLayout(), emptyText(QualityTabModel::kNoExpectedCells, QStringLiteral("fillEmpty"), fill_));
  }
  for (const QualityFillRow& row : content.fillRows) {
    addShown(fill_->contentLayout(), fillRowView(row, fill_));
    // Every row, the last one included, is followed by a full-width one-point hairline.
    addShown(fill_->contentLayout(), new HairlineRule(Qt::Horizontal, fill_));
  }

  clearLayout(missing_->contentLayout());
  // Same pattern as the fill card: the empty line is shown, and then the loop adds nothing.
  if (content.missingRows.empty()) {
    addShown(missing_->contentLayout(), 
        emptyText(QualityTabModel::kNoMissingCodes, QStringLiteral("missingEmpty"), missing_));
  }
  for (const QualityMissingRow& row : content.missingRows) {
    addShown(missing_->contentLayout(), missingRowView(row, missing_));
    addShown(missing_->contentLayout(), new HairlineRule(Qt::Horizontal, missing_));
  }
}

}  // namespace sarvel::app
