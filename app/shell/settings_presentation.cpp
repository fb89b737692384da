/*
 * Builds the settings window's version and notice texts from the running application's version, an
 * optional build number fixed at compile time, and the core library's version constant.
 */
#include "app/shell/settings_presentation.h"

#include <QCoreApplication>

#include "core/domain/study.h"

namespace sarvel::app {

QString SettingsPresentation::versionString(const std::optional<QString>& shortVersion,
                                            const std::optional<QString>& build) {
  // Empty strings count as missing, so versionString("", "57") gives "0.0 (57)".
  const QString version = shortVersion && !shortVersion->isEmpty() ? *shortVersion : QStringLiteral("0.0");
  const QString number = build && !build->isEmpty() ? *build : QStringLiteral("0");
  return version + QStringLiteral(" (") + number + QStringLiteral(")");
}

QString SettingsPresentation::runningVersionString() {
  const QString version = QCoreApplication::applicationVersion();
#ifdef SARVEL_BUILD_NUMBER
  // The build number is fixed at compile time; without SARVEL_BUILD_NUMBER it stays empty and
  // shows as "0".
  const std::optional<QString> build = QStringLiteral(SARVEL_BUILD_NUMBER);
#else
  const std::optional<QString> build;
#endif
  return versionString(version.isEmpty() ? std::nullopt : std::optional<QString>(version), build);
}

QString SettingsPresentation::acceptedNoticeCaption(const QString& prefix, int acceptedVersion) {
  return prefix + QLatin1Char(' ') + QString::number(acceptedVersion) + QLatin1Char('.');
}

QString SettingsPresentation::coreVersionLine() {
  // The length is passed explicitly, so the core version text does not need to end with a null.
  return QStringLiteral("SarvelCore ") + QString::fromUtf8(domain::kSarvelVersion.data(),
                                                           static_cast<qsizetype>(domain::kSarvelVersion.size()));
}

}  // namespace sarvel::app
