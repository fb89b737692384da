/*
 * Builds the variable editor dialog as a fixed-size, window-modal sheet: a scrolling column of
 * four titled form sections filled from the state's draft, above a footer holding Cancelar and
 * Guardar. Each field widget is kept as a member so draft() can read the whole form back into a
 * new VariableDraft when Guardar is pressed. Cancelar, Escape (through reject) and closing the
 * window all call onCancel and leave the sheet open. Only dismiss() hides and deletes it. It first
 * sets a flag, so any reject or close that arrives afterwards does nothing more.
 */
#include "app/design/variable_editor_sheet.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/platform/keyboard_return.h"
#include "app/platform/plain_text.h"
#include "app/platform/theme.h"
#include "app/platform/wheel_guard.h"

namespace sarvel::app {
namespace {

// QString::fromStdString reads the bytes as UTF-8 and toStdString writes UTF-8, so accented text
// round-trips between the draft and the widgets.
QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

// The group box is parented to `parent` and added to the column. Callers get only its form layout
// and add rows to it. Fields stretch to the box width and labels sit right-aligned beside them.
QFormLayout* section(QVBoxLayout* into, const QString& title, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  auto* form = new QFormLayout(box);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  into->addWidget(box);
  return form;
}

}  // namespace

VariableEditorSheet::VariableEditorSheet(VariableEditorState state, const std::vector<domain::Catalog>& catalogs,
                                         std::function<void()> onCancel,
                                         std::function<void(const VariableEditorState&, const VariableDraft&)> onSave,
                                         QWidget* parent)
    : QDialog(parent), state_(std::move(state)), onCancel_(std::move(onCancel)), onSave_(std::move(onSave)) {
  setObjectName(QStringLiteral("variableEditorSheet"));
  setWindowTitle(QStringLiteral("Variable"));
  setWindowModality(Qt::WindowModal);
  // The size never changes. A form taller than 680 scrolls inside the scroll area instead.
  setFixedSize(560, 680);
  returnKeyboardOnClose(this);
  // These are only starting values. The widgets, not state_.draft, hold the edits until draft()
  // reads them.
  const VariableDraft& d = state_.draft;

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* scroll = new QScrollArea(this);
  // With this set, the content follows the viewport's width, so the form fields widen with the
  // sheet.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* sections = new QVBoxLayout(content);
  sections->setContentsMargins(16, 16, 16, 16);
  sections->setSpacing(12);
  scroll->setWidget(content);
  // Stretch factor 1 gives the scroll area all the height the footer doesn't take.
  outer->addWidget(scroll, 1);

  QFormLayout* identity = section(sections, QStringLiteral("Identidad"), content);
  // addLine parents each edit to the dialog. The addRow calls below move it into its group box.
  variableName_ = addLine(QStringLiteral("variableName"), d.variableName);
  domain_ = addLine(QStringLiteral("domain"), d.domain);
  fieldLabel_ = addLine(QStringLiteral("fieldLabel"), d.fieldLabel);
  isIdentifier_ = new QCheckBox(this);
  isIdentifier_->setObjectName(QStringLiteral("isIdentifier"));
  isIdentifier_->setChecked(d.isIdentifier);
  identity->addRow(QStringLiteral("Nombre de variable"), variableName_);
  identity->addRow(QStringLiteral("Dominio"), domain_);
  identity->addRow(QStringLiteral("Etiqueta"), fieldLabel_);
  identity->addRow(QStringLiteral("Identificador"), isIdentifier_);

  QFormLayout* type = section(sections, QStringLiteral("Tipo"), content);
  fieldType_ = new QComboBox(this);
  WheelGuard::install(fieldType_);
  fieldType_->setObjectName(QStringLiteral("fieldType"));
  for (const domain::FieldType t : domain::kAllFieldTypes) {
    // Each item's data is the enum value as an int. Both the selection below and draft() go
    // through it, so the list order need not match the enum.
    fieldType_->addItem(q(std::string(domain::rawValue(t))), static_cast<int>(t));
  }
  fieldType_->setCurrentIndex(fieldType_->findData(static_cast<int>(d.fieldType)));
  frequency_ = new QComboBox(this);
  WheelGuard::install(frequency_);
  frequency_->setObjectName(QStringLiteral("frequency"));
  frequency_->addItem(QStringLiteral("Basal"), static_cast<int>(VariableDraft::Frequency::basal));
  frequency_->addItem(QStringLiteral("Longitudinal"), static_cast<int>(VariableDraft::Frequency::longitudinal));
  // Items were added basal first, so index 0 is basal. Any other value shows Longitudinal.
  frequency_->setCurrentIndex(d.frequency == VariableDraft::Frequency::basal ? 0 : 1);
  catalog_ = new QComboBox(this);
  WheelGuard::install(catalog_);
  catalog_->setObjectName(QStringLiteral("choicesCatalog"));
  // Index 0 stores an empty string, so choosing it gives the draft an empty catalog name.
  catalog_->addItem(QStringLiteral("Sin catálogo"), QString());
  // The item data keeps the raw catalog name; only the displayed text goes through shownText.
  for (const domain::Catalog& c : catalogs) catalog_->addItem(shownText(c.name), q(c.name.str()));
  // A stored name that no catalog has shows no entry chosen and is kept unless another is picked.
  int catalogIndex = d.choicesCatalog.empty() ? 0 : -1;
  // The search starts at 1 to skip "Sin catálogo" and stops at the first match. Example: stored
  // "sexo" with catalogs [dolor, sexo] selects index 2.
  for (int i = 1; i < catalog_->count() && catalogIndex < 0; ++i) {
    if (kernel::Text(s(catalog_->itemData(i).toString())) == kernel::Text(d.choicesCatalog)) catalogIndex = i;
  }
  // An index of -1 leaves the combo with no current item.
  catalog_->setCurrentIndex(catalogIndex);
  type->addRow(QStringLiteral("Tipo de campo"), fieldType_);
  type->addRow(QStringLiteral("Frecuencia"), frequency_);
  type->addRow(QStringLiteral("Catálogo"), catalog_);

  QFormLayout* validation = section(sections, QStringLiteral("Validación y cálculo"), content);
  textMin_ = addLine(QStringLiteral("textMin"), d.textMin);
  textMax_ = addLine(QStringLiteral("textMax"), d.textMax);
  unit_ = addLine(QStringLiteral("unit"), d.unit);
  branchingLogic_ = addLine(QStringLiteral("branchingLogic"), d.branchingLogic);
  calcFormula_ = addLine(QStringLiteral("calcFormula"), d.calcFormula);
  validation->addRow(QStringLiteral("Mínimo"), textMin_);
  validation->addRow(QStringLiteral("Máximo"), textMax_);
  validation->addRow(QStringLiteral("Unidad"), unit_);
  validation->addRow(QStringLiteral("Branching logic"), branchingLogic_);
  validation->addRow(QStringLiteral("Calc formula"), calcFormula_);

  QFormLayout* metadata = section(sections, QStringLiteral("Metadatos"), content);
  formRedcap_ = addLine(QStringLiteral("formRedcap"), d.formRedcap);
  eventRedcap_ = addLine(QStringLiteral("eventRedcap"), d.eventRedcap);
  fieldNote_ = addLine(QStringLiteral("fieldNote"), d.fieldNote);
  source_ = addLine(QStringLiteral("source"), d.source);
  addedInVersion_ = addLine(QStringLiteral("addedInVersion"), d.addedInVersion);
  spssLabel_ = addLine(QStringLiteral("spssLabel"), d.spssLabel);
  metadata->addRow(QStringLiteral("Formulario REDCap"), formRedcap_);
  metadata->addRow(QStringLiteral("Evento REDCap"), eventRedcap_);
  metadata->addRow(QStringLiteral("Nota"), fieldNote_);
  metadata->addRow(QStringLiteral("Fuente"), source_);
  metadata->addRow(QStringLiteral("Versión añadida"), addedInVersion_);
  metadata->addRow(QStringLiteral("SPSS label"), spssLabel_);
  // The stretch keeps the sections packed at the top when they are shorter than the viewport.
  sections->addStretch();

  auto* footer = new QWidget(this);
  footer->setObjectName(QStringLiteral("sheetFooter"));
  // A plain QWidget paints a stylesheet background only with this attribute set.
  footer->setAttribute(Qt::WA_StyledBackground, true);
  auto* buttons = new QHBoxLayout(footer);
  buttons->setContentsMargins(16, 12, 16, 12);
  buttons->addStretch();
  cancelButton_ = new QPushButton(QStringLiteral("Cancelar"), footer);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  // Keeps Cancelar from becoming the Return target when it has focus, so Return stays on Guardar.
  cancelButton_->setAutoDefault(false);
  saveButton_ = new QPushButton(QStringLiteral("Guardar"), footer);
  saveButton_->setObjectName(QStringLiteral("saveButton"));
  saveButton_->setDefault(true);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(saveButton_);
  outer->addWidget(footer);
  // The callback builds the footer's stylesheet from the current Theme colours, matched by the
  // object name set above.
  ThemeNotifier::track(footer, [footer] {
    footer->setStyleSheet(QStringLiteral("#sheetFooter { background: %1; border-top: 0.5px solid %2; }")
                              .arg(Theme::css(ThemeColor::surface1), Theme::css(ThemeColor::hairline)));
  });

  // This goes through the overridden reject, which only calls onCancel. The sheet stays open until
  // the owner calls dismiss().
  connect(cancelButton_, &QPushButton::clicked, this, [this] { reject(); });
  connect(saveButton_, &QPushButton::clicked, this, [this] {
    // Passes state_ as opened, together with a draft freshly read from the widgets. Every press
    // calls onSave again, because the sheet does not close itself.
    if (onSave_) onSave_(state_, draft());
  });
  variableName_->setFocus();
}

// The dialog is only the first parent; addRow later moves the edit into its section.
QLineEdit* VariableEditorSheet::addLine(const QString& objectName, const std::string& text) {
  auto* line = new QLineEdit(q(text), this);
  line->setObjectName(objectName);
  return line;
}

// Each call reads every widget anew. The only value taken from state_ is a catalog name that
// matched no listed catalog.
VariableDraft VariableEditorSheet::draft() const {
  VariableDraft d;
  d.variableName = s(variableName_->text());
  d.domain = s(domain_->text());
  d.formRedcap = s(formRedcap_->text());
  d.eventRedcap = s(eventRedcap_->text());
  d.fieldLabel = s(fieldLabel_->text());
  d.fieldType = static_cast<domain::FieldType>(fieldType_->currentData().toInt());
  // Index -1 means the stored name matched no catalog and nothing else was picked, so the original
  // name comes back unchanged. Otherwise the item data is used, which is empty for "Sin catálogo".
  d.choicesCatalog = catalog_->currentIndex() < 0 ? state_.draft.choicesCatalog : s(catalog_->currentData().toString());
  d.textMin = s(textMin_->text());
  d.textMax = s(textMax_->text());
  d.unit = s(unit_->text());
  d.branchingLogic = s(branchingLogic_->text());
  d.calcFormula = s(calcFormula_->text());
  // The enum's int is stored in the item data by the constructor and cast back here.
  d.frequency = static_cast<VariableDraft::Frequency>(frequency_->currentData().toInt());
  d.fieldNote = s(fieldNote_->text());
  d.source = s(source_->text());
  d.addedInVersion = s(addedInVersion_->text());
  d.spssLabel = s(spssLabel_->text());
  d.isIdentifier = isIdentifier_->isChecked();
  return d;
}

// The flag is set before anything else, so any reject or close from here on is ignored.
// deleteLater defers destruction to the event loop, which lets an owner call dismiss() from inside
// onSave or onCancel while the sheet's button handler is still running.
void VariableEditorSheet::dismiss() {
  dismissing_ = true;
  hide();
  deleteLater();
}

// Does not call QDialog::reject, so Escape and Cancelar never close the sheet themselves; the
// owner decides through onCancel.
void VariableEditorSheet::reject() {
  if (dismissing_) return;
  if (onCancel_) onCancel_();
}

// Once dismiss() has run, the close is accepted. Otherwise it is refused and reported as a cancel.
void VariableEditorSheet::closeEvent(QCloseEvent* event) {
  if (dismissing_) {
    event->accept();
    return;
  }
  // Closing the window is the platform's dismissal: the owner clears its state and dismisses.
  event->ignore();
  if (onCancel_) onCancel_();
}

}  // namespace sarvel::app
