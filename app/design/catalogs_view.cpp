/*
 * Renders the catalogs screen from a CatalogsViewModel built on the session's document. Each user
 * action calls into the model and then one of three sync steps. refresh rebuilds the list and the
 * detail pane from the study. syncEditor opens, replaces or dismisses the CatalogEditorSheet to
 * match the model's editor state. syncAlerts shows at most one alert at a time, for a pending
 * removal, a forced removal or an error. Alert callbacks check a shared alive flag, so an answer
 * that arrives after the view is destroyed changes nothing.
 */
#include "app/design/catalogs_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/design/catalog_editor_sheet.h"
#include "app/design/content_unavailable_view.h"
#include "app/design/design_action_bar.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/dialog_service.h"
#include "app/platform/plain_text.h"
#include "app/platform/theme.h"

namespace sarvel::app {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// One row of the list: the name at medium weight, the number of values on the right.
QWidget* catalogRow(const domain::Catalog& catalog, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 5, 10, 5);
  auto* name = new QLabel(shownText(catalog.name), row);
  name->setTextFormat(Qt::PlainText);
  name->setFont(Theme::uiFont(13, QFont::Medium));
  auto* count = new QLabel(QString::number(catalog.values.size()), row);
  count->setFont(Theme::monospacedFont(11));
  count->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2)));
  layout->addWidget(name);
  layout->addStretch();
  layout->addWidget(count);
  return row;
}

}  // namespace

// The model wraps the session's document. The session itself is kept to listen for studyChanged.
CatalogsView::CatalogsView(StudySession& session, QWidget* parent)
    : QWidget(parent), session_(session), model_(session.document()) {
  setObjectName(QStringLiteral("catalogsView"));
  setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  actionBar_ = new DesignActionBar(this);
  addButton_ = actionBar_->addButton(QStringLiteral("Añadir"), "plus", QStringLiteral("addButton"));
  editButton_ = actionBar_->addButton(QStringLiteral("Editar"), "pencil", QStringLiteral("editButton"));
  removeButton_ = actionBar_->addButton(QStringLiteral("Eliminar"), "trash", QStringLiteral("removeButton"), true);
  layout->addWidget(actionBar_);

  body_ = new QStackedWidget(this);
  emptyState_ = new ContentUnavailableView("books.vertical", QStringLiteral("Sin catálogos"),
                                           QStringLiteral("La hoja CATALOGOS está vacía o no contiene cabeceras."), body_);
  emptyState_->setObjectName(QStringLiteral("emptyState"));
  // Body page 0 is this empty state and page 1 the split. refresh picks the page by whether the
  // study has any catalogs.
  body_->addWidget(emptyState_);

  auto* split = new QSplitter(Qt::Horizontal, body_);
  // Neither pane may collapse. With the minimum widths below, the split needs at least 220 + 320
  // pixels plus its handle.
  split->setChildrenCollapsible(false);
  list_ = new QListWidget(split);
  list_->setObjectName(QStringLiteral("catalogList"));
  list_->setMinimumWidth(220);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSpacing(1);
  // Return on a catalog opens its editor, as "Editar" does.
  list_->installEventFilter(this);

  detail_ = new QStackedWidget(split);
  detail_->setMinimumWidth(320);
  unselected_ = new ContentUnavailableView("books.vertical", QStringLiteral("Selecciona un catálogo"), QString(), detail_);
  unselected_->setObjectName(QStringLiteral("unselectedState"));
  // Detail page 0 is this prompt and page 1 the selected catalog. refresh switches between them on
  // resolvedSelection.
  detail_->addWidget(unselected_);
  auto* selected = new QWidget(detail_);
  selected->setObjectName(QStringLiteral("catalogDetail"));
  auto* detailLayout = new QVBoxLayout(selected);
  detailLayout->setContentsMargins(16, 16, 16, 16);
  detailLayout->setSpacing(8);
  auto* headerRow = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  detailName_ = new QLabel(selected);
  detailName_->setTextFormat(Qt::PlainText);
  detailName_->setObjectName(QStringLiteral("detailName"));
  detailName_->setFont(Theme::uiFont(20, QFont::DemiBold));
  detailCount_ = new QLabel(selected);
  detailCount_->setObjectName(QStringLiteral("detailCount"));
  detailCount_->setFont(Theme::uiFont(11));
  titles->addWidget(detailName_);
  titles->addWidget(detailCount_);
  headerRow->addLayout(titles);
  headerRow->addStretch();
  auto* detailEdit = new QPushButton(QStringLiteral("Editar"), selected);
  detailEdit->setObjectName(QStringLiteral("detailEditButton"));
  detailEdit->setAutoDefault(false);
  headerRow->addWidget(detailEdit, 0, Qt::AlignTop);
  detailLayout->addLayout(headerRow);
  auto* rule = new QFrame(selected);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Plain);
  detailLayout->addWidget(rule);
  values_ = new QListWidget(selected);
  values_->setObjectName(QStringLiteral("catalogValuesList"));
  values_->setAlternatingRowColors(true);
  values_->setSelectionMode(QAbstractItemView::NoSelection);
  // The values list is display only: nothing in it can be selected or focused, so Tab passes over
  // it.
  values_->setFocusPolicy(Qt::NoFocus);
  detailLayout->addWidget(values_, 1);
  detail_->addWidget(selected);
  split->addWidget(list_);
  split->addWidget(detail_);
  // Only the detail pane grows with the window; 260/600 is just the starting division.
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({260, 600});
  body_->addWidget(split);
  layout->addWidget(body_, 1);

  // Each button only changes the model, then runs the sync step for whatever that change affects.
  connect(addButton_, &QPushButton::clicked, this, [this] {
    model_.openAdd();
    syncEditor();
  });
  // Shared by both Editar buttons. openEdit does nothing without a resolved selection, so
  // syncEditor then finds the editor as it was.
  const auto edit = [this] {
    model_.openEdit();
    syncEditor();
  };
  connect(editButton_, &QPushButton::clicked, this, edit);
  connect(detailEdit, &QPushButton::clicked, this, edit);
  // requestRemoval only records the selected catalog; the confirmation comes from syncAlerts.
  connect(removeButton_, &QPushButton::clicked, this, [this] {
    model_.requestRemoval();
    syncAlerts();
  });
  // Only the user selects: a click or a keyboard move changes the selection. Focus entering the
  // list (Tab, or coming back from the editor) only sets Qt's current item, which selects nothing.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    // refresh clears and refills the list, which fires this signal. The flag keeps those changes
    // made by refresh from selecting in the model.
    if (updatingList_) return;
    const QList<QListWidgetItem*> chosen = list_->selectedItems();
    // An emptied selection leaves the model's choice as it was.
    if (chosen.isEmpty()) return;
    // Each item's UserRole holds the catalog's exact name, and the model selects by that name.
    model_.select(kernel::Text(chosen.front()->data(Qt::UserRole).toString().toStdString()));
    refresh();
  });
  connect(&session_, &StudySession::studyChanged, this, [this] { refresh(); });
  ThemeNotifier::track(this, [this, rule, detailEdit] {
    detailEdit->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("pencil"), 16, Theme::color(ThemeColor::ink1))));
    setStyleSheet(QStringLiteral("#catalogsView { background: %1; }").arg(Theme::css(ThemeColor::paper)));
    list_->setStyleSheet(QStringLiteral("QListWidget#catalogList { background: %1; } QListWidget#catalogList::item:selected { "
                                        "background: %2; }")
                             .arg(Theme::css(ThemeColor::surface1), Theme::css(ThemeColor::accentTint)));
    detailCount_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2)));
    values_->setStyleSheet(QStringLiteral("QListWidget#catalogValuesList::item { padding: 3px 4px; }"));
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::hairline)));
    // Rebuilds the rows so that colours read when a row is created, such as the count's ink,
    // follow the new theme.
    refresh();
  });
  refresh();
}

// Marks the alive flag false before the members go, so pending alert answers do nothing. An open
// sheet is dismissed so its cancel and close paths stop calling into this view.
CatalogsView::~CatalogsView() {
  *alive_ = false;
  if (sheet_) sheet_->dismiss();
}

QString CatalogsView::subtitle() const { return q(model_.countText()); }

// Rebuilds everything shown from the model, then announces the subtitle only if its text changed.
void CatalogsView::refresh() {
  const domain::Study& study = model_.study();
  // An empty study shows page 0, the empty state; otherwise page 1, the list and detail split.
  body_->setCurrentIndex(study.catalogs().empty() ? 0 : 1);

  updatingList_ = true;
  // Clearing drops every item along with its row widget. The model keeps the selection by name, so
  // it survives the rebuild.
  list_->clear();
  for (const domain::Catalog& catalog : study.catalogs()) {
    auto* item = new QListWidgetItem(list_);
    item->setData(Qt::UserRole, q(catalog.name.str()));
    item->setData(Qt::AccessibleTextRole, q(catalog.name.str()));
    QWidget* row = catalogRow(catalog, list_);
    // The item takes the row widget's size hint; without it the row would not get its own height.
    item->setSizeHint(row->sizeHint());
    list_->setItemWidget(item, row);
  }
  // Null when nothing is selected or the selected name is no longer in the study. The loop finds
  // the matching row by name and makes it current while updatingList_ still silences the selection
  // signal.
  const domain::Catalog* resolved = model_.resolvedSelection();
  if (resolved) {
    for (int i = 0; i < list_->count(); ++i) {
      if (kernel::Text(list_->item(i)->data(Qt::UserRole).toString().toStdString()) == resolved->name) {
        list_->setCurrentRow(i);
        break;
      }
    }
  }
  updatingList_ = false;

  if (resolved) {
    detail_->setCurrentIndex(1);
    detailName_->setText(shownText(resolved->name));
    detailCount_->setText(QString::number(resolved->values.size()) + QStringLiteral(" valores permitidos"));
    values_->clear();
    for (const kernel::Text& value : resolved->values) values_->addItem(shownText(value));
  } else {
    detail_->setCurrentIndex(0);
    // The prompt's text carries the current number of catalogs.
    unselected_->setDescription(q(model_.unselectedDescription()));
  }
  // Editing and removing both act on the resolved selection, so both are disabled without one.
  editButton_->setEnabled(resolved != nullptr);
  removeButton_->setEnabled(resolved != nullptr);
  actionBar_->setCountText(q(model_.countText()));
  const QString sub = subtitle();
  // Compared against the last emitted text, so repeated refreshes with an unchanged count emit
  // nothing.
  if (sub != lastSubtitle_) {
    lastSubtitle_ = sub;
    Q_EMIT subtitleChanged(sub);
  }
}

bool CatalogsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only plain Return or keypad Enter. Any other modifier lets the key pass through unhandled.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & ~Qt::KeypadModifier)) {
      // The catalog the keyboard is on is the one opened, also where focus coming in left it
      // unselected.
      if (QListWidgetItem* current = list_->currentItem(); current && !current->isSelected()) {
        // ClearAndSelect fires itemSelectionChanged while updatingList_ is false, so the model
        // selects this catalog before Editar runs.
        list_->setCurrentItem(current, QItemSelectionModel::ClearAndSelect);
      }
      // The key is consumed even when Editar is disabled.
      if (editButton_->isEnabled()) editButton_->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CatalogsView::syncEditor() {
  const auto& editor = model_.editor();
  if (!editor) {
    if (sheet_) sheet_->dismiss();
    sheet_ = nullptr;
    return;
  }
  // The same editor id means the same opening, so the sheet and the text typed into it are kept.
  if (sheet_ && sheet_->state().id == editor->id) return;
  // A different opening replaces the old sheet with a new one.
  if (sheet_) sheet_->dismiss();
  sheet_ = new CatalogEditorSheet(
      *editor,
      [this] {
        // Closing in the model clears the editor state, so the syncEditor after it dismisses this
        // sheet.
        model_.closeEditor();
        syncEditor();
      },
      [this](const CatalogEditorState& state, const CatalogDraft& draft) {
        // On failure the model keeps the editor open, and syncAlerts shows the error over the
        // sheet. On success the editor is cleared and syncEditor dismisses the sheet.
        const bool saved = model_.saveCatalog(state, draft);
        refresh();
        syncEditor();
        syncAlerts();
        // Once saved, the keyboard is back on the catalog's row, whichever control opened it.
        if (saved) list_->setFocus(Qt::OtherFocusReason);
      },
      this);
  // open() shows the sheet window-modal and returns at once, without running a local event loop.
  sheet_->open();
}

void CatalogsView::syncAlerts() {
  // Only one alert is shown at a time. Each answer resets showing_ and calls syncAlerts again, so
  // whatever the model asks for next, such as a forced removal, appears in turn.
  if (showing_ != Alert::none) return;
  DialogService& dialogs = DialogService::current();
  // The alert sits over the open sheet when there is one, otherwise over the view.
  QWidget* over = sheet_ ? static_cast<QWidget*>(sheet_.data()) : this;
  std::weak_ptr<bool> alive = alive_;
  // Wraps a handler so it runs only while the view lives. It then clears showing_, refreshes and
  // chains to the next alert.
  const auto after = [this, alive](auto handle) {
    return [this, alive, handle](int button) {
      if (alive.expired() || !*alive.lock()) return;
      showing_ = Alert::none;
      handle(button);
      refresh();
      syncAlerts();
    };
  };
  // The checks run in a fixed priority order: a pending removal, then a forced removal, then an
  // error.
  if (const auto& pending = model_.catalogPendingRemoval()) {
    showing_ = Alert::removal;
    dialogs.alert(over,
                  {QStringLiteral("Eliminar catálogo"),
                   QStringLiteral("Se eliminará ") + q(pending->name.str()) + QStringLiteral(" de CATALOGOS."),
                   {{QStringLiteral("Cancelar"), AlertButton::Role::cancel},
                    {QStringLiteral("Eliminar"), AlertButton::Role::destructive}},
                   AlertRequest::Kind::warning},
                  after([this](int button) {
                    // Index 1 is the second button, "Eliminar". Any other answer cancels.
                    if (button == 1) model_.removePendingCatalog(false);
                    else model_.cancelRemoval();
                  }));
    return;
  }
  // A candidate appears here when a plain removal failed because variables still use the catalog.
  // The chained syncAlerts after the first alert brings this one up.
  if (model_.forceRemovalCandidate()) {
    showing_ = Alert::forcedRemoval;
    dialogs.alert(over,
                  {QStringLiteral("Catálogo en uso"), q(model_.forcedRemovalMessage()),
                   {{QStringLiteral("Cancelar"), AlertButton::Role::cancel},
                    {QStringLiteral("Eliminar igualmente"), AlertButton::Role::destructive}},
                   AlertRequest::Kind::warning},
                  after([this](int button) {
                    if (button == 1) model_.removePendingCatalog(true);
                    else model_.cancelForcedRemoval();
                  }));
    return;
  }
  // Dismissing the error clears it in the model, so the chained syncAlerts finds nothing more to
  // show.
  if (const auto& message = model_.errorMessage()) {
    showing_ = Alert::error;
    dialogs.alert(over,
                  {QStringLiteral("No se pudo modificar CATALOGOS"), q(*message),
                   {{QStringLiteral("OK"), AlertButton::Role::accept}},
                   AlertRequest::Kind::critical},
                  after([this](int) { model_.dismissError(); }));
  }
}

}  // namespace sarvel::app

namespace sarvel::app {
// Null when no sheet is open; the QPointer also turns null once a dismissed sheet is deleted.
CatalogEditorSheet* CatalogsView::editorSheet() const { return sheet_.data(); }
}  // namespace sarvel::app
