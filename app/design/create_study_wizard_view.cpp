/*
 * Lays out the create-study wizard and mirrors WizardController onto it. Button clicks, changes
 * reported by the steps and the controller's onChanged all end in refresh, which reads back the
 * step, counter, badge states and each footer button's visibility, enablement and title. The three
 * step widgets share the controller's model. Badge and page positions are WizardStep values cast
 * to integers, so widgets must be added in the enum's order. Creation hands the controller a
 * file-picking step and a workbook-writing step as callbacks, each guarded so nothing runs once
 * the wizard is destroyed.
 */
#include "app/design/create_study_wizard_view.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/design/wizard_step_badge.h"
#include "app/design/wizard_step_name.h"
#include "app/design/wizard_step_review.h"
#include "app/design/wizard_step_template.h"
#include "app/platform/dialog_service.h"
#include "app/platform/qt_seams.h"
#include "app/platform/theme.h"
#include "core/storage/xlsx_creator.h"

namespace sarvel::app {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  ThemeNotifier::track(line, [line] { line->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::css(ThemeColor::hairline))); });
  return line;
}

}  // namespace

CreateStudyWizardView::CreateStudyWizardView(std::function<void(const QString& path)> onFinished,
                                             std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), onFinished_(std::move(onFinished)), onCancel_(std::move(onCancel)) {
  setObjectName(QStringLiteral("createStudyWizard"));
  setAttribute(Qt::WA_StyledBackground, true);
  setFixedSize(720, 540);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(24, 18, 24, 18);
  headerLayout->setSpacing(12);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("Crear nuevo registro"), header);
  title->setFont(Theme::uiFont(18, QFont::DemiBold));
  counter_ = new QLabel(header);
  counter_->setObjectName(QStringLiteral("stepCounter"));
  counter_->setFont(Theme::monospacedFont(12));
  titleRow->addWidget(title);
  titleRow->addStretch();
  titleRow->addWidget(counter_);
  headerLayout->addLayout(titleRow);
  auto* badgeRow = new QHBoxLayout;
  badgeRow->setSpacing(8);
  // Badges are pushed in step order so that refresh can treat badges_[i] as the step whose value
  // is i.
  for (const WizardStep step : {WizardStep::name, WizardStep::template_, WizardStep::review}) {
    auto* badge = new WizardStepBadge(step, header);
    badges_.push_back(badge);
    badgeRow->addWidget(badge);
  }
  badgeRow->addStretch();
  headerLayout->addLayout(badgeRow);
  layout->addWidget(header);
  layout->addWidget(divider(this));

  content_ = new QStackedWidget(this);
  // Each step edits the controller's shared model and calls refresh on a change, so the buttons
  // and badges follow what is typed or chosen.
  nameStep_ = new WizardStepName(controller_.model(), [this] { refresh(); }, content_);
  templateStep_ = new WizardStepTemplate(controller_.model(), [this] { refresh(); }, content_);
  reviewStep_ = new WizardStepReview(controller_.model(), content_);
  // Page indices must equal the WizardStep values, because refresh picks the page with
  // static_cast<int>(controller_.step()).
  content_->addWidget(nameStep_);
  content_->addWidget(templateStep_);
  content_->addWidget(reviewStep_);
  layout->addWidget(content_, 1);
  layout->addWidget(divider(this));

  auto* footer = new QWidget(this);
  auto* footerLayout = new QHBoxLayout(footer);
  footerLayout->setContentsMargins(24, 14, 24, 14);
  cancelButton_ = new QPushButton(QStringLiteral("Cancelar"), footer);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  backButton_ = new QPushButton(QStringLiteral("Atrás"), footer);
  backButton_->setObjectName(QStringLiteral("backButton"));
  nextButton_ = new QPushButton(QStringLiteral("Siguiente"), footer);
  nextButton_->setObjectName(QStringLiteral("nextButton"));
  createButton_ = new QPushButton(QStringLiteral("Crear .xlsx"), footer);
  createButton_->setObjectName(QStringLiteral("createButton"));
  // No button becomes the default just by taking focus; Return is routed explicitly by
  // keyPressEvent.
  for (QPushButton* b : {cancelButton_, backButton_, nextButton_, createButton_}) b->setAutoDefault(false);
  nextButton_->setDefault(true);
  createButton_->setDefault(true);
  footerLayout->addWidget(cancelButton_);
  footerLayout->addStretch();
  footerLayout->addWidget(backButton_);
  footerLayout->addWidget(nextButton_);
  footerLayout->addWidget(createButton_);
  layout->addWidget(footer);

  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    // The controller is asked again at click time, not only through the button's enabled state.
    if (controller_.cancelEnabled() && onCancel_) onCancel_();
  });
  connect(backButton_, &QPushButton::clicked, this, [this] {
    controller_.goBack();
    refresh();
  });
  connect(nextButton_, &QPushButton::clicked, this, [this] {
    controller_.goNext();
    refresh();
  });
  connect(createButton_, &QPushButton::clicked, this, [this] { startCreate(); });
  // Changes the controller announces itself also redraw the wizard, not only those that come from
  // this widget's buttons.
  controller_.onChanged = [this] { refresh(); };

  // Besides restyling, the theme callback reruns refresh so the rest of the wizard's state is
  // reapplied after the colours change.
  ThemeNotifier::track(this, [this, title] {
    setStyleSheet(QStringLiteral("#createStudyWizard { background: %1; }").arg(Theme::css(ThemeColor::paper)));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink0)));
    counter_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink3)));
    refresh();
  });
  refresh();
  nameStep_->nameField()->setFocus();
}

void CreateStudyWizardView::refresh() {
  counter_->setText(q(controller_.stepCounter()));
  for (std::size_t i = 0; i < badges_.size(); ++i) {
    badges_[i]->setState(controller_.badgeState(static_cast<WizardStep>(i)));
  }
  const int page = static_cast<int>(controller_.step());
  // The page change is recorded before switching. Focus is placed only on a real step change, so
  // typing in a step (which also calls refresh) never pulls the focus away.
  const bool stepChanged = content_->currentIndex() != page;
  if (stepChanged) content_->setCurrentIndex(page);
  templateStep_->refresh();
  reviewStep_->refresh(controller_.errorMessage());
  cancelButton_->setEnabled(controller_.cancelEnabled());
  backButton_->setVisible(controller_.backShown());
  backButton_->setEnabled(controller_.backEnabled());
  nextButton_->setVisible(controller_.nextShown());
  nextButton_->setEnabled(controller_.nextEnabled());
  createButton_->setVisible(controller_.createShown());
  createButton_->setEnabled(controller_.createEnabled());
  createButton_->setText(q(controller_.createTitle()));
  if (stepChanged) focusStep();
}

void CreateStudyWizardView::focusStep() {
  // Each step opens with the keyboard where its work is: the name, the templates, or the
  // button that creates (the way back while it cannot create yet).
  QWidget* target = nullptr;
  switch (controller_.step()) {
    case WizardStep::name: target = nameStep_->nameField(); break;
    case WizardStep::template_: target = templateStep_->keyboardStop(); break;
    case WizardStep::review: target = createButton_->isEnabled() ? createButton_ : backButton_; break;
  }
  if (!target) return;
  // A step reached by a key: the keyboard's place is shown, also where the page change already
  // handed the focus on to the same control.
  if (keyStep_) window()->setAttribute(Qt::WA_KeyboardFocusChange);
  // The focus reason tells the target whether the move came from the keyboard.
  target->setFocus(keyStep_ ? Qt::ShortcutFocusReason : Qt::OtherFocusReason);
  // Repainted even when focus did not move, so a control that already had focus now shows the
  // keyboard frame.
  target->update();
}

void CreateStudyWizardView::keyPressEvent(QKeyEvent* event) {
  // Escape acts as Cancel only while Cancel is enabled. It is consumed either way and never
  // reaches the base handler.
  if (event->key() == Qt::Key_Escape) {
    if (cancelButton_->isEnabled()) cancelButton_->click();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // A step reached by a key shows where the keyboard landed.
    keyStep_ = true;
    // A footer button the keyboard is on takes its own Return; anywhere else Return goes on.
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    // Precedence: an enabled Cancel or Atrás that has focus, then Siguiente, then Crear .xlsx.
    // QPushButton::click emits clicked synchronously, so keyStep_ is still true when the handler's
    // refresh reaches focusStep.
    if (focused && (focused == cancelButton_ || focused == backButton_) && focused->isEnabled()) focused->click();
    else if (nextButton_->isVisible() && nextButton_->isEnabled()) nextButton_->click();
    else if (createButton_->isVisible() && createButton_->isEnabled()) createButton_->click();
    // Cleared right after the click, so later focus moves caused by the mouse or the controller
    // use the ordinary reason.
    keyStep_ = false;
    return;
  }
  QWidget::keyPressEvent(event);
}

void CreateStudyWizardView::startCreate() {
  // The wizard can be destroyed while the save panel is open or the workbook is being written.
  // Every deferred callback checks this QPointer first.
  QPointer<CreateStudyWizardView> self(this);
  const auto pick = [self](const std::string& suggestedName,
                           std::function<void(std::optional<std::filesystem::path>)> done) {
    if (!self) return;
    FilePanelRequest request;
    request.title = QStringLiteral("Crear nuevo workbook");
    request.message = QStringLiteral("Elige dónde guardar el archivo .xlsx del estudio.");
    request.directory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (request.directory.isEmpty()) request.directory = QDir::homePath();
    request.proposedName = q(suggestedName);
    request.nameFilters = {QStringLiteral("Workbooks de Excel (*.xlsx)")};
    request.defaultSuffix = QStringLiteral("xlsx");
    DialogService::current().saveFile(self, request, [done](std::optional<QString> path) {
      // A cancelled panel and an empty path both report no destination.
      if (!path || path->isEmpty()) return done(std::nullopt);
      done(std::filesystem::path(path->toStdString()));
    });
  };
  const auto write = [self](const domain::StudyBlueprint& blueprint, const std::filesystem::path& at,
                            std::function<void(std::optional<std::string>)> done) {
    if (!self) return;
    // The workbook is written off the UI thread, with this widget as context. The blueprint and
    // path are captured by value for the worker, and the fixed Text "record_id" is passed as the
    // third argument.
    runInBackground(
        self.data(),
        std::function<void()>([blueprint, at] { storage::XLSXCreator::create(blueprint, at, kernel::Text("record_id")); }),
        std::function<void(std::exception_ptr)>([done](std::exception_ptr error) {
          // A thrown exception becomes an error text for the controller; no exception is reported
          // as success with nullopt.
          if (error) done(errorMessage(error));
          else done(std::nullopt);
        }));
  };
  // The controller gets both steps plus a completion callback. That callback passes the path to
  // onFinished_ as a QString, but only while the wizard still exists and a handler was given.
  controller_.create(pick, write, [self](const std::filesystem::path& path) {
    if (self && self->onFinished_) self->onFinished_(QString::fromStdString(path.string()));
  });
}

}  // namespace sarvel::app
