#pragma once
// One step of the wizard's header: its number in a small disc and its title, drawn as current,
// done or still to come.
#include <QWidget>

#include "app/design/wizard_controller.h"

namespace sarvel::app {

class WizardStepBadge : public QWidget {
  Q_OBJECT
 public:
  WizardStepBadge(WizardStep step, QWidget* parent = nullptr);
  void setState(WizardController::BadgeState state);
  WizardController::BadgeState state() const { return state_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WizardStep step_;
  WizardController::BadgeState state_ = WizardController::BadgeState::upcoming;
};

}  // namespace sarvel::app
