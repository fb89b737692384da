#pragma once
// The create-study wizard: a header with the step counter and badges, the current step's
// screen, and a footer with "Cancelar", "Atrás", "Siguiente" and "Crear .xlsx". The rules live
// in WizardController; this widget renders them, asks for the destination through the dialog
// service's save panel and writes the workbook with the core's creator off the UI thread.
// It never closes or resets itself: the host decides what follows onFinished and onCancel.
#include <QString>
#include <QWidget>
#include <functional>

#include "app/design/wizard_controller.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace sarvel::app {

class WizardStepBadge;
class WizardStepName;
class WizardStepReview;
class WizardStepTemplate;

class CreateStudyWizardView : public QWidget {
  Q_OBJECT
 public:
  CreateStudyWizardView(std::function<void(const QString& path)> onFinished, std::function<void()> onCancel,
                        QWidget* parent = nullptr);

  WizardController& controller() { return controller_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();
  void focusStep();
  void startCreate();

  WizardController controller_;
  std::function<void(const QString&)> onFinished_;
  std::function<void()> onCancel_;
  QLabel* counter_;
  std::vector<WizardStepBadge*> badges_;
  QStackedWidget* content_;
  WizardStepName* nameStep_;
  WizardStepTemplate* templateStep_;
  WizardStepReview* reviewStep_;
  QPushButton* cancelButton_;
  QPushButton* backButton_;
  QPushButton* nextButton_;
  QPushButton* createButton_;
  bool keyStep_ = false;  // the step changes on a key press
};

}  // namespace sarvel::app
