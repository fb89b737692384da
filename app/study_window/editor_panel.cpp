/*
 * Builds the centre column top to bottom, and session signals drive what it shows.
 * selectionChanged swaps the root screen only when the selection's kind changes, creating the new
 * one through ScreenFactories::shared(). navigationChanged replaces the stacked detail page with
 * one for the path's last subject, or returns to the root page when the path is empty.
 * studyChanged hands the new study to a shown statistics screen through updateStats, and restyle
 * recolours the panel, hairline and status text on theme changes.
 */
#include "app/study_window/editor_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/platform/screen_registry.h"
#include "app/platform/theme.h"
#include "app/study_window/status_line_label.h"

namespace sarvel::app {

namespace {
// The status bar's 0.5-point line along its top edge.
class StatusBarFrame final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The hairline is filled after the background, at the top 0.5 px, so it lies over it.
    painter.fillRect(rect(), Theme::color(ThemeColor::surface1));
    painter.fillRect(QRectF(0, 0, width(), 0.5), Theme::color(ThemeColor::hairline));
  }
};

// Shown wherever a factory is empty or returns null.
QWidget* emptyPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("emptyScreen"));
  return page;
}
}  // namespace

EditorPanel::EditorPanel(StudySession& session, EditorChrome::Actions actions, QWidget* parent)
    : QWidget(parent), session_(session) {
  setObjectName(QStringLiteral("editorPanel"));
  // Needed for the Window colour that restyle sets to be painted behind the children.
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  chrome_ = new EditorChrome(session, std::move(actions), this);
  column->addWidget(chrome_);
  hairline_ = new QWidget(this);
  hairline_->setFixedHeight(1);
  // The line is this 1 px widget's own background, coloured by restyle.
  hairline_->setAutoFillBackground(true);
  column->addWidget(hairline_);

  stack_ = new QStackedWidget(this);
  column->addWidget(stack_, 1);
  // The root page is the stack's first page; a detail page is added over it and removed when the
  // path empties.
  root_ = new QWidget(stack_);
  auto* rootColumn = new QVBoxLayout(root_);
  rootColumn->setContentsMargins(0, 0, 0, 0);
  rootColumn->setSpacing(0);
  screenHolder_ = new QWidget(root_);
  auto* holderLayout = new QVBoxLayout(screenHolder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  rootColumn->addWidget(screenHolder_, 1);

  statusBar_ = new StatusBarFrame(root_);
  statusBar_->setFixedHeight(28);
  auto* statusRow = new QHBoxLayout(statusBar_);
  statusRow->setContentsMargins(14, 0, 14, 0);
  statusRow->setSpacing(6);
  statusLabel_ = new StatusLineLabel(statusBar_);
  statusLabel_->setObjectName(QStringLiteral("statusBarText"));
  statusLabel_->setFont(Theme::monospacedFont(11));
  statusRow->addWidget(statusLabel_, 1);
  rootColumn->addWidget(statusBar_);
  stack_->addWidget(root_);

  connect(&session_, &StudySession::selectionChanged, this, &EditorPanel::showScreenForSelection);
  connect(&session_, &StudySession::navigationChanged, this, &EditorPanel::showNavigationTop);
  // The statistics screen holds the study as a value; it decides itself what an edit or a
  // reload (a new identity) recomputes.
  connect(&session_, &StudySession::studyChanged, this, [this] {
    const ScreenFactories& factories = ScreenFactories::shared();
    // Study changes reach only a statistics screen; the other kinds are left as they are.
    if (screen_ && shownKind_ == SidebarSelection::Kind::stats && factories.updateStats)
      factories.updateStats(screen_, session_.document().study());
  });
  ThemeNotifier::track(this, [this] { restyle(); });
  // Called once here so the panel shows the session's current selection and navigation before any
  // signal arrives.
  showScreenForSelection();
  showNavigationTop();
}

void EditorPanel::setStatusText(const QString& text) { statusLabel_->setStatusText(text); }

void EditorPanel::showScreenForSelection() {
  const SidebarSelection::Kind kind = session_.selection().kind;
  // The subject list follows the domain filter itself; only another kind of screen is rebuilt.
  if (hasScreen_ && kind == shownKind_) return;
  const ScreenFactories& factories = ScreenFactories::shared();
  QWidget* screen = nullptr;
  switch (kind) {
    case SidebarSelection::Kind::patients:
      if (factories.subjectList) screen = factories.subjectList(session_, screenHolder_);
      break;
    case SidebarSelection::Kind::dictionary:
      if (factories.dictionary) screen = factories.dictionary(session_, screenHolder_);
      break;
    case SidebarSelection::Kind::catalogs:
      if (factories.catalogs) screen = factories.catalogs(session_, screenHolder_);
      break;
    case SidebarSelection::Kind::stats:
      if (factories.stats) screen = factories.stats(session_.document().study(), screenHolder_);
      break;
  }
  if (!screen) screen = emptyPage(screenHolder_);
  // deleteLater defers the old screen's deletion to the event loop, so it stays a valid object
  // until control returns there.
  if (screen_) screen_->deleteLater();
  screen_ = screen;
  screenHolder_->layout()->addWidget(screen_);
  shownKind_ = kind;
  hasScreen_ = true;
}

void EditorPanel::showNavigationTop() {
  const auto& path = session_.navigationPath();
  // The previous detail page is always removed first, so the stack holds at most one detail page,
  // for the path's last subject; going back rebuilds the one below it.
  if (detail_) {
    stack_->removeWidget(detail_);
    detail_->deleteLater();
    detail_ = nullptr;
  }
  if (path.empty()) {
    stack_->setCurrentWidget(root_);
    return;
  }
  const ScreenFactories& factories = ScreenFactories::shared();
  // The factory receives the subject on top of the navigation path.
  detail_ = factories.patientDetail ? factories.patientDetail(session_, path.back(), stack_) : emptyPage(stack_);
  stack_->addWidget(detail_);
  stack_->setCurrentWidget(detail_);
  // The keyboard goes with the user into the subject's screen (the screen says where).
  detail_->setFocus(Qt::OtherFocusReason);
}

void EditorPanel::restyle() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::color(ThemeColor::paper));
  setPalette(palette);
  QPalette line = hairline_->palette();
  line.setColor(QPalette::Window, Theme::color(ThemeColor::hairline));
  hairline_->setPalette(line);
  QPalette text = statusLabel_->palette();
  text.setColor(QPalette::WindowText, Theme::color(ThemeColor::ink3));
  statusLabel_->setPalette(text);
}

}  // namespace sarvel::app
