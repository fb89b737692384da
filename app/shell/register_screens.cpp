#include "app/platform/screen_registry.h"

namespace sarvel::app {

// Each screen family adds its factory here as it lands.
void registerScreens() {}

}  // namespace sarvel::app
