#pragma once
// The texts of the settings window that are computed rather than fixed.
#include <QString>
#include <optional>

namespace sarvel::app {

class SettingsPresentation {
 public:
  // "<short version> (<build>)", with "0.0" and "0" standing in for what is missing.
  static QString versionString(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
  // The running application's: its version and the build number it was built with.
  static QString runningVersionString();
  // "<prefix> <version>." — "Has aceptado el aviso versión 2."
  static QString acceptedNoticeCaption(const QString& prefix, int acceptedVersion);
  // "SarvelCore <core version>"
  static QString coreVersionLine();
};

}  // namespace sarvel::app
