#include "app/data_entry/timepoint_form_view.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/data_entry/focus_scroller.h"
#include "app/data_entry/form_field_view.h"
#include "app/data_entry/timepoint_form_rules.h"
#include "app/platform/plain_text.h"
#include "app/platform/study_session.h"
#include "app/platform/theme.h"

namespace sarvel::app {

TimepointFormView::TimepointFormView(StudySession& session, domain::RecordID subject, domain::Timepoint timepoint,
                                     QWidget* parent)
    : QScrollArea(parent), session_(session), subject_(std::move(subject)), timepoint_(std::move(timepoint)) {
  setObjectName(QStringLiteral("timepointForm"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The form is no control of its own: Tab goes from field to field (and the form scrolls to
  // the field that takes the keyboard), never to the scrolling area around them.
  setFocusPolicy(Qt::NoFocus);
  focusScroller_ = new FocusScroller(this);

  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("formContent"));
  auto* centre = new QHBoxLayout(content);
  centre->setContentsMargins(0, 0, 0, 0);
  column_ = new QWidget(content);
  column_->setMaximumWidth(960);
  column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The column takes the width up to 960 points; beyond that the margins share the rest, so on
  // a wide window the form stands in the middle.
  centre->addStretch(1);
  centre->addWidget(column_, 1000, Qt::AlignTop);
  centre->addStretch(1);
  auto* columnLayout = new QVBoxLayout(column_);
  columnLayout->setContentsMargins(24, 20, 24, 20);
  columnLayout->setSpacing(0);
  auto* sectionsHolder = new QWidget(column_);
  sectionsLayout_ = new QVBoxLayout(sectionsHolder);
  sectionsLayout_->setContentsMargins(0, 0, 0, 0);
  sectionsLayout_->setSpacing(28);
  columnLayout->addWidget(sectionsHolder);
  columnLayout->addStretch(1);
  setWidget(content);

  ThemeNotifier::track(this, [this] { applyTheme(); });
  connect(&session_, &StudySession::studyChanged, this, &TimepointFormView::refresh);
  refresh();
}

TimepointFormView::~TimepointFormView() {
  // A row that goes away while its field has the focus sends no loss of focus: release the
  // autosave here, or it would stay held back until some other field reports.
  if (editing_) session_.setFieldEditing(false);
  if (unstoredInput_) session_.setUnstoredInput(false);
  // The rows go after this form is half taken down; what a field reports on the way (a form
  // that is a window loses the keyboard as it closes) reaches no one.
  for (const Row& row : rows_) {
    if (row.view) row.view->disconnect(this);
  }
}

void TimepointFormView::mousePressEvent(QMouseEvent* event) {
  // The form itself takes the keyboard from the field (which confirms what it holds on
  // leaving): a field only losing it would leave the window with none.
  QWidget* focused = QApplication::focusWidget();
  if (focused && isAncestorOf(focused)) setFocus(Qt::MouseFocusReason);
  QScrollArea::mousePressEvent(event);
}

void TimepointFormView::reportUnstoredInput() {
  bool unstored = false;
  for (const Row& row : rows_) unstored = unstored || (row.view && row.view->holdsUnstoredInput());
  if (unstored == unstoredInput_) return;
  unstoredInput_ = unstored;
  session_.setUnstoredInput(unstored);
}

void TimepointFormView::setEditing(bool active) {
  editing_ = active;
  session_.setFieldEditing(active);
}

bool TimepointFormView::needsRebuild(const domain::Study& study) const {
  if (!builtFrom_) return true;
  // The collections are shared between versions of a study: an edit of a value keeps these.
  // A reload reads them anew: equal ones keep the form, and with it the field the user is in.
  const bool sameDictionary =
      &builtFrom_->dictionary() == &study.dictionary() || builtFrom_->dictionary() == study.dictionary();
  const bool sameCatalogs = &builtFrom_->catalogs() == &study.catalogs() || builtFrom_->catalogs() == study.catalogs();
  return !sameDictionary || !sameCatalogs;
}

void TimepointFormView::rebuild(const domain::Study& study) {
  const bool wasEditing = editing_;
  for (Section& section : sections_) delete section.box;
  sections_.clear();
  rows_.clear();
  sectionOrder_.clear();
  if (wasEditing) setEditing(false);
  builtFrom_ = study;
  dictionaryIndex_ = domain::EvaluationContext::indexDictionary(study.dictionary());

  const std::vector<kernel::Text> repeated = study.repeatedVariableNames();
  const auto applicable = TimepointFormRules::applicableVariables(study, timepoint_);
  for (const auto& planned : TimepointFormRules::sections(study, applicable)) {
    Section section;
    section.title = planned.title;
    section.box = new QWidget(column_);
    section.box->setObjectName(QStringLiteral("section"));
    auto* layout = new QVBoxLayout(section.box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* title = new QLabel(shownText(planned.title), section.box);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setFont(Theme::uiFont(17, QFont::DemiBold));
    auto* divider = new QFrame(section.box);
    divider->setObjectName(QStringLiteral("sectionDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    layout->addWidget(title);
    layout->addWidget(divider);
    auto* rowsLayout = new QVBoxLayout();
    rowsLayout->setSpacing(6);
    layout->addLayout(rowsLayout);
    for (std::size_t index : planned.variables) {
      section.rows.push_back(rows_.size());
      const domain::VariableDef& variable = study.dictionary()[index];
      rows_.push_back(Row{index, nullptr, TimepointFormRules::storagePlace(variable, timepoint_), sections_.size(),
                          rowsLayout,
                          std::find(repeated.begin(), repeated.end(), variable.variableName) != repeated.end()});
    }
    sections_.push_back(std::move(section));
  }
  applyTheme();
  ++generation_;
  builtRows_ = 0;
  buildRows(kFirstRows);
  reportUnstoredInput();
}

void TimepointFormView::buildRows(std::size_t count) {
  const domain::Study& study = *builtFrom_;
  const std::size_t end = std::min(rows_.size(), builtRows_ + count);
  for (; builtRows_ < end; ++builtRows_) {
    Row& row = rows_[builtRows_];
    const domain::VariableDef& variable = study.dictionary()[row.dictionaryIndex];
    std::optional<domain::Catalog> catalog;
    if (variable.choicesCatalog) {
      if (const auto* found = study.catalog(*variable.choicesCatalog)) catalog = *found;
    }
    row.view = new FormFieldView(variable, std::move(catalog),
                                 ObservationBinding(session_.document(), variable.variableName, subject_, row.place),
                                 sections_[row.section].box);
    row.view->hide();  // shown by the refresh below when its logic shows it
    if (row.repeatedName) row.view->markRepeatedName();
    connect(row.view, &FormFieldView::editingActiveChanged, this, [this](bool active) { setEditing(active); });
    connect(row.view, &FormFieldView::unstoredInputChanged, this, &TimepointFormView::reportUnstoredInput);
    row.layout->addWidget(row.view);
    focusScroller_->watch(row.view);
  }
  // Rows of a long form after the first screenful are built a batch per turn of the event
  // loop, so the form opens at once and stays responsive while the rest arrives.
  if (builtRows_ < rows_.size()) {
    QTimer::singleShot(0, this, [this, generation = generation_] {
      if (generation != generation_) return;
      buildRows(kLaterRows);
      refresh();
    });
  }
}

bool TimepointFormView::isComplete() const { return builtRows_ == rows_.size(); }

void TimepointFormView::refresh() {
  const domain::Study& study = session_.document().study();
  // Rows built anew (a reload that changed the dictionary, an undo of a dictionary edit) take
  // over the field the user is in: it keeps the keyboard, and a day typed and not yet confirmed.
  std::optional<FieldInUse> inUse;
  if (needsRebuild(study)) {
    inUse = fieldInUse();
    rebuild(study);
    if (inUse) buildRowOf(*inUse);
  }
  builtFrom_ = study;

  // The list's record-id index finds the subject without a scan of every subject.
  const auto position = study.subjects().indexOf(subject_);
  const domain::Subject* subject = position ? &study.subjects()[*position] : nullptr;
  std::optional<domain::EvaluationContext> context;
  if (subject) context.emplace(*subject, timepoint_, dictionaryIndex_);

  std::vector<bool> visible(rows_.size());
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const Row& row = rows_[r];
    const domain::VariableDef& variable = study.dictionary()[row.dictionaryIndex];
    visible[r] = TimepointFormRules::isVisible(variable, context);
    if (!row.view) continue;
    const domain::ObservationValue* value = subject ? subject->observation(variable.variableName, row.place) : nullptr;
    row.view->refresh(value ? *value : domain::ObservationValue::empty(), context);
    if (row.view->isHidden() == visible[r]) row.view->setVisible(visible[r]);
  }

  // Sections follow the order of their first visible row; a section with none is hidden.
  std::vector<std::pair<std::size_t, std::size_t>> firstVisible;  // (first visible row, section)
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    std::optional<std::size_t> first;
    for (std::size_t r : sections_[s].rows) {
      if (visible[r] && (!first || rows_[r].dictionaryIndex < *first)) first = rows_[r].dictionaryIndex;
    }
    const bool shown = first.has_value();
    if (sections_[s].box->isHidden() == shown) sections_[s].box->setVisible(shown);
    if (shown) firstVisible.emplace_back(*first, s);
  }
  std::sort(firstVisible.begin(), firstVisible.end());
  std::vector<std::size_t> order;
  for (const auto& [first, s] : firstVisible) order.push_back(s);
  if (order != sectionOrder_) {
    sectionOrder_ = order;
    for (Section& section : sections_) sectionsLayout_->removeWidget(section.box);
    for (std::size_t s : order) sectionsLayout_->addWidget(sections_[s].box);
    for (std::size_t s = 0; s < sections_.size(); ++s) {
      if (std::find(order.begin(), order.end(), s) == order.end()) sectionsLayout_->addWidget(sections_[s].box);
    }
  }
  if (inUse) resume(*inUse);
}

std::optional<TimepointFormView::FieldInUse> TimepointFormView::fieldInUse() const {
  QWidget* focused = QApplication::focusWidget();
  if (!focused || !isAncestorOf(focused)) return std::nullopt;
  for (const Row& row : rows_) {
    if (!row.view || !row.view->isAncestorOf(focused)) continue;
    const auto* date = qobject_cast<const DateFieldEditor*>(row.view->editor());
    return FieldInUse{row.view->variable().variableName, focused->objectName(),
                      date ? date->draft() : std::nullopt};
  }
  return std::nullopt;
}

void TimepointFormView::buildRowOf(const FieldInUse& field) {
  const domain::Study& study = *builtFrom_;
  for (std::size_t r = builtRows_; r < rows_.size(); ++r) {
    if (study.dictionary()[rows_[r].dictionaryIndex].variableName != field.variable) continue;
    buildRows(r + 1 - builtRows_);
    return;
  }
}

void TimepointFormView::resume(const FieldInUse& field) {
  FormFieldView* view = row(field.variable);
  if (!view || view->isHidden()) return;  // the variable is gone, or its logic hides it now
  auto* date = qobject_cast<DateFieldEditor*>(view->editor());
  if (date && field.draft) date->resumeDraft(*field.draft);
  QWidget* editor = view->findChild<QWidget*>(field.editor);
  (editor ? editor : view->editor())->setFocus(Qt::OtherFocusReason);
}

FormFieldView* TimepointFormView::row(const kernel::Text& variableName) const {
  for (const Row& row : rows_) {
    if (row.view && row.view->variable().variableName == variableName) return row.view;
  }
  return nullptr;
}

bool TimepointFormView::showRow(const kernel::Text& variableName, bool keyboard) {
  if (!row(variableName)) {
    buildRowOf(FieldInUse{variableName, QString(), std::nullopt});
    refresh();
  }
  FormFieldView* view = row(variableName);
  if (!view || view->isHidden()) return false;  // no such row here, or its logic hides it
  QWidget* stop = view->keyboardStop();
  if (keyboard && stop) {
    stop->setFocus(Qt::OtherFocusReason);  // the form scrolls to the field that takes the keyboard
  } else {
    focusScroller_->bringIntoView(view, stop ? stop : view);
  }
  return true;
}

QStringList TimepointFormView::visibleSectionTitles() const {
  QStringList titles;
  for (std::size_t s : sectionOrder_) titles << shownText(sections_[s].title);
  return titles;
}

void TimepointFormView::applyTheme() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::color(ThemeColor::paper));
  viewport()->setAutoFillBackground(true);
  viewport()->setPalette(palette);
  widget()->setAutoFillBackground(true);
  widget()->setPalette(palette);
  for (Section& section : sections_) {
    for (QLabel* title : section.box->findChildren<QLabel*>(QStringLiteral("sectionTitle"))) {
      QPalette p = title->palette();
      p.setColor(QPalette::WindowText, Theme::color(ThemeColor::ink0));
      title->setPalette(p);
    }
    for (QFrame* divider : section.box->findChildren<QFrame*>(QStringLiteral("sectionDivider"))) {
      divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::css(ThemeColor::hairline)));
    }
  }
  for (Row& row : rows_) {
    if (row.view) row.view->applyTheme();
  }
}

}  // namespace sarvel::app
