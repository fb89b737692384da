#pragma once
// The wizard's first step: the study's name, author and description, each keystroke going
// straight into the shared model; nothing is trimmed or checked here.
#include <QWidget>
#include <functional>

#include "app/design/wizard_model.h"

class QLineEdit;
class QPlainTextEdit;

namespace sarvel::app {

class WizardStepName : public QWidget {
  Q_OBJECT
 public:
  WizardStepName(WizardModel& model, std::function<void()> onEdited, QWidget* parent = nullptr);
  QLineEdit* nameField() const { return name_; }

 private:
  WizardModel& model_;
  QLineEdit* name_;
  QLineEdit* author_;
  QPlainTextEdit* description_;
};

}  // namespace sarvel::app
