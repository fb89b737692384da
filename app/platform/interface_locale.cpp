#include "app/platform/interface_locale.h"

namespace sarvel::app {

QLocale interfaceLocale(const QString& language) {
  // A bare language takes its most usual country: es_ES, ca_ES, en_US.
  return QLocale(language);
}

}  // namespace sarvel::app
