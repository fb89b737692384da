#include "app/updates/update_notifier.h"

namespace sarvel::app {

UpdateNotifier& UpdateNotifier::shared() {
  static UpdateNotifier* notifier = new UpdateNotifier();  // lives as long as the process
  return *notifier;
}

}  // namespace sarvel::app
