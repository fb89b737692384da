#include "app/platform/screen_registry.h"
#include "app/study_window/study_view.h"

namespace sarvel::app {

// Each screen family adds its factory here as it lands.
void registerScreens() {
  ScreenFactories& factories = ScreenFactories::shared();
  factories.studyView = makeStudyView;
}

}  // namespace sarvel::app
