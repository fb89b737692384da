/*
 * Builds the study window's subject list: a subtitle over a stack holding the table and a
 * placeholder page. SubjectTableModel supplies rows and headers, and refresh feeds it from the
 * StudySession whenever the study, search text or selection changes. Row clicks and Return both go
 * through open, which clears the selection and pushes the subject onto the session. landOn,
 * takeKeyboard and event decide when the table takes the keyboard, and applyTheme recolours every
 * part from the Theme.
 */
#include "app/data_entry/subject_list_view.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/data_entry/missing_chip_delegate.h"
#include "app/data_entry/subject_header_view.h"
#include "app/data_entry/subject_list_rules.h"
#include "app/data_entry/subject_table_model.h"
#include "app/platform/study_session.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/table_column_fit.h"
#include "app/platform/theme.h"

namespace sarvel::app {

namespace {
// The placeholder shown instead of the table when the study has no subjects; applyTheme later
// finds its labels by their object names.
QWidget* emptyStudyPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("emptyStudy"));
  auto* layout = new QVBoxLayout(page);
  layout->setSpacing(8);
  // The stretches above and below keep the four labels centred vertically.
  layout->addStretch(1);
  auto* icon = new QLabel(page);
  icon->setObjectName(QStringLiteral("emptySymbol"));  // drawn in the theme's colours
  icon->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(QStringLiteral("Sin pacientes en el workbook"), page);
  title->setObjectName(QStringLiteral("emptyTitle"));
  title->setFont(Theme::uiFont(20, QFont::DemiBold));
  title->setAlignment(Qt::AlignCenter);
  auto* first = new QLabel(page);
  first->setObjectName(QStringLiteral("emptyText"));
  // Rich text, so the two <code> spans are drawn as code.
  first->setTextFormat(Qt::RichText);
  first->setText(QStringLiteral("La hoja <code>PACIENTES_WIDE</code> no contiene filas con <code>record_id</code>."));
  first->setFont(Theme::uiFont(13));
  first->setAlignment(Qt::AlignCenter);
  auto* second = new QLabel(
      QStringLiteral("El diccionario y los catálogos se han cargado correctamente — solo faltan los pacientes."), page);
  // applyTheme looks this label up by this name to give it the secondary colour.
  second->setObjectName(QStringLiteral("emptySecondary"));
  second->setFont(Theme::uiFont(13));
  second->setAlignment(Qt::AlignCenter);
  second->setWordWrap(true);
  layout->addWidget(icon);
  layout->addWidget(title);
  layout->addWidget(first);
  layout->addWidget(second);
  layout->addStretch(1);
  return page;
}
}  // namespace

SubjectListView::SubjectListView(StudySession& session, QWidget* parent) : QWidget(parent), session_(session) {
  setObjectName(QStringLiteral("subjectList"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  subtitle_ = new QLabel(this);
  subtitle_->setObjectName(QStringLiteral("subtitle"));
  subtitle_->setFont(Theme::uiFont(12));
  subtitle_->setContentsMargins(16, 8, 16, 8);
  root->addWidget(subtitle_);

  stack_ = new QStackedWidget(this);
  // The user's locale orders the record ids; the root order when none is set.
  const QString locale = QLocale::system().name();
  // A system locale of "C" becomes an empty name, which the row index takes as the root order.
  model_ = new SubjectTableModel(locale == QLatin1String("C") ? std::string() : locale.toStdString(), this);
  table_ = new QTableView(stack_);
  table_->setObjectName(QStringLiteral("subjectTable"));
  table_->setHorizontalHeader(new SubjectHeaderView(table_));
  table_->setModel(model_);
  table_->setItemDelegate(new MissingChipDelegate(table_));
  // Whole rows, one at a time, never edited in place: a click opens the subject instead of editing
  // a cell.
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes on to the next control; the arrows move within the table.
  table_->setTabKeyNavigation(false);
  table_->setAlternatingRowColors(true);
  table_->setShowGrid(false);
  table_->setFrameShape(QFrame::NoFrame);
  // With wrapping off and the row height fixed at 28, every row is one line of the same height.
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(28);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  auto* header = table_->horizontalHeader();
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setSortIndicatorShown(true);
  header->setSortIndicator(0, Qt::AscendingOrder);
  // The header's minimum and default section sizes match the value-column constants; column 0's
  // higher floor is enforced by the sectionResized handler below.
  header->setMinimumSectionSize(kValueMinimumWidth);
  header->setDefaultSectionSize(kValueIdealWidth);
  // The last column takes any width left over, so the table has no blank area on its right.
  header->setStretchLastSection(true);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Only the record id sorts; a click on another header changes nothing.
  connect(header, &QHeaderView::sectionClicked, this, [this, header](int section) {
    // The indicator is reset to column 0 after every click, whichever section was clicked, so it
    // always shows the model's record-id order.
    if (section == 0) model_->setAscending(!model_->ascending());
    header->setSortIndicator(0, model_->ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
  });
  // Every column keeps at least 100 points; the record ids keep 120 (a drag stops there).
  connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int size) {
    // The resize inside this handler fires sectionResized again with 120, which passes the test,
    // so it does not loop.
    if (section == 0 && size < kRecordIdMinimumWidth) header->resizeSection(0, kRecordIdMinimumWidth);
  });
  connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) { open(index.row()); });
  // The filter catches Return and Enter before the table handles them (see eventFilter).
  table_->installEventFilter(this);
  empty_ = emptyStudyPage(stack_);
  stack_->addWidget(table_);
  stack_->addWidget(empty_);
  root->addWidget(stack_, 1);

  connect(&session_, &StudySession::studyChanged, this, &SubjectListView::refresh);
  connect(&session_, &StudySession::searchTextChanged, this, &SubjectListView::refresh);
  connect(&session_, &StudySession::selectionChanged, this, &SubjectListView::refresh);
  connect(&session_, &StudySession::wentBackFrom, this, &SubjectListView::landOn);
  connect(&session_, &StudySession::listKeyboardRequested, this, &SubjectListView::takeKeyboard);
  // For n columns, the first gets 120 minimum and 150 ideal, every other one 100 and 160; for
  // example 4 columns give 120/150 followed by three of 100/160. A negative count gives no
  // columns.
  new TableColumnFit(table_, [](int count) {
    std::vector<TableColumnFit::Column> columns(static_cast<std::size_t>(std::max(count, 0)),
                                                {kValueMinimumWidth, kValueIdealWidth});
    if (!columns.empty()) columns.front() = {kRecordIdMinimumWidth, kRecordIdIdealWidth};
    return columns;
  });
  ThemeNotifier::track(this, [this] { applyTheme(); });
  // Fills the model and subtitle once now, before any session signal has arrived.
  refresh();
}

// The subtitle is set after the model update because it reads the model's new counts. Only a study
// with no subjects at all shows the placeholder; a search that matches nothing leaves an empty
// table showing.
void SubjectListView::refresh() {
  const auto& study = session_.document().study();
  model_->update(study, session_.selection().domainFilter, session_.searchText());
  subtitle_->setText(subtitleText());
  stack_->setCurrentWidget(study.subjects().empty() ? empty_ : static_cast<QWidget*>(table_));
}

// The variable count is the whole dictionary, not the number of visible columns.
QString SubjectListView::subtitleText() const {
  return SubjectListRules::subtitle(model_->subjectCount(), model_->shownCount(),
                                    session_.document().study().dictionary().size());
}

void SubjectListView::open(int row) {
  // Also covers row -1, which an invalid current index gives when Return is pressed with no
  // current row.
  if (row < 0 || row >= model_->rowCount()) return;
  const domain::RecordID id = model_->recordId(row);
  // Cleared before the push, so no row is left selected when the user comes back.
  table_->clearSelection();
  session_.pushSubject(id);
}

void SubjectListView::landOn(const domain::RecordID& subject) {
  // With the placeholder showing there is no row to land on and the focus is left where it is.
  if (stack_->currentWidget() != table_) return;
  // Linear search over the shown rows; if the subject is filtered out, no row is marked but the
  // table still takes the focus.
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->recordId(row) != subject) continue;
    // The row shows as the keyboard's place, as after moving to it with the arrows.
    const QModelIndex index = model_->index(row, 0);
    table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_->scrollTo(index);
    break;
  }
  table_->setFocus(Qt::OtherFocusReason);
}

void SubjectListView::takeKeyboard() {
  // isVisible is false while the placeholder is showing; an empty table has no row to mark.
  if (!table_->isVisible() || model_->rowCount() == 0) return;
  // On the row the keyboard was on, else the first: marked, so Return opens what it shows.
  const int row = table_->currentIndex().isValid() ? table_->currentIndex().row() : 0;
  const QModelIndex index = model_->index(row, 0);
  table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  table_->scrollTo(index);
  table_->setFocus(Qt::OtherFocusReason);
}

bool SubjectListView::event(QEvent* event) {
  // A window that opens on the list, or comes back to it with nothing focused (the medical
  // notice just accepted), gives the keyboard to the table, where a researcher starts. A window
  // where something already has the keyboard keeps it.
  if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
    QWidget* top = window();
    // All four conditions must hold: the window is active, nothing in it has focus, and the table
    // is both visible and enabled.
    if (top->isActiveWindow() && !top->focusWidget() && table_->isVisible() && table_->isEnabled()) {
      table_->setFocus(Qt::OtherFocusReason);
    }
  }
  return QWidget::event(event);
}

bool SubjectListView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      open(table_->currentIndex().row());
      // Returning true consumes the key, so the table does not also act on it.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SubjectListView::applyTheme() {
  QPalette palette = this->palette();
  const QColor paper = Theme::color(ThemeColor::paper);
  palette.setColor(QPalette::Window, paper);
  palette.setColor(QPalette::Base, paper);
  QColor alternate = Theme::color(ThemeColor::surface1);
  palette.setColor(QPalette::AlternateBase, alternate);
  palette.setColor(QPalette::Highlight, Theme::color(ThemeColor::accentTint));
  palette.setColor(QPalette::HighlightedText, Theme::color(ThemeColor::ink0));
  setPalette(palette);
  // Without auto-fill the Window colour set above would not be painted behind the widget.
  setAutoFillBackground(true);
  table_->setPalette(palette);
  QPalette secondary = subtitle_->palette();
  secondary.setColor(QPalette::WindowText, Theme::color(ThemeColor::ink2));
  subtitle_->setPalette(secondary);
  if (auto* label = empty_->findChild<QLabel*>(QStringLiteral("emptySecondary"))) label->setPalette(secondary);
  if (auto* symbol = empty_->findChild<QLabel*>(QStringLiteral("emptySymbol"))) {
    // The symbol is rendered again for the current ink colour and the widget's device pixel ratio,
    // so it stays sharp on high-density screens.
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("person.3"), 48, Theme::color(ThemeColor::ink3), devicePixelRatioF()));
  }
  table_->horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView::section { background: %1; border: none; border-bottom: 1px solid %2; padding: 4px 6px; }")
          .arg(Theme::css(ThemeColor::paper), Theme::css(ThemeColor::hairline)));
  // Repaints the cells, whose colours the model reads from Theme each time data is asked for.
  table_->viewport()->update();
}

}  // namespace sarvel::app
