#pragma once
// The fixed wording with which Sarvel states its medical and privacy position, in the three
// compliance languages. Every other text of the interface is Spanish; these follow the
// language stored under "sarvel.legalCopyLanguage" (see AppSettings::legalCopyLanguage).
// The texts are plain text and are shown exactly as they stand: no markup is interpreted.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "app/platform/app_settings.h"

namespace sarvel::app {

// The languages in the order every picker lists them: Spanish, English, Catalan.
inline constexpr std::array<ComplianceLanguage, 3> kAllComplianceLanguages = {
    ComplianceLanguage::es, ComplianceLanguage::en, ComplianceLanguage::ca};

// Exactly "es", "en" or "ca" (case-sensitive, no trimming); no value for any other text.
std::optional<ComplianceLanguage> complianceLanguageFromCode(const QString& code);
// The name a picker shows, in the language itself: "Español", "English", "Català".
QString complianceLanguageDisplayName(ComplianceLanguage language);
// The language of a locale identifier ("ca_ES", "en_GB", …) by a plain prefix test of its
// lower-cased form: "ca" first, then "en", anything else Spanish.
ComplianceLanguage complianceLanguageForLocale(const QString& localeName);
// The identifier of the user's locale as the platform gives it, before Qt normalises it (Qt
// turns one it does not know, such as "cak_GT", into "C"): the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty, without its encoding (".UTF-8") or modifier ("@euro");
// Qt's own name of the system locale when none is set.
QString platformLocaleName(const QProcessEnvironment& environment);
QString platformLocaleName();

// One language's compliance texts.
struct ComplianceCopySet {
  QString beforeStartTitle;
  QString acceptButtonTitle;
  QString doneButtonTitle;
  QString settingsTitle;
  QString medicalNoticeTitle;
  QString privacyTitle;
  QString versionLabel;
  QString acceptedNoticePrefix;
  QString medicalDisclaimerFull;
  QString medicalDisclaimerShort;
  QString formFooter;
  QString privacySummary;
  QStringList privacyBullets;  // four in every set
  QString gdprMaskingTitle;
  QString gdprMaskingHelp;

  bool operator==(const ComplianceCopySet&) const = default;
};

class ComplianceCopy {
 public:
  ComplianceCopy() = delete;

  static const ComplianceCopySet& spanish();
  static const ComplianceCopySet& english();
  static const ComplianceCopySet& catalan();

  static const ComplianceCopySet& copy(ComplianceLanguage language);
};

}  // namespace sarvel::app
