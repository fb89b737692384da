#include "app/data_entry/form_field_view.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "app/data_entry/date_field_editor.h"
#include "app/data_entry/field_rules.h"
#include "app/data_entry/growing_text_edit.h"
#include "app/data_entry/switch_button.h"
#include "app/data_entry/wrap_label.h"
#include "app/platform/plain_text.h"
#include "app/platform/theme.h"
#include "app/platform/wheel_guard.h"

namespace sarvel::app {
using domain::FieldType;
using domain::ObservationValue;

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }

// -1 for a key that undoes, +1 for one that redoes, 0 for any other key.
int historyStep(const QKeyEvent* key) {
  const QKeyCombination combination = key->keyCombination();
  if (key->matches(QKeySequence::Undo) || combination == (Qt::CTRL | Qt::Key_Z)) return -1;
  if (key->matches(QKeySequence::Redo) || combination == (Qt::CTRL | Qt::SHIFT | Qt::Key_Z)) return 1;
  return 0;
}

void setTextColor(QWidget* widget, ThemeColor color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, Theme::color(color));
  palette.setColor(QPalette::Text, Theme::color(color));
  widget->setPalette(palette);
}
}  // namespace

FormFieldView::FormFieldView(domain::VariableDef variable, std::optional<domain::Catalog> catalog,
                             ObservationBinding binding, QWidget* parent)
    : QWidget(parent), variable_(std::move(variable)), catalog_(std::move(catalog)), binding_(std::move(binding)) {
  setObjectName(qs("field_" + variable_.variableName.str()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(4);

  auto* top = new QHBoxLayout();
  top->setSpacing(12);
  auto* labels = new QVBoxLayout();
  labels->setSpacing(2);
  label_ = new WrapLabel(shownText(variable_.fieldLabel), this);
  label_->setFont(Theme::uiFont(13, QFont::Medium));
  labels->addWidget(label_);
  if (variable_.unit && !variable_.unit->empty()) {
    unit_ = new QLabel(shownText(*variable_.unit), this);
    unit_->setTextFormat(Qt::PlainText);
    unit_->setFont(Theme::uiFont(11));
    labels->addWidget(unit_);
  }
  labels->addStretch(1);
  top->addLayout(labels, 1);

  editor_ = buildEditor();
  editor_->setMinimumWidth(240);
  editor_->setMaximumWidth(380);
  top->addWidget(editor_, 0, Qt::AlignRight | Qt::AlignTop);
  label_->setBuddy(editor_);
  column->addLayout(top);

  if (variable_.fieldNote && !variable_.fieldNote->empty()) {
    note_ = new WrapLabel(shownText(*variable_.fieldNote), this);
    note_->setFont(Theme::uiFont(11));
    column->addWidget(note_);
  }
  applyTheme();
}

FormFieldView::~FormFieldView() {
  // Destroying a focused field sends it a loss of focus; this row is no longer there to hear it.
  if (numberField_) numberField_->removeEventFilter(this);
  if (textField_) textField_->removeEventFilter(this);
  if (dateField_) dateField_->textField()->removeEventFilter(this);
}

QWidget* FormFieldView::keyboardStop() const {
  if (numberField_) return numberField_;
  if (textField_) return textField_;
  if (menu_) return menu_;
  if (dateField_) return dateField_->textField();
  if (switch_) return switch_;
  return nullptr;
}

QWidget* FormFieldView::buildEditor() {
  switch (variable_.fieldType) {
    case FieldType::dropdown:
    case FieldType::radio: {
      if (!catalog_) {
        auto* notice = new QLabel(QStringLiteral("Catálogo no encontrado"), this);
        notice->setObjectName(QStringLiteral("missingCatalog"));
        notice->setFont(Theme::uiFont(12));
        return notice;
      }
      menu_ = new QComboBox(this);
      menu_->setObjectName(QStringLiteral("choice"));
      menu_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      // A wheel over the menu scrolls the form, focused or not: a scroll is no choice.
      WheelGuard::install(menu_);
      // Only the user's picks store (activated is not sent for programmatic changes), and
      // picking the entry already shown stores nothing.
      connect(menu_, &QComboBox::activated, this, [this](int index) {
        if (index == menuShown_) return;
        if (index >= 0 && static_cast<std::size_t>(index) < menuValues_.size()) store(menuValues_[static_cast<std::size_t>(index)]);
      });
      return menu_;
    }
    case FieldType::numeric: {
      numberField_ = new QLineEdit(this);
      numberField_->setObjectName(QStringLiteral("number"));
      numberField_->setAlignment(Qt::AlignRight);
      numberField_->setMaximumWidth(240);
      numberField_->installEventFilter(this);
      numberField_->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(numberField_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        showContextMenu(numberField_->createStandardContextMenu(), numberField_->mapToGlobal(at));
      });
      // textEdited is sent for the user's typing only, never for setText.
      connect(numberField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        Q_EMIT editingActiveChanged(true);  // typing holds the autosave, focus alone does not
        store(FieldRules::numericValueFromText(text.toStdString(), variable_));
      });
      return numberField_;
    }
    case FieldType::date: {
      dateField_ = new DateFieldEditor(this);
      dateField_->setObjectName(QStringLiteral("date"));
      connect(dateField_, &DateFieldEditor::picked, this, [this](const QDate& day) {
        // Picking the day the field already shows (stored as a date and time, say) stores nothing.
        if (FieldRules::dateDisplay(stored_).date == day) return;
        store(ObservationValue::text(FieldRules::isoDateText(day)));
      });
      connect(dateField_, &DateFieldEditor::cleared, this, [this] { store(ObservationValue::empty()); });
      // The keystrokes are typing, as in the number and text fields: the autosave waits for a
      // pause in them, then writes the day they completed.
      connect(dateField_, &DateFieldEditor::typed, this, [this](bool first) {
        if (first) {
          valueBeforeTyping_ = stored_;
          undoDepthBeforeTyping_ = binding_.document().undoStack().size();
        }
        Q_EMIT editingActiveChanged(true);
      });
      // Escape, or a text confirmed as no day, takes back a day the typing stored.
      connect(dateField_, &DateFieldEditor::reverted, this, [this] {
        if (valueBeforeTyping_ && (!(*valueBeforeTyping_ == stored_) || valueBeforeTyping_->kind() != stored_.kind())) {
          store(*valueBeforeTyping_);
        }
      });
      connect(dateField_, &DateFieldEditor::unstoredTextChanged, this, &FormFieldView::unstoredInputChanged);
      connect(dateField_, &DateFieldEditor::rejectionChanged, this, [this] { showWarning(warningFor(stored_)); });
      dateField_->textField()->installEventFilter(this);
      return dateField_;
    }
    case FieldType::text: {
      textField_ = new GrowingTextEdit(this);
      textField_->setObjectName(QStringLiteral("text"));
      textField_->installEventFilter(this);
      textField_->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(textField_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        showContextMenu(textField_->createStandardContextMenu(at), textField_->viewport()->mapToGlobal(at));
      });
      connect(textField_, &QPlainTextEdit::textChanged, this, [this] {
        if (refreshing_) return;
        Q_EMIT editingActiveChanged(true);
        store(FieldRules::textValueFromText(textField_->toPlainText().toStdString()));
      });
      return textField_;
    }
    case FieldType::calc: {
      auto* box = new QWidget(this);
      box->setObjectName(QStringLiteral("calc"));
      auto* row = new QHBoxLayout(box);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(6);
      calcSymbol_ = new QLabel(QStringLiteral("ƒ"), box);
      calcSymbol_->setFont(Theme::uiFont(12, QFont::DemiBold));
      calcValue_ = new QLabel(QStringLiteral("—"), box);
      calcValue_->setObjectName(QStringLiteral("calcValue"));
      calcValue_->setFont(Theme::monospacedFont(13));
      calcValue_->setTextInteractionFlags(Qt::TextSelectableByMouse);
      row->addWidget(calcSymbol_);
      row->addWidget(calcValue_);
      row->addStretch(1);
      return box;
    }
    case FieldType::checkbox: {
      switch_ = new SwitchButton(this);
      switch_->setObjectName(QStringLiteral("switch"));
      switch_->setAccessibleName(qs(variable_.fieldLabel.str()));
      connect(switch_, &SwitchButton::clicked, this, [this](bool on) { store(ObservationValue::boolean(on)); });
      auto* box = new QWidget(this);
      auto* row = new QHBoxLayout(box);
      row->setContentsMargins(0, 0, 0, 0);
      row->addWidget(switch_);
      row->addStretch(1);
      return box;
    }
  }
  return new QWidget(this);
}

void FormFieldView::store(const ObservationValue& value) {
  if (refreshing_) return;
  binding_.write(value);
}

void FormFieldView::refresh(const ObservationValue& stored, const std::optional<domain::EvaluationContext>& context) {
  refreshing_ = true;
  const bool changed = !(stored == stored_) || stored.kind() != stored_.kind();
  stored_ = stored;
  if (numberField_) {
    // While the user types, the field keeps the typed text as long as it stands for the
    // stored value ("1," is 1); anything else shows the stored value's own text.
    const bool typing = numberField_->hasFocus() &&
                        FieldRules::numericValueFromText(numberField_->text().toStdString(), variable_) == stored;
    const QString shown = qs(FieldRules::numericDisplayString(stored));
    if (!typing && numberField_->text() != shown) numberField_->setText(shown);
  } else if (textField_) {
    const QString shown = qs(FieldRules::textDisplayString(stored));
    const bool typing = textField_->hasFocus() && stored.isEmpty() && textField_->toPlainText().isEmpty();
    if (!typing && textField_->toPlainText() != shown) {
      const int cursor = textField_->textCursor().position();
      textField_->setPlainText(shown);
      QTextCursor c = textField_->textCursor();
      c.setPosition(std::min(cursor, static_cast<int>(shown.size())));
      textField_->setTextCursor(c);
    }
  } else if (menu_) {
    if (changed || menu_->count() == 0) {
      const auto menu = FieldRules::choiceMenu(*catalog_, stored);
      menuValues_ = menu.values;
      QStringList entries;
      for (const auto& e : menu.entries) entries << e;
      bool same = menu_->count() == entries.size();
      for (int i = 0; same && i < entries.size(); ++i) same = menu_->itemText(i) == entries[i];
      if (!same) {
        menu_->clear();
        menu_->addItems(entries);
      }
      menu_->setCurrentIndex(menu.selected);
      menuShown_ = menu.selected;
    }
  } else if (dateField_) {
    const auto display = FieldRules::dateDisplay(stored);
    dateField_->display(display.text, display.calendarDay, display.showsClear);
  } else if (switch_) {
    const bool on = FieldRules::checkboxState(stored);
    if (switch_->isChecked() != on) switch_->setChecked(on);
  } else if (calcValue_) {
    const QString shown = shownText(FieldRules::calcDisplayString(variable_, context));
    if (calcValue_->text() != shown) calcValue_->setText(shown);
  }
  showWarning(warningFor(stored));
  refreshing_ = false;
}

void FormFieldView::showContextMenu(QMenu* menu, const QPoint& at) {
  // The field's own menu (cut, copy, paste, select all), whose undo and redo entries step the
  // document's history like the undo keys do.
  application::StudyDocument& document = binding_.document();
  // The text editor names its entries; the line editor's are known by their (translated) text.
  const QString lineUndo = QCoreApplication::translate("QLineEdit", "&Undo");
  const QString lineRedo = QCoreApplication::translate("QLineEdit", "&Redo");
  for (QAction* action : menu->actions()) {
    if (action->objectName().isEmpty() && action->text().startsWith(lineUndo)) action->setObjectName(QStringLiteral("edit-undo"));
    if (action->objectName().isEmpty() && action->text().startsWith(lineRedo)) action->setObjectName(QStringLiteral("edit-redo"));
    const bool undo = action->objectName() == QLatin1String("edit-undo");
    if (!undo && action->objectName() != QLatin1String("edit-redo")) continue;
    action->disconnect();
    action->setEnabled(undo ? document.canUndo() : document.canRedo());
    connect(action, &QAction::triggered, this, [this, undo] {
      application::StudyDocument& doc = binding_.document();
      if (undo && doc.canUndo()) doc.undo();
      if (!undo && doc.canRedo()) doc.redo();
    });
  }
  menu->setObjectName(QStringLiteral("fieldContextMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(at);
}

std::optional<std::string> FormFieldView::warningFor(const ObservationValue& stored) const {
  // A typed text that is no day is not stored, yet the row says what is wrong with it.
  if (dateField_ && dateField_->rejectedText()) return FieldRules::typedDateWarning(*dateField_->rejectedText());
  return FieldRules::validationMessage(variable_, catalog_ ? &*catalog_ : nullptr, stored);
}

void FormFieldView::markRepeatedName() {
  repeatedName_ = true;
  showWarning(warningFor(stored_));
}

void FormFieldView::showWarning(const std::optional<std::string>& valueMessage) {
  // The repeated name comes first: while it stands, nothing typed here can be saved.
  std::optional<std::string> message = valueMessage;
  if (repeatedName_) {
    message = FieldRules::repeatedNameWarning(variable_) + (valueMessage ? "\n" + *valueMessage : std::string());
  }
  if (!message) {
    if (warning_ && !warning_->isHidden()) warning_->hide();
    return;
  }
  if (!warning_) {
    warning_ = new WrapLabel(QString(), this);
    warning_->setObjectName(QStringLiteral("warning"));
    warning_->setFont(Theme::uiFont(11));
    setTextColor(warning_, ThemeColor::danger);
    layout()->addWidget(warning_);
  }
  warning_->setWrappedText(shownText(*message));
  if (warning_->isHidden()) warning_->show();
}

void FormFieldView::undoTyping() {
  // A whole day typed was stored at once: it comes off the history (so the next undo goes on
  // to the edit before the typing, and redo can bring the day back). The steps above the depth
  // the typing began at are its own: nothing else edits while the field holds the keyboard,
  // and a reload empties the history.
  application::StudyDocument& document = binding_.document();
  const auto storedBefore = [this] {
    return valueBeforeTyping_ && *valueBeforeTyping_ == stored_ && valueBeforeTyping_->kind() == stored_.kind();
  };
  while (valueBeforeTyping_ && !storedBefore() && document.undoStack().size() > undoDepthBeforeTyping_) {
    document.undo();
  }
  // What is left (a text that is no day, or typing the history no longer holds) goes as
  // Escape takes it.
  dateField_->revertDraft();
}

bool FormFieldView::holdsUnstoredInput() const { return dateField_ && dateField_->holdsUnstoredText(); }

QString FormFieldView::warningText() const {
  return warning_ && !warning_->isHidden() ? warning_->text() : QString();
}

void FormFieldView::applyTheme() {
  setTextColor(label_, ThemeColor::ink0);
  if (unit_) setTextColor(unit_, ThemeColor::ink2);
  if (note_) setTextColor(note_, ThemeColor::ink2);
  if (warning_) setTextColor(warning_, ThemeColor::danger);
  if (calcValue_) setTextColor(calcValue_, ThemeColor::ink2);
  if (calcSymbol_) setTextColor(calcSymbol_, ThemeColor::ink2);
  if (!menu_ && !numberField_ && !textField_ && !dateField_ && !switch_ && !calcValue_) {
    setTextColor(editor_, ThemeColor::danger);  // "Catálogo no encontrado"
  }
}

bool FormFieldView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == numberField_ || watched == textField_ || (dateField_ && watched == dateField_->textField())) {
    // The undo keys step the document's history, never the field's own: the field's undo
    // would write its older text as one more edit and throw away what redo could bring back.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
      if (const int step = historyStep(static_cast<QKeyEvent*>(event))) {
        // A day being typed is what the user sees: the undo key takes it back first, as Escape
        // does, and only the next one steps the document's history.
        const bool draft = step < 0 && dateField_ && watched == dateField_->textField() && dateField_->holdsDraft();
        if (event->type() == QEvent::ShortcutOverride) {
          // Claimed by the field for its draft; otherwise the window's "Deshacer" / "Rehacer"
          // take the key.
          event->setAccepted(draft);
          return true;
        }
        if (draft) {
          undoTyping();
          return true;
        }
        // No window action took the key (none is there, or it is disabled): step here.
        application::StudyDocument& document = binding_.document();
        if (step < 0 && document.canUndo()) document.undo();
        if (step > 0 && document.canRedo()) document.redo();
        return true;
      }
    }
    if (event->type() == QEvent::FocusOut) {
      Q_EMIT editingActiveChanged(false);
      // Leaving the field shows the stored value's own text ("1," becomes "1").
      if (numberField_) {
        refreshing_ = true;
        const QString shown = qs(FieldRules::numericDisplayString(stored_));
        if (numberField_->text() != shown) numberField_->setText(shown);
        refreshing_ = false;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace sarvel::app
