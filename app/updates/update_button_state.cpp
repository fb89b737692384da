/*
 * Turns the user information of an update status post into what the update control shows.
 * fromUserInfo reads each key through textOf and keeps every wrongly typed or missing value empty.
 * label, percentText, toolTip and isEnabled then work only from the state text and those
 * optionals, and isEnabled simply follows label.
 */
#include "app/updates/update_button_state.h"

#include <cmath>

#include "app/updates/update_notifier.h"

namespace sarvel::app {
namespace {
// Only a value held as a QString counts; a number or a missing key gives nullopt, not its text
// form.
std::optional<QString> textOf(const QVariantMap& userInfo, const char* key) {
  const QVariant value = userInfo.value(QString::fromLatin1(key));
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}
}  // namespace

UpdateButtonState UpdateButtonState::fromUserInfo(const QVariantMap& userInfo) {
  UpdateButtonState result;
  result.state = textOf(userInfo, UpdateNotifier::kState).value_or(QStringLiteral("idle"));
  result.version = textOf(userInfo, UpdateNotifier::kVersion);
  result.message = textOf(userInfo, UpdateNotifier::kMessage);
  const QVariant progress = userInfo.value(QString::fromLatin1(UpdateNotifier::kProgress));
  // Only a double counts: a progress sent as an integer stays absent, so downloading then shows a
  // spinner instead of a percent.
  if (progress.typeId() == QMetaType::Double) result.progress = progress.toDouble();
  return result;
}

UpdateButtonState::Label UpdateButtonState::label() const {
  if (state == QLatin1String("idle")) return Label::hidden;
  if (state == QLatin1String("checking") || state == QLatin1String("installing")) return Label::spinner;
  if (state == QLatin1String("downloading")) return progress ? Label::percent : Label::spinner;
  if (state == QLatin1String("failed")) return Label::failedSymbol;
  // Any state not matched above, an unknown one included, shows the available symbol.
  return Label::availableSymbol;
}

QString UpdateButtonState::percentText() const {
  const double value = progress.value_or(0) * 100;
  // Progress -0.2 gives -20, truncated to -20, then raised to 0 for "0%"; absent progress also
  // gives "0%".
  double whole = std::isnan(value) ? 0 : std::trunc(value);
  whole = std::min(100.0, std::max(0.0, whole));
  return QString::number(static_cast<int>(whole)) + QLatin1Char('%');
}

QString UpdateButtonState::toolTip() const {
  if (state == QLatin1String("available"))
    return version ? QStringLiteral("Install update ") + *version : QStringLiteral("Install update");
  if (state == QLatin1String("downloading")) return QStringLiteral("Downloading update");
  if (state == QLatin1String("installing")) return QStringLiteral("Installing and relaunching");
  if (state == QLatin1String("failed")) return message.value_or(QStringLiteral("Update failed"));
  // Idle, checking and any unknown state all end here.
  return QStringLiteral("Checking for updates");
}

bool UpdateButtonState::isEnabled() const {
  const Label shown = label();
  return shown == Label::failedSymbol || shown == Label::availableSymbol;
}

}  // namespace sarvel::app
