/*
 * Builds the catalog editor dialog from a CatalogEditorState: a name field and a values editor,
 * both filled from the state's draft, in one group above a themed footer with a hint and two
 * buttons. The sheet only reports what the user did. Cancelar, Escape and closing the window go to
 * onCancel, and Guardar passes the untouched state and a fresh draft to onSave. Only the owner's
 * dismiss() ends it; after that, reject and close stop calling back.
 */
#include "app/design/catalog_editor_sheet.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/platform/keyboard_return.h"
#include "app/platform/theme.h"

namespace sarvel::app {

CatalogEditorSheet::CatalogEditorSheet(CatalogEditorState state, std::function<void()> onCancel,
                                       std::function<void(const CatalogEditorState&, const CatalogDraft&)> onSave,
                                       QWidget* parent)
    : QDialog(parent),
      state_(std::move(state)),
      onCancel_(std::move(onCancel)),
      onSave_(std::move(onSave)),
      name_(new QLineEdit(QString::fromStdString(state_.draft.name), this)),
      values_(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("catalogEditorSheet"));
  setWindowTitle(QStringLiteral("Catálogo"));  // adding and editing look the same
  // Window-modal: it blocks input to the window it belongs to, not to the whole application.
  setWindowModality(Qt::WindowModal);
  setFixedSize(460, 420);
  returnKeyboardOnClose(this);

  name_->setObjectName(QStringLiteral("catalogName"));
  values_->setObjectName(QStringLiteral("catalogValues"));
  values_->setPlainText(QString::fromStdString(state_.draft.valuesText));
  values_->setFont(Theme::monospacedFont(13));
  values_->setMinimumHeight(240);
  // Tab moves focus out of the values editor instead of inserting a tab character into a value.
  values_->setTabChangesFocus(true);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // One untitled group, as the variable editor's sections: the label stands apart from its
  // field, at the right of its own column.
  auto* page = new QVBoxLayout;
  page->setContentsMargins(16, 16, 16, 16);
  auto* group = new QGroupBox(this);
  auto* form = new QFormLayout(group);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setHorizontalSpacing(12);
  form->addRow(QStringLiteral("Nombre"), name_);
  form->addRow(values_);
  page->addWidget(group);
  outer->addLayout(page, 1);

  auto* footer = new QWidget(this);
  footer->setObjectName(QStringLiteral("sheetFooter"));
  footer->setAttribute(Qt::WA_StyledBackground, true);
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(16, 12, 16, 12);
  auto* hint = new QLabel(QStringLiteral("Un valor por línea"), footer);
  hint->setObjectName(QStringLiteral("valuesHint"));
  hint->setFont(Theme::uiFont(11));
  auto* cancel = new QPushButton(QStringLiteral("Cancelar"), footer);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setAutoDefault(false);
  auto* save = new QPushButton(QStringLiteral("Guardar"), footer);
  save->setObjectName(QStringLiteral("saveButton"));
  // As the default button, Guardar takes Return from the name field. Cancelar is not auto-default,
  // so focusing it does not capture Return.
  save->setDefault(true);
  row->addWidget(hint);
  row->addStretch();
  row->addWidget(cancel);
  row->addWidget(save);
  outer->addWidget(footer);
  // Runs again on every theme change, so the paper, footer and hint colours follow the current
  // theme.
  ThemeNotifier::track(footer, [this, footer, hint] {
    // The sheet draws on the theme's paper, its footer on the first surface.
    QPalette paper = palette();
    paper.setColor(QPalette::Window, Theme::color(ThemeColor::paper));
    setPalette(paper);
    setAutoFillBackground(true);
    footer->setStyleSheet(QStringLiteral("#sheetFooter { background: %1; border-top: 0.5px solid %2; }")
                              .arg(Theme::css(ThemeColor::surface1), Theme::css(ThemeColor::hairline)));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2)));
  });

  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(save, &QPushButton::clicked, this, [this] {
    // The sheet stays open after this call even when the draft is valid; the owner decides whether
    // to dismiss it.
    if (onSave_) onSave_(state_, draft());
  });
  name_->setFocus();
}

CatalogDraft CatalogEditorSheet::draft() const {
  return CatalogDraft{name_->text().toStdString(), values_->toPlainText().toStdString()};
}

void CatalogEditorSheet::dismiss() {
  // Set before hiding, so any later reject or close event is ignored instead of calling onCancel
  // again. deleteLater defers the deletion until control returns to the event loop.
  dismissing_ = true;
  hide();
  deleteLater();
}

void CatalogEditorSheet::reject() {
  // Escape and Cancelar land here. The dialog is not hidden; only onCancel is told.
  if (dismissing_) return;
  if (onCancel_) onCancel_();
}

void CatalogEditorSheet::closeEvent(QCloseEvent* event) {
  if (dismissing_) {
    event->accept();
    return;
  }
  // Ignored so the window stays up until the owner calls dismiss().
  event->ignore();
  if (onCancel_) onCancel_();
}

}  // namespace sarvel::app
