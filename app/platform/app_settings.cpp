/*
 * Wraps one QSettings store in a process-wide AppSettings object that emits valueChanged only when
 * a stored value actually changes. It maps the compliance language to and from a stored two-letter
 * code, and falls back to the system locale when no valid code is stored. The locale name can be
 * replaced for tests through a function-local static.
 */
#include "app/platform/app_settings.h"

#include <QLocale>

#include "app/platform/compliance_copy.h"

namespace sarvel::app {
namespace {
// A function-local static is initialised on first use. While it is empty, systemLocaleName asks
// the platform.
std::optional<QString>& localeOverride() {
  static std::optional<QString> name;
  return name;
}
}  // namespace

QString complianceLanguageCode(ComplianceLanguage language) {
  switch (language) {
    case ComplianceLanguage::en: return QStringLiteral("en");
    case ComplianceLanguage::ca: return QStringLiteral("ca");
    // es breaks to the return below, which also covers any value outside the enum.
    case ComplianceLanguage::es: break;
  }
  return QStringLiteral("es");
}

ComplianceLanguage resolveComplianceLanguage(const QString& storedCode, const QString& localeName) {
  if (storedCode == QLatin1String("es")) return ComplianceLanguage::es;
  if (storedCode == QLatin1String("en")) return ComplianceLanguage::en;
  if (storedCode == QLatin1String("ca")) return ComplianceLanguage::ca;
  // With no valid stored code, a locale of "CA_es" lower-cases to "ca_es" and gives Catalan, while
  // "fr_FR" matches neither prefix and gives Spanish.
  const QString lower = localeName.toLower();
  if (lower.startsWith(QLatin1String("ca"))) return ComplianceLanguage::ca;
  if (lower.startsWith(QLatin1String("en"))) return ComplianceLanguage::en;
  return ComplianceLanguage::es;
}

AppSettings& AppSettings::instance() {
  // Allocated once and never deleted, so it is not destroyed at exit while other code may still
  // use it.
  static AppSettings* settings = new AppSettings();  // lives as long as the process
  return *settings;
}

std::optional<QVariant> AppSettings::value(const QString& key) const {
  if (!settings_.contains(key)) return std::nullopt;
  return settings_.value(key);
}

void AppSettings::setValue(const QString& key, const QVariant& value) {
  // Writing the value already stored emits nothing, so listeners see only real changes.
  if (settings_.contains(key) && settings_.value(key) == value) return;
  settings_.setValue(key, value);
  Q_EMIT valueChanged(key);
}

void AppSettings::remove(const QString& key) {
  if (!settings_.contains(key)) return;
  settings_.remove(key);
  Q_EMIT valueChanged(key);
}

int AppSettings::acceptedDisclaimerVersion() const {
  bool ok = false;
  // A stored value that does not convert to an int leaves ok false and counts as 0, the same as
  // unset.
  const int version = settings_.value(kAcceptedDisclaimerVersion, 0).toInt(&ok);
  return ok ? version : 0;
}

void AppSettings::setAcceptedDisclaimerVersion(int version) { setValue(kAcceptedDisclaimerVersion, version); }

ComplianceLanguage AppSettings::legalCopyLanguage() const {
  return resolveComplianceLanguage(settings_.value(kLegalCopyLanguage).toString(), systemLocaleName());
}

void AppSettings::setLegalCopyLanguage(ComplianceLanguage language) {
  // The language is resolved before the write. Choosing the language already resolved from the
  // locale stores its code but emits no legalCopyLanguageChanged, while valueChanged still fires
  // if the key was unset.
  const ComplianceLanguage before = legalCopyLanguage();
  setValue(kLegalCopyLanguage, complianceLanguageCode(language));
  if (before != language) Q_EMIT legalCopyLanguageChanged(language);
}

QString AppSettings::systemLocaleName() {
  if (localeOverride()) return *localeOverride();
  return platformLocaleName();
}

void AppSettings::setSystemLocaleNameForTesting(std::optional<QString> name) { localeOverride() = std::move(name); }

}  // namespace sarvel::app
