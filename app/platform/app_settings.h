#pragma once
// The user's stored settings, QSettings("Sarvel", "Sarvel") under the keys the application
// has always used, and the process-wide notice that the compliance language changed (every
// screen that shows compliance texts follows it at once).
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <optional>

namespace sarvel::app {

enum class ComplianceLanguage { es, en, ca };

QString complianceLanguageCode(ComplianceLanguage language);
// "es", "en" and "ca" (exact) give that language; any other text gives the language of
// `localeName` by prefix of its lower-cased form ("ca", then "en", else Spanish).
ComplianceLanguage resolveComplianceLanguage(const QString& storedCode, const QString& localeName);

class AppSettings : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kAcceptedDisclaimerVersion = "acceptedDisclaimerVersion";
  static constexpr const char* kLegalCopyLanguage = "sarvel.legalCopyLanguage";
  static constexpr const char* kLeftPanelRatio = "sarvel.ide.leftPanelRatio";
  static constexpr const char* kRightPanelRatio = "sarvel.ide.rightPanelRatio";
  static constexpr const char* kRecentWorkbooks = "recentWorkbooks";

  static AppSettings& instance();

  // The stored value, absent when the key is not set.
  std::optional<QVariant> value(const QString& key) const;
  void setValue(const QString& key, const QVariant& value);
  void remove(const QString& key);

  int acceptedDisclaimerVersion() const;
  void setAcceptedDisclaimerVersion(int version);

  // The stored language, or the system locale's when none is stored.
  ComplianceLanguage legalCopyLanguage() const;
  void setLegalCopyLanguage(ComplianceLanguage language);

  // The system locale's name ("ca_ES", "en_US", …); tests may replace it.
  static QString systemLocaleName();
  static void setSystemLocaleNameForTesting(std::optional<QString> name);

 Q_SIGNALS:
  void legalCopyLanguageChanged(sarvel::app::ComplianceLanguage language);
  void valueChanged(const QString& key);

 private:
  AppSettings() = default;
  mutable QSettings settings_{QStringLiteral("Sarvel"), QStringLiteral("Sarvel")};
};

}  // namespace sarvel::app
