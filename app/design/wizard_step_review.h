#pragma once
// The wizard's last step: what will be written, the summary card of the blueprint (or what is
// missing), and the last failure's message in an error box.
#include <QWidget>
#include <optional>
#include <string>

#include "app/design/wizard_model.h"

class QLabel;
class QVBoxLayout;

namespace sarvel::app {

class WizardStepReview : public QWidget {
  Q_OBJECT
 public:
  WizardStepReview(const WizardModel& model, QWidget* parent = nullptr);
  void refresh(const std::optional<std::string>& errorMessage);

 private:
  const WizardModel& model_;
  QWidget* card_;
  QVBoxLayout* cardLayout_;
  QLabel* missing_;
  QLabel* error_;
};

}  // namespace sarvel::app
