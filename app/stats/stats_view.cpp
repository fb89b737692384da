/*
 * Builds the statistics screen: a tab bar above a stacked widget that switches between an empty
 * state, a busy view and a scroll area holding all four tab widgets, of which only the selected
 * one is visible. startLoad computes a report on the thread pool and stores it through the model's
 * tickets. Tab content is built lazily by showSelectedTab, guarded by one stale flag per tab. The
 * counts and distribution cards run their own background builds with separate tickets and running
 * counters, and replaced studies are released on the pool.
 */
#include "app/stats/stats_view.h"

#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include "app/platform/qt_seams.h"
#include "app/platform/theme.h"
#include "app/stats/chart_symbol.h"
#include "app/stats/counts_tab.h"
#include "app/stats/distribution_tab.h"
#include "app/stats/funnel_tab.h"
#include "app/stats/quality_tab.h"
#include "app/stats/stats_tab_bar.h"
#include "app/stats/themed_label.h"
#include "app/stats/variable_picker.h"

namespace sarvel::app {

namespace {

QWidget* emptyStateView(QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("statsEmptyState"));
  auto* layout = new QVBoxLayout(view);
  layout->setSpacing(8);
  layout->addStretch(1);
  layout->addWidget(new ChartSymbol(36, view), 0, Qt::AlignHCenter);
  auto* text = new ThemedLabel(QStringLiteral("Sin datos suficientes para calcular estadísticas."), Theme::uiFont(13),
                               ThemeColor::ink2, view);
  text->setObjectName(QStringLiteral("statsEmptyText"));
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return view;
}

QWidget* loadingView(QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("statsLoading"));
  auto* layout = new QVBoxLayout(view);
  layout->addStretch(1);
  auto* progress = new QProgressBar(view);
  progress->setRange(0, 0);  // busy: the computation reports no steps
  progress->setTextVisible(false);
  progress->setFixedWidth(160);
  progress->setAccessibleName(QStringLiteral("Calculando estadísticas…"));
  ThemeNotifier::track(progress, [progress] {
    QPalette p = progress->palette();
    p.setColor(QPalette::Highlight, Theme::color(ThemeColor::accent));
    progress->setPalette(p);
  });
  layout->addWidget(progress, 0, Qt::AlignHCenter);
  auto* text = new ThemedLabel(QStringLiteral("Calculando estadísticas…"), Theme::uiFont(13), ThemeColor::ink2, view);
  text->setObjectName(QStringLiteral("statsLoadingText"));
  layout->addWidget(text, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return view;
}

// Drops a reference to a study on the thread pool. When it is the last one, freeing every
// subject of a large study takes a noticeable fraction of a second, which the UI thread
// should not spend.
void releaseInBackground(domain::Study study) {
  // The lambda owns the moved study and is destroyed with the task on a pool thread, so that is
  // where this reference is dropped.
  QThreadPool::globalInstance()->start([held = std::move(study)]() mutable { (void)held; });
}

}  // namespace

StatsView::StatsView(domain::Study study, QWidget* parent)
    : QWidget(parent),
      model_(std::move(study)),
      useCase_(std::make_shared<application::ComputeStatisticsUseCase>(domain::StatisticsEngine())) {
  setObjectName(QStringLiteral("statsView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  tabBar_ = new StatsTabBar(this);
  layout->addWidget(tabBar_);
  connect(tabBar_, &StatsTabBar::tabPressed, this, &StatsView::selectTab);

  states_ = new QStackedWidget(this);
  empty_ = emptyStateView(states_);
  loading_ = loadingView(states_);
  reportArea_ = new QScrollArea(states_);
  reportArea_->setObjectName(QStringLiteral("statsReport"));
  reportArea_->setFrameShape(QFrame::NoFrame);
  reportArea_->setWidgetResizable(true);
  reportArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  reportArea_->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget();
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  quality_ = new QualityTab(content);
  counts_ = new CountsTab(content);
  distribution_ = new DistributionTab(content);
  funnel_ = new FunnelTab(content);
  for (QWidget* tab : {static_cast<QWidget*>(quality_), static_cast<QWidget*>(counts_),
                       static_cast<QWidget*>(distribution_), static_cast<QWidget*>(funnel_)}) {
    column->addWidget(tab);
    tab->hide();
  }
  column->addStretch(1);
  reportArea_->setWidget(content);
  content->setAutoFillBackground(false);  // setWidget turns it on; the screen paints the paper
  states_->addWidget(empty_);
  states_->addWidget(loading_);
  states_->addWidget(reportArea_);
  layout->addWidget(states_, 1);

  // A pick stores the variable and rebuilds the card at once; the setChoices call inside
  // refreshCounts does not emit picked again, because the picker ignores index changes while
  // filling.
  connect(counts_->picker(), &VariablePicker::picked, this, [this](const kernel::Text& name) {
    model_.selectCategoricalVariable(name);
    refreshCounts();
  });
  connect(distribution_->picker(), &VariablePicker::picked, this, [this](const kernel::Text& name) {
    model_.selectNumericVariable(name);
    refreshDistribution();
  });

  ThemeNotifier::track(this, [this] { update(); });
  // loadPending_ starts true, so the first load waits for showEvent; until then content() is
  // empty, since nothing is loading and no report is held.
  tabBar_->setSelected(model_.selectedTab());
  showContentState();
}

StatsView::~StatsView() {
  // The model's copy is taken out and the model is left holding an empty study, so that this
  // reference is dropped on the pool rather than in the destructor.
  domain::Study held = model_.study();
  model_.setStudy(domain::Study(kernel::Uuid(), {}, {}, {}, {}, domain::SubjectList()));
  releaseInBackground(std::move(held));
}

void StatsView::setStudy(domain::Study study) {
  // The previous study is copied out before it is replaced and released on the pool. Both card
  // flags go stale even for the same identity, because those cards compute from the study itself.
  domain::Study previous = model_.study();
  const bool newIdentity = model_.setStudy(std::move(study));
  releaseInBackground(std::move(previous));
  countsStale_ = true;
  distributionStale_ = true;
  if (newIdentity) {
    loadPending_ = true;
    // A hidden screen defers the load to its next showEvent. The report on screen stays meanwhile,
    // since content() prefers a held report over loading.
    if (isVisible()) startLoad();
  }
  showSelectedTab();
}

void StatsView::selectTab(StatsTab tab) {
  model_.selectTab(tab);
  tabBar_->setSelected(tab);
  showSelectedTab();
}

void StatsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (loadPending_) startLoad();
}

void StatsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::color(ThemeColor::paper));
}

void StatsView::startLoad() {
  loadPending_ = false;
  // beginLoad sets the loading flag before showContentState, so the first load shows the busy
  // view, while later loads keep showing the report already held.
  const uint64_t ticket = model_.beginLoad();
  showContentState();
  // The study is a value: the background work reads this copy, whatever the window does
  // meanwhile. A screen destroyed before the result arrives drops it.
  std::shared_ptr<application::ComputeStatisticsUseCase> useCase = useCase_;
  domain::Study study = model_.study();
  runInBackground<std::optional<domain::StatsReport>>(
      this, [useCase, study]() -> std::optional<domain::StatsReport> { return useCase->report(study); },
      [this, ticket](std::optional<domain::StatsReport> report, std::exception_ptr error) {
        // The service does not fail; should it ever, the load ends without a report.
        if (error || !report) report.reset();
        if (!report) {
          model_.abandonLoad(ticket);
          showContentState();
          return;
        }
        // A superseded result returns here without touching the stale flags or the view.
        if (!model_.finishLoad(ticket, std::move(*report))) return;
        // Only the tab on screen is built now; the others when they are first shown, so the
        // frame that brings the report stays short.
        qualityStale_ = true;
        funnelStale_ = true;
        countsStale_ = true;
        distributionStale_ = true;
        showContentState();
        Q_EMIT reportShown();
      });
}

void StatsView::showContentState() {
  switch (model_.content()) {
    case StatsScreenModel::Content::empty: states_->setCurrentWidget(empty_); break;
    case StatsScreenModel::Content::loading: states_->setCurrentWidget(loading_); break;
    case StatsScreenModel::Content::report:
      states_->setCurrentWidget(reportArea_);
      showSelectedTab();
      break;
  }
}

void StatsView::showSelectedTab() {
  // Without a report no tab is built; the stacked widget is showing the empty or loading view
  // instead.
  if (!model_.report()) return;
  const StatsTab tab = model_.selectedTab();
  if (tab == StatsTab::quality && qualityStale_) {
    qualityStale_ = false;
    quality_->showContent(QualityTabModel::build(*model_.report()));
  }
  if (tab == StatsTab::sarvel && funnelStale_) {
    funnelStale_ = false;
    funnel_->showContent(FunnelTabModel::build(*model_.report()));
  }
  // Counts and distribution clear their stale flags inside their refresh functions, which picks
  // also call directly.
  if (tab == StatsTab::counts && countsStale_) refreshCounts();
  if (tab == StatsTab::distribution && distributionStale_) refreshDistribution();
  quality_->setVisible(tab == StatsTab::quality);
  counts_->setVisible(tab == StatsTab::counts);
  distribution_->setVisible(tab == StatsTab::distribution);
  funnel_->setVisible(tab == StatsTab::sarvel);
  // Lay the new content out now rather than on a later event, so that the next frame never
  // shows a card at the height of its old content.
  reportArea_->widget()->layout()->activate();
}

void StatsView::refreshCounts() {
  countsStale_ = false;
  counts_->picker()->setChoices(StatsScreenModel::categoricalChoices(model_.study()),
                                model_.selectedCategoricalVariable());
  // Each refresh takes a new ticket. A result whose ticket is no longer the latest only decrements
  // the running count, so isComputingCard stays true until every outstanding build has returned.
  const uint64_t ticket = ++countsTicket_;
  ++countsRunning_;
  runInBackground<std::optional<CountsCardContent>>(
      this,
      [engine = engine_, study = model_.study(), pick = model_.selectedCategoricalVariable()] {
        return CountsTabModel::build(engine, study, pick);
      },
      [this, ticket](std::optional<CountsCardContent> card, std::exception_ptr) {
        --countsRunning_;
        if (ticket != countsTicket_) return;
        counts_->showContent(card);
        Q_EMIT cardShown();
      });
}

void StatsView::refreshDistribution() {
  distributionStale_ = false;
  distribution_->picker()->setChoices(StatsScreenModel::numericChoices(model_.study()),
                                      model_.selectedNumericVariable());
  const uint64_t ticket = ++distributionTicket_;
  ++distributionRunning_;
  runInBackground<std::optional<DistributionCardContent>>(
      this,
      [engine = engine_, study = model_.study(), pick = model_.selectedNumericVariable()] {
        return DistributionTabModel::build(engine, study, pick);
      },
      [this, ticket](std::optional<DistributionCardContent> card, std::exception_ptr) {
        --distributionRunning_;
        // Mirrors refreshCounts with its own ticket and counter, so a counts refresh never drops a
        // distribution result.
        if (ticket != distributionTicket_) return;
        distribution_->showContent(card);
        Q_EMIT cardShown();
      });
}

}  // namespace sarvel::app
