#pragma once
// The variable editor: a window-modal sheet over the dictionary screen holding the form of one
// draft. It never validates, never changes the study and never closes itself: "Cancelar"
// (Escape, or closing the window) calls onCancel, "Guardar" (Return) calls onSave with the
// state and the current draft; the owner closes it by calling dismiss().
#include <QDialog>
#include <functional>
#include <vector>

#include "app/design/variable_editor_state.h"
#include "core/domain/catalog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace sarvel::app {

class VariableEditorSheet : public QDialog {
  Q_OBJECT
 public:
  VariableEditorSheet(VariableEditorState state, const std::vector<domain::Catalog>& catalogs,
                      std::function<void()> onCancel,
                      std::function<void(const VariableEditorState&, const VariableDraft&)> onSave,
                      QWidget* parent = nullptr);

  const VariableEditorState& state() const { return state_; }
  // The form's current contents.
  VariableDraft draft() const;
  // Closes the sheet for good (the owner's side of "Cancelar" and of a successful save).
  void dismiss();

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLineEdit* addLine(const QString& objectName, const std::string& text);

  VariableEditorState state_;
  std::function<void()> onCancel_;
  std::function<void(const VariableEditorState&, const VariableDraft&)> onSave_;
  bool dismissing_ = false;

  QLineEdit* variableName_;
  QLineEdit* domain_;
  QLineEdit* fieldLabel_;
  QCheckBox* isIdentifier_;
  QComboBox* fieldType_;
  QComboBox* frequency_;
  QComboBox* catalog_;
  QLineEdit* textMin_;
  QLineEdit* textMax_;
  QLineEdit* unit_;
  QLineEdit* branchingLogic_;
  QLineEdit* calcFormula_;
  QLineEdit* formRedcap_;
  QLineEdit* eventRedcap_;
  QLineEdit* fieldNote_;
  QLineEdit* source_;
  QLineEdit* addedInVersion_;
  QLineEdit* spssLabel_;
  QPushButton* cancelButton_;
  QPushButton* saveButton_;
};

}  // namespace sarvel::app
