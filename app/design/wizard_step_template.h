#pragma once
// The wizard's second step: the built-in templates on the left (choosing one sets the model's
// template; there is no way to clear it) and the chosen one's preview on the right.
#include <QWidget>
#include <functional>
#include <vector>

#include "app/design/wizard_model.h"

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace sarvel::app {

class WizardTemplateRow;

class WizardStepTemplate : public QWidget {
  Q_OBJECT
 public:
  WizardStepTemplate(WizardModel& model, std::function<void()> onChosen, QWidget* parent = nullptr);
  // Redraws the rows' selection and the preview from the model.
  void refresh();

 private:
  void rebuildPreview();

  WizardModel& model_;
  std::function<void()> onChosen_;
  std::vector<WizardTemplateRow*> rows_;
  QStackedWidget* preview_;
  QScrollArea* previewScroll_;
  std::optional<domain::StudyTemplate> shown_;
};

}  // namespace sarvel::app
