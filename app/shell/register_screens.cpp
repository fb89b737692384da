#include "app/design/catalogs_view.h"
#include "app/design/create_study_wizard_view.h"
#include "app/design/dictionary_view.h"
#include "app/platform/screen_registry.h"
#include "app/stats/stats_view.h"

namespace sarvel::app {

// Each screen family adds its factory here as it lands.
void registerScreens() {
  ScreenFactories& factories = ScreenFactories::shared();
  factories.dictionary = [](StudySession& session, QWidget* parent) -> QWidget* { return new DictionaryView(session, parent); };
  factories.catalogs = [](StudySession& session, QWidget* parent) -> QWidget* { return new CatalogsView(session, parent); };
  factories.createStudyWizard = [](std::function<void(const QString&)> onFinished, std::function<void()> onCancel,
                                   QWidget* parent) -> QWidget* {
    return new CreateStudyWizardView(std::move(onFinished), std::move(onCancel), parent);
  };
  factories.stats = [](const domain::Study& study, QWidget* parent) -> QWidget* { return new StatsView(study, parent); };
  factories.updateStats = [](QWidget* screen, const domain::Study& study) {
    if (auto* view = qobject_cast<StatsView*>(screen)) view->setStudy(study);
  };
}

}  // namespace sarvel::app
