#include "app/stats/distribution_tab.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

#include "app/platform/theme.h"
#include "app/stats/hairline_rule.h"
#include "app/stats/stats_card.h"
#include "app/stats/themed_label.h"
#include "app/stats/variable_picker.h"

namespace sarvel::app {

DistributionTab::DistributionTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("distributionTab"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  picker_ = new VariablePicker(this);
  picker_->setObjectName(QStringLiteral("distributionPicker"));
  layout->addWidget(picker_, 0, Qt::AlignLeft);
  card_ = new StatsCard(QStringLiteral("—"), this);
  card_->setObjectName(QStringLiteral("distributionCard"));
  layout->addWidget(card_);

  placeholder_ = new ThemedLabel(DistributionTabModel::kPlaceholder, Theme::uiFont(12), ThemeColor::ink3, card_);
  placeholder_->setObjectName(QStringLiteral("placeholderMessage"));
  placeholder_->setContentsMargins(14, 14, 14, 14);
  placeholder_->setWordWrap(true);
  card_->contentLayout()->addWidget(placeholder_);
  placeholder_->hide();  // until the first answer arrives, the card is only its header

  body_ = new QWidget(card_);
  auto* body = new QVBoxLayout(body_);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);

  chart_ = new QChart();
  chart_->legend()->hide();
  chart_->setBackgroundVisible(false);
  chart_->setMargins(QMargins(0, 0, 0, 0));
  chart_->setBackgroundRoundness(0);
  chart_->setAnimationOptions(QChart::NoAnimation);
  set_ = new QBarSet(QStringLiteral("Frecuencia"));
  set_->setBorderColor(Qt::transparent);
  series_ = new QBarSeries();
  series_->append(set_);
  chart_->addSeries(series_);
  xAxis_ = new QBarCategoryAxis();
  xAxis_->setTitleText(QString());
  yAxis_ = new QValueAxis();
  yAxis_->setLabelFormat(QStringLiteral("%.0f"));
  chart_->addAxis(xAxis_, Qt::AlignBottom);
  chart_->addAxis(yAxis_, Qt::AlignLeft);
  series_->attachAxis(xAxis_);
  series_->attachAxis(yAxis_);

  chartView_ = new QChartView(chart_, body_);
  chartView_->setObjectName(QStringLiteral("distributionChart"));
  // Bars and grid lines are axis-aligned, so the chart is drawn without antialiasing (text
  // keeps its own), which makes its paint cheaper.
  chartView_->setRenderHint(QPainter::Antialiasing, false);
  chartView_->setFrameShape(QFrame::NoFrame);
  chartView_->setBackgroundBrush(Qt::NoBrush);
  chartView_->setStyleSheet(QStringLiteral("background: transparent"));
  chartView_->setFixedHeight(220);
  auto* chartHolder = new QVBoxLayout();
  chartHolder->setContentsMargins(14, 14, 14, 14);
  chartHolder->addWidget(chartView_);
  body->addLayout(chartHolder);
  body->addWidget(new HairlineRule(Qt::Horizontal, body_));

  auto* figures = new QHBoxLayout();
  figures->setContentsMargins(18, 12, 18, 12);
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (i > 0) figures->addStretch(1);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    values_[i] = new ThemedLabel(QString(), Theme::monospacedFont(17, QFont::Bold), ThemeColor::ink0, body_);
    values_[i]->setObjectName(QStringLiteral("figureValue_%1").arg(i));
    values_[i]->setAlignment(Qt::AlignCenter);
    captions_[i] = new ThemedLabel(QString(), Theme::uiFont(10), ThemeColor::ink3, body_);
    captions_[i]->setObjectName(QStringLiteral("figureCaption_%1").arg(i));
    captions_[i]->setAlignment(Qt::AlignCenter);
    column->addWidget(values_[i]);
    column->addWidget(captions_[i]);
    figures->addLayout(column);
  }
  body->addLayout(figures);
  card_->contentLayout()->addWidget(body_);
  body_->hide();

  ThemeNotifier::track(this, [this] { restyleChart(); });
}

void DistributionTab::restyleChart() {
  set_->setColor(Theme::color(ThemeColor::accent));
  set_->setBorderColor(Theme::color(ThemeColor::accent));
  for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(xAxis_), static_cast<QAbstractAxis*>(yAxis_)}) {
    axis->setLabelsColor(Theme::color(ThemeColor::ink3));
    axis->setLabelsFont(Theme::uiFont(10));
    axis->setLinePenColor(Theme::color(ThemeColor::hairlineStrong));
    axis->setGridLineColor(Theme::color(ThemeColor::hairline));
  }
}

void DistributionTab::showContent(const std::optional<DistributionCardContent>& card) {
  if (!card) {
    card_->setHeader(QStringLiteral("—"));
    body_->hide();
    placeholder_->show();
    return;
  }
  card_->setHeader(card->header);
  placeholder_->hide();

  QStringList categories;
  QList<qreal> counts;
  int64_t highest = 0;
  for (const DistributionBar& bar : card->bars) {
    // Two bins never share a label: a repeated midpoint text gets a thin space appended.
    QString label = bar.label;
    while (categories.contains(label)) label += QChar(0x2009);
    categories << label;
    counts << static_cast<qreal>(bar.count);
    highest = std::max(highest, bar.count);
  }
  if (set_->count() == counts.size()) {
    for (qsizetype i = 0; i < counts.size(); ++i) set_->replace(i, counts[i]);
  } else {
    set_->remove(0, set_->count());
    set_->append(counts);
  }
  xAxis_->setCategories(categories);
  // Whole counts on the frequency axis: one tick per unit for small counts, otherwise the
  // axis's own round steps (multiples of 1, 2 or 5).
  if (highest <= 5) {
    yAxis_->setRange(0, static_cast<qreal>(std::max<int64_t>(highest, 1)));
    yAxis_->setTickCount(static_cast<int>(std::max<int64_t>(highest, 1)) + 1);
  } else {
    yAxis_->setTickCount(5);
    yAxis_->setRange(0, static_cast<qreal>(highest));
    yAxis_->applyNiceNumbers();
  }

  for (std::size_t i = 0; i < values_.size(); ++i) {
    values_[i]->setText(card->figures[i].value);
    captions_[i]->setText(card->figures[i].caption);
  }
  body_->show();
}

std::vector<std::pair<QString, double>> DistributionTab::bars() const {
  std::vector<std::pair<QString, double>> out;
  const QStringList categories = xAxis_->categories();
  for (qsizetype i = 0; i < set_->count() && i < categories.size(); ++i) out.emplace_back(categories[i], set_->at(i));
  return out;
}

}  // namespace sarvel::app
