/*
 * Builds the distribution tab once: a picker and a stats card holding a hidden placeholder and a
 * hidden body, which has a Qt Charts histogram and four value/caption pairs. After that,
 * showContent only switches between the placeholder and the body and replaces the series points,
 * the axis ranges and the figure texts. The chart's colours and fonts come from the theme through
 * restyleChart. bars() reads the series back to recover each bar's centre and height.
 */
#include "app/stats/distribution_tab.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLineSeries>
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

  // The chart is created without a parent. The QChartView built from it below takes ownership of
  // it.
  chart_ = new QChart();
  chart_->legend()->hide();
  chart_->setBackgroundVisible(false);
  chart_->setMargins(QMargins(0, 0, 0, 0));
  chart_->setBackgroundRoundness(0);
  chart_->setAnimationOptions(QChart::NoAnimation);
  // The bars are one filled outline that runs along the baseline between them, so a bar stands
  // at any x a bin's midpoint takes (a bar series would put them at category indices).
  series_ = new QAreaSeries(new QLineSeries());
  series_->setName(QStringLiteral("Frecuencia"));
  // With no outline pen, the filled area alone draws the bars.
  series_->setPen(Qt::NoPen);
  chart_->addSeries(series_);
  xAxis_ = new QValueAxis();
  yAxis_ = new QValueAxis();
  // The shortest text of each tick (1, 2.5, 0.25), whatever the step the axis picks.
  xAxis_->setLabelFormat(QStringLiteral("%g"));
  yAxis_->setLabelFormat(QStringLiteral("%g"));
  // The axes must belong to the chart before the series can be attached to them.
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
  // The fixed height keeps the card the same size whatever data is shown.
  chartView_->setFixedHeight(220);
  auto* chartHolder = new QVBoxLayout();
  chartHolder->setContentsMargins(14, 14, 14, 14);
  chartHolder->addWidget(chartView_);
  body->addLayout(chartHolder);
  body->addWidget(new HairlineRule(Qt::Horizontal, body_));

  auto* figures = new QHBoxLayout();
  figures->setContentsMargins(18, 12, 18, 12);
  // The stretches go only between columns, so the four figures spread across the width with the
  // first and last at the margins.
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
  // With the body and the placeholder both hidden, the card shows only its header until
  // showContent runs.
  body_->hide();

  // restyleChart is registered with ThemeNotifier so the series and axes take the theme's colours
  // and fonts.
  ThemeNotifier::track(this, [this] { restyleChart(); });
}

void DistributionTab::restyleChart() {
  // The series colour sets the fill of the area, which is all that is drawn of the bars.
  series_->setColor(Theme::color(ThemeColor::accent));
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

  // Each bar adds four points, baseline, top, top, baseline, so neighbouring bars join along y =
  // 0. Bars [0.1, 0.9] with count 3 and [1.1, 1.9] with count 5 give (0.1,0) (0.1,3) (0.9,3)
  // (0.9,0) (1.1,0) (1.1,5)…
  QList<QPointF> outline;
  int64_t highest = 0;
  double left = 0;
  double right = 0;
  for (const DistributionBar& bar : card->bars) {
    outline << QPointF(bar.left, 0) << QPointF(bar.left, static_cast<qreal>(bar.count))
            << QPointF(bar.right, static_cast<qreal>(bar.count)) << QPointF(bar.right, 0);
    highest = std::max(highest, bar.count);
    // The outline holds exactly four points only on the first bar, which seeds left and right from
    // that bar; later bars can only widen them. With no bars, both stay 0.
    left = outline.size() == 4 ? bar.left : std::min(left, bar.left);
    right = outline.size() == 4 ? bar.right : std::max(right, bar.right);
  }
  series_->upperSeries()->replace(outline);
  // The axes span the bars and round themselves to the chart's own tick steps.
  xAxis_->setTickCount(5);
  xAxis_->setRange(left, right);
  // applyNiceNumbers may widen the range and change the tick count so the ticks fall on round
  // values.
  xAxis_->applyNiceNumbers();
  yAxis_->setTickCount(5);
  // The maximum is at least 1, so a histogram whose counts are all zero still gets a non-empty y
  // range.
  yAxis_->setRange(0, static_cast<qreal>(std::max<int64_t>(highest, 1)));
  yAxis_->applyNiceNumbers();

  // Both arrays and card->figures hold four entries, so the figures fill the columns in order.
  for (std::size_t i = 0; i < values_.size(); ++i) {
    values_[i]->setText(card->figures[i].value);
    captions_[i]->setText(card->figures[i].caption);
  }
  body_->show();
}

// Walks the outline in groups of four points. The centre is the mean of the two baseline x values
// and the height is the second point's y; leftover points that do not make a full group are
// skipped.
std::vector<std::pair<double, double>> DistributionTab::bars() const {
  std::vector<std::pair<double, double>> out;
  const QList<QPointF> outline = series_->upperSeries()->points();
  for (qsizetype i = 0; i + 3 < outline.size(); i += 4) {
    out.emplace_back((outline[i].x() + outline[i + 3].x()) / 2, outline[i + 1].y());
  }
  return out;
}

}  // namespace sarvel::app
