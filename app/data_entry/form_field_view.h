#pragma once
// One row of the timepoint form: the variable's label and unit, the editor its field type
// asks for, its note, and the warning for the stored value. The row shows what is stored and
// writes only on the user's input: showing a new value (after an edit, an undo or a reload)
// never writes one back.
#include <QWidget>
#include <optional>

#include "app/data_entry/observation_binding.h"
#include "core/domain/catalog.h"
#include "core/domain/evaluation_context.h"
#include "core/domain/variable_def.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;

namespace sarvel::app {

class DateFieldEditor;
class GrowingTextEdit;
class SwitchButton;
class WrapLabel;

class FormFieldView : public QWidget {
  Q_OBJECT
 public:
  FormFieldView(domain::VariableDef variable, std::optional<domain::Catalog> catalog, ObservationBinding binding,
                QWidget* parent = nullptr);
  ~FormFieldView() override;

  // Shows the stored value and, for a calculated field, the formula's result in `context`.
  void refresh(const domain::ObservationValue& stored, const std::optional<domain::EvaluationContext>& context);
  void applyTheme();
  // Marks the row as one of several bound to the same name (the dictionary repeats it).
  void markRepeatedName();

  const domain::VariableDef& variable() const { return variable_; }
  // The warning shown under the row, empty when there is none.
  QString warningText() const;
  // The row's date field holds typed text that is not stored (no whole day, or an erase not
  // yet confirmed).
  bool holdsUnstoredInput() const;
  // The editor widget (the numeric or text field, the menu, the date field, the switch, or
  // the calculated value's label).
  QWidget* editor() const { return editor_; }
  // Where the row takes the keyboard (the date's text, the switch, ...); null for a calculated
  // value.
  QWidget* keyboardStop() const;

 Q_SIGNALS:
  // The user typed in the number, free-text or date field (true, at every keystroke) or that
  // field lost the keyboard focus (false).
  void editingActiveChanged(bool active);
  // holdsUnstoredInput() changed.
  void unstoredInputChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildEditor();
  void store(const domain::ObservationValue& value);
  std::optional<std::string> warningFor(const domain::ObservationValue& stored) const;
  void showWarning(const std::optional<std::string>& valueMessage);
  void showContextMenu(QMenu* menu, const QPoint& at);
  // The undo key in the date field while it holds a draft.
  void undoTyping();

  domain::VariableDef variable_;
  std::optional<domain::Catalog> catalog_;
  ObservationBinding binding_;
  domain::ObservationValue stored_;
  // The stored value when the typing in the date field began, which Escape brings back.
  std::optional<domain::ObservationValue> valueBeforeTyping_;
  // The document's undo depth then: the steps above it are the typing's own.
  std::size_t undoDepthBeforeTyping_ = 0;
  bool refreshing_ = false;
  bool repeatedName_ = false;

  WrapLabel* label_ = nullptr;
  QLabel* unit_ = nullptr;
  WrapLabel* note_ = nullptr;
  WrapLabel* warning_ = nullptr;
  QWidget* editor_ = nullptr;
  QLineEdit* numberField_ = nullptr;
  GrowingTextEdit* textField_ = nullptr;
  QComboBox* menu_ = nullptr;
  std::vector<domain::ObservationValue> menuValues_;
  int menuShown_ = -1;  // the entry that shows the stored value
  DateFieldEditor* dateField_ = nullptr;
  SwitchButton* switch_ = nullptr;
  QLabel* calcValue_ = nullptr;
  QLabel* calcSymbol_ = nullptr;
};

}  // namespace sarvel::app
