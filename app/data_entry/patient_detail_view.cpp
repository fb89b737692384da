#include "app/data_entry/patient_detail_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "app/data_entry/patient_detail_rules.h"
#include "app/data_entry/save_status_button.h"
#include "app/data_entry/timepoint_form_view.h"
#include "app/data_entry/segment_rows_layout.h"
#include "app/data_entry/timepoint_segment.h"
#include "app/platform/app_settings.h"
#include "app/platform/compliance_copy.h"
#include "app/platform/elided_label.h"
#include "app/platform/pending_input.h"
#include "app/platform/plain_text.h"
#include "app/platform/study_session.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"

namespace sarvel::app {

namespace {
QString qs(const kernel::Text& t) { return QString::fromStdString(t.str()); }

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName(QStringLiteral("divider"));
  line->setFrameShape(QFrame::NoFrame);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  return line;
}

QWidget* placeholderPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("subjectNotFound"));
  auto* layout = new QVBoxLayout(page);
  layout->addStretch(1);
  auto* icon = new QLabel(page);
  icon->setObjectName(QStringLiteral("placeholderSymbol"));  // drawn in the theme's colours
  icon->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(QStringLiteral("Sujeto no encontrado"), page);
  title->setObjectName(QStringLiteral("placeholderTitle"));
  title->setFont(Theme::uiFont(20, QFont::DemiBold));
  title->setAlignment(Qt::AlignCenter);
  auto* text = new QLabel(QStringLiteral("Este record_id ya no está en el workbook."), page);
  text->setObjectName(QStringLiteral("placeholderText"));
  text->setFont(Theme::uiFont(13));
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);
  layout->addWidget(title);
  layout->addWidget(text);
  layout->addStretch(1);
  return page;
}
}  // namespace

PatientDetailView::PatientDetailView(StudySession& session, domain::RecordID subject, QWidget* parent)
    : QWidget(parent), session_(session), subject_(std::move(subject)) {
  setObjectName(QStringLiteral("patientDetail"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Header: back, record id and counts, then the two actions.
  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("detailHeader"));
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(12, 8, 16, 8);
  headerLayout->setSpacing(8);
  backButton_ = new QToolButton(header);
  backButton_->setObjectName(QStringLiteral("back"));
  // The icon theme's symbols are drawn for one appearance; these take the theme's ink.
  backButton_->setIcon(SymbolIcon::themed(QIcon::fromTheme(QStringLiteral("go-previous")), ThemeColor::ink1));
  backButton_->setText(QStringLiteral("Sujetos"));
  backButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  backButton_->setToolTip(QStringLiteral("Volver a la lista de sujetos"));
  backButton_->setAutoRaise(true);
  connect(backButton_, &QToolButton::clicked, this, [this] { session_.goBack(); });
  // The desktop's usual Back does the same from anywhere in the screen; it is a shortcut, as
  // a focused button would take the arrow for itself. A shortcut also reaches a menu or
  // calendar opened from this screen: there it only closes that.
  auto* back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
  back->setContext(Qt::WidgetWithChildrenShortcut);
  connect(back, &QShortcut::activated, this, [this] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
      return;
    }
    session_.goBack();
  });
  auto* titles = new QVBoxLayout();
  titles->setSpacing(0);
  // The record id and the counts give way to the buttons beside them in a narrow editor (the
  // smallest window with the terminal shown): cut, whole in their tooltips.
  title_ = new ElidedLabel(header);
  title_->setObjectName(QStringLiteral("title"));
  title_->setFont(Theme::uiFont(15, QFont::DemiBold));
  subtitle_ = new ElidedLabel(header);
  subtitle_->setObjectName(QStringLiteral("subtitle"));
  subtitle_->setFont(Theme::uiFont(11));
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  exportButton_ = new QToolButton(header);
  exportButton_->setObjectName(QStringLiteral("export"));
  exportButton_->setText(QStringLiteral("Exportar REDCap"));
  exportButton_->setIcon(SymbolIcon::themed(QIcon::fromTheme(QStringLiteral("document-export")), ThemeColor::ink1));
  exportButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  exportButton_->setToolTip(QStringLiteral("Exportar REDCap (Ctrl+Mayús+E)"));
  connect(exportButton_, &QToolButton::clicked, this, [this] { session_.requestExport(); });
  saveButton_ = new SaveStatusButton(header);
  saveButton_->setObjectName(QStringLiteral("save"));
  saveButton_->setToolTip(QStringLiteral("Guardar (Ctrl+S)"));
  connect(saveButton_, &QToolButton::clicked, this, [this] { session_.requestSave(); });
  headerLayout->addWidget(backButton_);
  headerLayout->addLayout(titles, 1);
  headerLayout->addWidget(exportButton_);
  headerLayout->addWidget(saveButton_);
  root->addWidget(header);
  dividers_.push_back(divider(this));
  root->addWidget(dividers_.back());

  stack_ = new QStackedWidget(this);
  subjectPage_ = new QWidget(stack_);
  auto* pageLayout = new QVBoxLayout(subjectPage_);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);
  pickerBar_ = new QWidget(subjectPage_);
  pickerBar_->setObjectName(QStringLiteral("timepointPicker"));
  // Every timepoint's label whole: segments that do not fit in one row go on to more rows.
  pickerLayout_ = new SegmentRowsLayout(pickerBar_);
  pickerLayout_->setContentsMargins(24, 12, 24, 12);
  pickerLayout_->setRowSpacing(4);
  picker_ = new QButtonGroup(this);
  picker_->setExclusive(true);
  pageLayout->addWidget(pickerBar_);
  dividers_.push_back(divider(subjectPage_));
  pageLayout->addWidget(dividers_.back());
  formHolder_ = new QVBoxLayout();
  formHolder_->setContentsMargins(0, 0, 0, 0);
  pageLayout->addLayout(formHolder_, 1);
  dividers_.push_back(divider(subjectPage_));
  pageLayout->addWidget(dividers_.back());
  footer_ = new QLabel(subjectPage_);
  footer_->setObjectName(QStringLiteral("footer"));
  footer_->setFont(Theme::uiFont(11));
  footer_->setAlignment(Qt::AlignCenter);
  footer_->setWordWrap(true);
  footer_->setContentsMargins(16, 8, 16, 8);
  pageLayout->addWidget(footer_);
  placeholder_ = placeholderPage(stack_);
  stack_->addWidget(subjectPage_);
  stack_->addWidget(placeholder_);
  root->addWidget(stack_, 1);

  connect(picker_, &QButtonGroup::idClicked, this, [this](int id) {
    if (pickerTimepoints_ && id >= 0 && static_cast<std::size_t>(id) < pickerTimepoints_->size()) {
      selectTimepoint((*pickerTimepoints_)[static_cast<std::size_t>(id)]);
    }
  });
  if (auto place = session_.takeOpeningPlace(subject_)) {
    selectedTimepoint_ = place->timepoint.value_or(domain::Timepoint::basal);
    openingField_ = place->variable;
  }
  connect(&session_, &StudySession::studyChanged, this, &PatientDetailView::refresh);
  // Not from inside the step: the field that asked for it may be in the form this replaces.
  connect(&session_, &StudySession::historyStepped, this,
          [this](const EditedPlace& place) {
            QTimer::singleShot(0, this, [this, place] { showPlace(place); });
          });
  connect(&session_, &StudySession::documentStateChanged, this, &PatientDetailView::refreshSaveButton);
  connect(&session_, &StudySession::autosaveStatusChanged, this, &PatientDetailView::refreshSaveButton);
  connect(&session_, &StudySession::unstoredInputChanged, this, &PatientDetailView::refreshSaveButton);
  connect(&AppSettings::instance(), &AppSettings::legalCopyLanguageChanged, this, &PatientDetailView::refreshFooter);
  connect(&AppSettings::instance(), &AppSettings::valueChanged, this, [this](const QString& key) {
    if (key == QLatin1String(AppSettings::kLegalCopyLanguage)) refreshFooter();
  });
  ThemeNotifier::track(this, [this] { applyTheme(); });
  refresh();
  refreshFooter();
}

PatientDetailView::~PatientDetailView() {
  // The form goes with the screen's other parts and tells the session what it held back (a
  // field being typed in, a day not stored) as it goes: this screen, half taken down by then,
  // hears none of it.
  session_.disconnect(this);
}

void PatientDetailView::selectTimepoint(const domain::Timepoint& timepoint) {
  if (timepoint == selectedTimepoint_ && form_) return;
  selectedTimepoint_ = timepoint;
  if (pickerTimepoints_) rebuildPicker(*pickerTimepoints_);
  if (session_.document().study().subjects().indexOf(subject_)) showForm();
}

void PatientDetailView::showPlace(const EditedPlace& place) {
  // A screen already taken off (going back, two steps in a row) lives on hidden until it is
  // deleted: it shows nothing.
  const auto& path = session_.navigationPath();
  if (!isVisibleTo(window()) || path.empty() || !(path.back() == subject_)) return;
  if (!(place.subject == subject_)) {
    session_.showSubjectAt(place);  // this screen goes; the subject's opens in its place
    return;
  }
  if (!form_) return;
  const domain::Timepoint at = place.timepoint.value_or(domain::Timepoint::basal);
  if (at == selectedTimepoint_) {
    form_->showRow(place.variable, false);  // on this form: in view, the keyboard stays
    return;
  }
  selectTimepoint(at);
  if (form_) form_->showRow(place.variable, true);
}

void PatientDetailView::showForm() {
  const bool hadFocus = form_ && form_->isAncestorOf(QApplication::focusWidget());
  // A day typed into the old form and not yet confirmed is stored before the form goes.
  confirmPendingInput(form_);
  delete form_;
  form_ = new TimepointFormView(session_, subject_, selectedTimepoint_, subjectPage_);
  formHolder_->addWidget(form_);
  // The fields come right after the picker in the Tab order, however late this form was made.
  if (!picker_->buttons().isEmpty()) QWidget::setTabOrder(picker_->buttons().back(), form_);
  if (hadFocus) setFocus(Qt::OtherFocusReason);
}

void PatientDetailView::rebuildPicker(const std::vector<domain::Timepoint>& timepoints) {
  if (!pickerTimepoints_ || *pickerTimepoints_ != timepoints) {
    for (QAbstractButton* button : picker_->buttons()) {
      picker_->removeButton(button);
      delete button;
    }
    pickerTimepoints_ = timepoints;
    for (std::size_t i = 0; i < timepoints.size(); ++i) {
      const auto& tp = timepoints[i];
      auto* segment = new TimepointSegment(shownText(tp.label ? *tp.label : tp.id), pickerBar_);
      segment->setObjectName(QStringLiteral("segment_") + qs(tp.id));
      segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      picker_->addButton(segment, static_cast<int>(i));
      pickerLayout_->addWidget(segment);
    }
  }
  // The selected segment is the one equal to the picked timepoint in identifier, order and
  // label; with none equal, no segment is selected while the form keeps its timepoint.
  picker_->setExclusive(false);
  for (std::size_t i = 0; i < timepoints.size(); ++i) {
    picker_->button(static_cast<int>(i))->setChecked(timepoints[i] == selectedTimepoint_);
  }
  picker_->setExclusive(true);
  // The picker is one stop of the Tab order, at its picked segment (the arrows move between
  // segments); with none picked, at its first.
  QAbstractButton* entry = pickerEntry();
  for (QAbstractButton* segment : picker_->buttons())
    segment->setFocusPolicy(segment == entry ? Qt::StrongFocus : Qt::ClickFocus);
}

QAbstractButton* PatientDetailView::pickerEntry() const {
  if (QAbstractButton* picked = picker_->checkedButton()) return picked;
  return picker_->buttons().isEmpty() ? nullptr : picker_->buttons().front();
}

void PatientDetailView::keyPressEvent(QKeyEvent* event) {
  // Escape reaches the screen only when nothing in it took the key: an open menu or calendar
  // closes on it, and a field holding an edit of its own to undo keeps it.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    session_.goBack();
    return;
  }
  // The page keys, Home and End that nothing above the form took (the timepoint bar the screen
  // opens on, the way back) move the form, as they do from inside it.
  if (form_ && form_->isVisible() && !(event->modifiers() & ~Qt::KeypadModifier)) {
    std::optional<QAbstractSlider::SliderAction> move;
    switch (event->key()) {
      case Qt::Key_PageUp: move = QAbstractSlider::SliderPageStepSub; break;
      case Qt::Key_PageDown: move = QAbstractSlider::SliderPageStepAdd; break;
      case Qt::Key_Home: move = QAbstractSlider::SliderToMinimum; break;
      case Qt::Key_End: move = QAbstractSlider::SliderToMaximum; break;
      default: break;
    }
    if (move) {
      form_->verticalScrollBar()->triggerAction(*move);
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void PatientDetailView::focusInEvent(QFocusEvent* event) {
  // The screen itself is no stop of the Tab order; given the keyboard (when it opens), it
  // hands it to the picker, or to the way back on the placeholder.
  QWidget::focusInEvent(event);
  if (const std::optional<kernel::Text> field = std::exchange(openingField_, std::nullopt);
      field && form_ && stack_->currentWidget() != placeholder_ && form_->showRow(*field, true)) {
    return;
  }
  QWidget* entry = stack_->currentWidget() == placeholder_ ? nullptr : pickerEntry();
  (entry ? entry : static_cast<QWidget*>(backButton_))->setFocus(event->reason());
}

void PatientDetailView::refresh() {
  const auto& study = session_.document().study();
  const auto position = study.subjects().indexOf(subject_);
  const domain::Subject* subject = position ? &study.subjects()[*position] : nullptr;
  rebuildPicker(study.timepoints());
  if (!subject) {
    if (form_) {
      delete form_;
      form_ = nullptr;
    }
    title_->setLineText({});
    subtitle_->setLineText({});
    stack_->setCurrentWidget(placeholder_);
  } else {
    title_->setLineText(shownText(subject_.rawValue));
    subtitle_->setLineText(PatientDetailRules::subtitle(study, *subject));
    if (!form_) showForm();
    stack_->setCurrentWidget(subjectPage_);
  }
  refreshSaveButton();
}

void PatientDetailView::refreshSaveButton() {
  const auto& status = session_.autosave().status();
  const auto label = PatientDetailRules::saveLabel(status, session_.hasUnsavedInput());
  saveButton_->setText(label.text);
  // The reason of a failed save is one hover away ("Error al guardar" alone says too little).
  saveButton_->setToolTip(status.kind() == application::AutosaveCoordinator::Status::Kind::failed
                              ? plainToolTip(QString::fromStdString(status.failureMessage()))
                              : QStringLiteral("Guardar (Ctrl+S)"));
  saveButton_->setBusy(label.busy);
  saveButton_->setEnabled(PatientDetailRules::saveEnabled(session_.fileURL().has_value(), status));
  saveButton_->setPendingDot(label.pendingDot);
  // The system's green and red for a finished save, as the status line uses; the symbol takes
  // the label's colour.
  QColor ink = Theme::color(ThemeColor::ink0);
  switch (label.tone) {
    case PatientDetailRules::SaveTone::success: ink = Theme::systemColor(SystemColor::green); break;
    case PatientDetailRules::SaveTone::failure: ink = Theme::systemColor(SystemColor::red); break;
    case PatientDetailRules::SaveTone::plain: break;
  }
  // The style paints the button's face in a gradient from its Button colour towards its Light;
  // the signal colour keeps its hue and moves in lightness only where it would not read on
  // either end (the system red falls short on a dark desktop's button).
  if (label.tone != PatientDetailRules::SaveTone::plain) {
    const QPalette& shown = saveButton_->palette();
    for (const QPalette::ColorRole face : {QPalette::Light, QPalette::Button}) {
      ink = Theme::readable(ink, shown.color(QPalette::Active, face), Theme::kTextContrast);
    }
  }
  saveButton_->setIcon(label.busy ? QIcon() : SymbolIcon::tinted(QIcon::fromTheme(label.symbol), ink));
  QPalette palette = saveButton_->palette();
  palette.setColor(QPalette::Active, QPalette::ButtonText, ink);
  palette.setColor(QPalette::Inactive, QPalette::ButtonText, ink);
  saveButton_->setPalette(palette);
}

void PatientDetailView::refreshFooter() {
  footer_->setText(ComplianceCopy::copy(AppSettings::instance().legalCopyLanguage()).formFooter);
}

void PatientDetailView::applyTheme() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::color(ThemeColor::paper));
  setPalette(palette);
  setAutoFillBackground(true);
  for (QWidget* line : dividers_) {
    QPalette p = line->palette();
    p.setColor(QPalette::Window, Theme::color(ThemeColor::hairline));
    line->setPalette(p);
  }
  for (QLabel* secondary : std::initializer_list<QLabel*>{
           subtitle_, footer_, placeholder_->findChild<QLabel*>(QStringLiteral("placeholderText"))}) {
    QPalette p = secondary->palette();
    p.setColor(QPalette::WindowText, Theme::color(ThemeColor::ink2));
    secondary->setPalette(p);
  }
  if (auto* symbol = placeholder_->findChild<QLabel*>(QStringLiteral("placeholderSymbol"))) {
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("questionmark.circle"), 40, Theme::color(ThemeColor::ink2),
                                         devicePixelRatioF()));
  }
  // The segmented picker: one joined row, the picked segment in the accent tint; the segment
  // the keyboard is on has the accent ring (segments take focus from the keyboard only).
  pickerBar_->setStyleSheet(
      QStringLiteral("QToolButton { border: 1px solid %1; background: %2; color: %3; padding: 3px 8px; }"
                     "QToolButton:checked { background: %4; color: %5; font-weight: 600; }"
                     "QToolButton:hover:!checked { background: %6; }"
                     "QToolButton:focus { border: 2px solid %7; border-radius: 3px; padding: 2px 7px; }")
          .arg(Theme::css(ThemeColor::hairlineStrong), Theme::css(ThemeColor::surface1), Theme::css(ThemeColor::ink1),
               Theme::css(ThemeColor::accentTint), Theme::css(ThemeColor::chromeActive), Theme::css(ThemeColor::hover),
               Theme::css(ThemeColor::accent)));
  refreshSaveButton();
}

}  // namespace sarvel::app
