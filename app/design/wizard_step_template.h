#pragma once
// The wizard's second step: the built-in templates on the left (choosing one sets the model's
// template; there is no way to clear it) and the chosen one's preview on the right. The list is
// one stop of the Tab order, on the chosen template (the first while none is): the Up and Down
// arrows (Home, End) choose the template beside it, Space chooses the one the keyboard is on,
// and Return chooses it and goes on to the next step.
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
  // The row the keyboard goes to on this step: the chosen template's, else the first.
  QWidget* keyboardStop() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildPreview();

  WizardModel& model_;
  std::function<void()> onChosen_;
  std::vector<WizardTemplateRow*> rows_;
  QStackedWidget* preview_;
  QScrollArea* listScroll_;
  QScrollArea* previewScroll_;
  std::optional<domain::StudyTemplate> shown_;
};

}  // namespace sarvel::app
