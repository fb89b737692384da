/*
 * Builds the dictionary screen on top of a DictionaryViewModel that holds the selection, sort,
 * search, editor and alert state. The screen has an action bar, a search row, a banner for
 * repeated names and the variable table. User actions go to the view model and then to refresh,
 * which rebuilds the table model and restores the selection by variable name. syncEditor opens or
 * dismisses the editor sheet to match the view model's editor. syncAlerts shows at most one alert
 * at a time from the view model's pending fields, and the shared alive_ flag silences alert
 * callbacks after destruction.
 */
#include "app/design/dictionary_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/design/design_action_bar.h"
#include "app/design/dictionary_item_delegate.h"
#include "app/design/dictionary_table_model.h"
#include "app/design/variable_editor_sheet.h"
#include "app/platform/dialog_service.h"
#include "app/platform/plain_text.h"
#include "app/platform/table_column_fit.h"
#include "app/platform/theme.h"

namespace sarvel::app {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Minimum and ideal widths of the columns, in the model's order; the identifier's is fixed.
constexpr TableColumnFit::Column kColumns[DictionaryTableModel::kColumnCount] = {
    {160, 200}, {200, 280}, {120, 160}, {100, 120}, {100, 120}, {140, 200}, {80, 80, true},
};

// Only the variable, label and domain columns sort. Any other column gives no key, so a click
// there leaves the order as it was.
std::optional<DictionaryViewModel::SortKey> sortKeyOf(int column) {
  switch (column) {
    case DictionaryTableModel::variable: return DictionaryViewModel::SortKey::variableName;
    case DictionaryTableModel::label: return DictionaryViewModel::SortKey::fieldLabel;
    case DictionaryTableModel::domain: return DictionaryViewModel::SortKey::domain;
    default: return std::nullopt;
  }
}

// Maps a sort key back to the column that shows the header's indicator; variableName reaches the
// final return through the break.
int columnOf(DictionaryViewModel::SortKey key) {
  switch (key) {
    case DictionaryViewModel::SortKey::fieldLabel: return DictionaryTableModel::label;
    case DictionaryViewModel::SortKey::domain: return DictionaryTableModel::domain;
    case DictionaryViewModel::SortKey::variableName: break;
  }
  return DictionaryTableModel::variable;
}

}  // namespace

DictionaryView::DictionaryView(StudySession& session, QWidget* parent, const kernel::Clock& clock)
    : QWidget(parent), session_(session), model_(session.document(), clock) {
  setObjectName(QStringLiteral("dictionaryView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  actionBar_ = new DesignActionBar(this);
  addButton_ = actionBar_->addButton(QStringLiteral("Añadir"), "plus", QStringLiteral("addButton"));
  editButton_ = actionBar_->addButton(QStringLiteral("Editar"), "pencil", QStringLiteral("editButton"));
  deprecateButton_ = actionBar_->addButton(QStringLiteral("Deprecar"), "archivebox", QStringLiteral("deprecateButton"), true);
  layout->addWidget(actionBar_);

  auto* searchRow = new QWidget(this);
  auto* searchLayout = new QHBoxLayout(searchRow);
  searchLayout->setContentsMargins(12, 6, 12, 6);
  searchLayout->setSpacing(8);
  search_ = new QLineEdit(searchRow);
  search_->setObjectName(QStringLiteral("dictionarySearch"));
  search_->setPlaceholderText(QStringLiteral("Buscar variable, etiqueta o dominio..."));
  search_->setClearButtonEnabled(true);
  search_->setMaximumWidth(320);
  subtitle_ = new QLabel(searchRow);
  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setObjectName(QStringLiteral("subtitleLabel"));
  subtitle_->setFont(Theme::uiFont(11));
  searchLayout->addWidget(search_, 1);
  searchLayout->addStretch();
  searchLayout->addWidget(subtitle_);
  layout->addWidget(searchRow);

  // Shown while the dictionary names a variable twice: such a study cannot be saved.
  duplicatesBanner_ = new QLabel(this);
  duplicatesBanner_->setObjectName(QStringLiteral("duplicatesBanner"));
  duplicatesBanner_->setTextFormat(Qt::PlainText);
  duplicatesBanner_->setWordWrap(true);
  duplicatesBanner_->setFont(Theme::uiFont(12));
  duplicatesBanner_->hide();
  layout->addWidget(duplicatesBanner_);

  tableModel_ = new DictionaryTableModel(this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("dictionaryTable"));
  table_->setModel(tableModel_);
  table_->setItemDelegate(new DictionaryItemDelegate(table_));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setContextMenuPolicy(Qt::NoContextMenu);
  // Tab goes on to the next control; the arrows move within the table.
  table_->setTabKeyNavigation(false);
  table_->setAlternatingRowColors(true);
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setFrameShape(QFrame::NoFrame);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(24);
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setHighlightSections(false);
  header->setMinimumSectionSize(60);
  // The identifier column keeps a fixed width; every other column can be dragged down only to its
  // own minimum, enforced below.
  header->setSectionResizeMode(DictionaryTableModel::identifier, QHeaderView::Fixed);
  // Each resizable column has its own minimum; the header knows only one for all of them.
  connect(header, &QHeaderView::sectionResized, this, [header](int column, int, int size) {
    // A column dragged below its own minimum snaps back. resizeSection emits sectionResized again,
    // now with the minimum, which passes the check and stops there.
    if (column >= 0 && column < DictionaryTableModel::kColumnCount && size < kColumns[column].minimum) {
      header->resizeSection(column, kColumns[column].minimum);
    }
  });
  header->setStretchLastSection(false);
  // The callback ignores its argument and always returns the full kColumns table.
  new TableColumnFit(table_, [](int) { return std::vector<TableColumnFit::Column>(std::begin(kColumns), std::end(kColumns)); });
  // Return on a row opens its editor, as "Editar" does.
  table_->installEventFilter(this);
  layout->addWidget(table_, 1);

  connect(addButton_, &QPushButton::clicked, this, [this] {
    model_.openAdd();
    syncEditor();
  });
  connect(editButton_, &QPushButton::clicked, this, [this] {
    model_.openEdit();
    syncEditor();
  });
  connect(deprecateButton_, &QPushButton::clicked, this, [this] {
    model_.requestDeprecation();
    syncAlerts();
  });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    model_.setSearchText(text);
    refresh();
  });
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    // A click on an unsortable column still refreshes, which puts the sort indicator back on the
    // model's first sort key.
    if (const auto key = sortKeyOf(column)) model_.sortBy(*key);
    refresh();
  });
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Selections made by refresh itself are ignored, so restoring a row never feeds back into
    // model_.select.
    if (updatingSelection_) return;
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    // An emptied selection, as after a model reset, leaves the view model's selection untouched.
    if (rows.isEmpty()) return;
    // The row is identified by the name its cells return for Qt::UserRole.
    model_.select(kernel::Text(tableModel_->data(rows.front(), Qt::UserRole).toString().toStdString()));
    refresh();
  });
  connect(&session_, &StudySession::studyChanged, this, [this] { refresh(); });
  ThemeNotifier::track(this, [this] {
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2)));
    duplicatesBanner_->setStyleSheet(QStringLiteral("QLabel#duplicatesBanner { color: %1; background: %2; padding: 6px 12px; "
                                                    "border-bottom: 0.5px solid %3; }")
                                         .arg(Theme::css(ThemeColor::danger), Theme::css(ThemeColor::surface1),
                                              Theme::css(ThemeColor::hairline)));
    setStyleSheet(QStringLiteral("#dictionaryView { background: %1; }").arg(Theme::css(ThemeColor::paper)));
    refresh();
  });
  setAttribute(Qt::WA_StyledBackground, true);
  refresh();
}

// Marks the instance dead for alert callbacks that hold only a weak reference, then closes any
// open editor sheet.
DictionaryView::~DictionaryView() {
  *alive_ = false;
  if (sheet_) sheet_->dismiss();
}

QString DictionaryView::subtitle() const { return q(model_.subtitle()); }

void DictionaryView::refresh() {
  updatingSelection_ = true;
  // setRows resets the model and clears the table's selection. The flag stays set until the
  // selection is restored from the view model.
  tableModel_->setRows(model_.rows(), model_.duplicateNames());
  const QString duplicates = shownText(model_.duplicatesWarning());
  duplicatesBanner_->setText(duplicates);
  duplicatesBanner_->setVisible(!duplicates.isEmpty());
  if (model_.selectedVariable()) {
    const int row = tableModel_->rowOf(*model_.selectedVariable());
    // A selected name that has no row among the current rows stays selected only in the view
    // model.
    if (row >= 0) table_->selectRow(row);
  }
  updatingSelection_ = false;
  const auto& order = model_.sortOrder();
  // Only the first sort key is shown, because the header has a single indicator.
  if (!order.empty()) {
    table_->horizontalHeader()->setSortIndicator(columnOf(order.front().key),
                                                 order.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  }
  // Editing and deprecating both need a selection that resolves to a variable.
  const bool resolves = model_.canEditSelection();
  editButton_->setEnabled(resolves);
  deprecateButton_->setEnabled(resolves);
  actionBar_->setCountText(q(model_.countText()));
  const QString sub = subtitle();
  if (subtitle_->text() != sub) {
    subtitle_->setText(sub);
    Q_EMIT subtitleChanged(sub);
  }
}

void DictionaryView::syncEditor() {
  const auto& editor = model_.editor();
  // With no editor in the view model, any open sheet is dismissed and forgotten.
  if (!editor) {
    if (sheet_) sheet_->dismiss();
    sheet_ = nullptr;
    return;
  }
  // The same editor, matched by id, keeps its open sheet instead of having it replaced.
  if (sheet_ && sheet_->state().id == editor->id) return;
  if (sheet_) sheet_->dismiss();
  // The sheet's close callback clears the view model's editor first, then syncEditor dismisses the
  // sheet; its save callback goes through onSave.
  sheet_ = new VariableEditorSheet(
      *editor, model_.study().catalogs(),
      [this] {
        model_.closeEditor();
        syncEditor();
      },
      [this](const VariableEditorState& state, const VariableDraft& draft) { onSave(state, draft); }, this);
  sheet_->open();
}

bool DictionaryView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only a plain Return or keypad Enter opens the editor; any other modifier lets the key
    // through.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & ~Qt::KeypadModifier)) {
      // The row the keyboard is on is the one opened, also where focus coming in left it
      // unselected.
      const QModelIndex current = table_->currentIndex();
      // selectRow here runs the selectionChanged handler, so the view model selects that row's
      // variable before the edit check.
      if (current.isValid() && !table_->selectionModel()->isRowSelected(current.row(), {})) table_->selectRow(current.row());
      if (model_.canEditSelection()) editButton_->click();
      // The key is consumed even when nothing can be edited, so Return never reaches the table's
      // own handling.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DictionaryView::onSave(const VariableEditorState& state, const VariableDraft& draft) {
  model_.saveVariable(state, draft);
  // The table is refreshed before syncEditor, so the saved row already exists when focus returns
  // to it.
  refresh();
  // Success is read back from the view model: the save counts as done when the view model no
  // longer has an editor.
  const bool saved = !model_.editor();
  syncEditor();
  // Shows any error or message the save left in the view model, over the sheet if it is still
  // open.
  syncAlerts();
  // Once saved, the keyboard is back on the variable's row (the new one after "Añadir"), where
  // the arrows and Return go on from, whichever control opened the editor.
  if (saved && model_.selectedVariable()) {
    const int row = tableModel_->rowOf(*model_.selectedVariable());
    if (row >= 0) {
      const QModelIndex index = tableModel_->index(row, DictionaryTableModel::variable);
      // NoUpdate moves the current index without touching the selection that refresh already
      // restored.
      table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
      table_->scrollTo(index);
    }
    table_->setFocus(Qt::OtherFocusReason);
  }
}

void DictionaryView::syncAlerts() {
  // One alert at a time: while one is showing, later calls do nothing until its callback runs
  // syncAlerts again.
  if (showing_ != Alert::none) return;
  DialogService& dialogs = DialogService::current();
  // Alerts are placed over the editor sheet while it is open, otherwise over this screen.
  QWidget* over = sheet_ ? static_cast<QWidget*>(sheet_.data()) : this;
  std::weak_ptr<bool> alive = alive_;
  // Wraps each alert's handler. It does nothing once the view is gone, and clears showing_ before
  // handling so the follow-up syncAlerts can show the next pending alert after the refresh.
  const auto after = [this, alive](auto handle) {
    return [this, alive, handle](int button) {
      if (alive.expired() || !*alive.lock()) return;
      showing_ = Alert::none;
      handle(button);
      refresh();
      syncAlerts();
    };
  };
  // Priority: a pending deprecation first, then the deprecation's result message, then an error.
  if (const auto& pending = model_.variablePendingDeprecation()) {
    showing_ = Alert::deprecation;
    dialogs.alert(over,
                  {QStringLiteral("Deprecar variable"),
                   QStringLiteral("La variable ") + q(pending->variableName.str()) +
                       QStringLiteral(" saldrá del DICCIONARIO. Sus datos se conservarán bajo una clave _deprecated_."),
                   {{QStringLiteral("Cancelar"), AlertButton::Role::cancel},
                    {QStringLiteral("Deprecar"), AlertButton::Role::destructive}},
                   AlertRequest::Kind::warning},
                  after([this](int button) {
                    // Buttons arrive as their index in the list: 1 is Deprecar, and 0 or any other
                    // answer cancels.
                    if (button == 1) model_.deprecatePendingVariable();
                    else model_.cancelDeprecation();
                  }));
    return;
  }
  if (const auto& message = model_.deprecationMessage()) {
    showing_ = Alert::deprecationMessage;
    dialogs.alert(over,
                  {QStringLiteral("Cambio aplicado"), q(*message), {{QStringLiteral("OK"), AlertButton::Role::accept}},
                   AlertRequest::Kind::information},
                  after([this](int) { model_.dismissDeprecationMessage(); }));
    return;
  }
  if (const auto& message = model_.errorMessage()) {
    showing_ = Alert::error;
    dialogs.alert(over,
                  {QStringLiteral("No se pudo modificar el diccionario"), q(*message),
                   {{QStringLiteral("OK"), AlertButton::Role::accept}},
                   AlertRequest::Kind::critical},
                  after([this](int) { model_.dismissError(); }));
  }
}

}  // namespace sarvel::app

namespace sarvel::app {
// The open editor sheet, or null when none is open.
VariableEditorSheet* DictionaryView::editorSheet() const { return sheet_.data(); }
}  // namespace sarvel::app
