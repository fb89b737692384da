#include "app/platform/screen_registry.h"
#include "app/stats/stats_view.h"

namespace sarvel::app {

// Each screen family adds its factory here as it lands.
void registerScreens() {
  ScreenFactories::shared().stats = [](const domain::Study& study, QWidget* parent) -> QWidget* {
    return new StatsView(study, parent);
  };
  ScreenFactories::shared().updateStats = [](QWidget* screen, const domain::Study& study) {
    if (auto* view = qobject_cast<StatsView*>(screen)) view->setStudy(study);
  };
}

}  // namespace sarvel::app
