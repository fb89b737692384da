/*
 * Checks how AppSettings picks the language of the legal copy: a stored code wins only when it is
 * an exact known code; otherwise the system locale name decides by prefix. Also checks how that
 * name is read from locale environment variables before Qt normalises it, and that language codes
 * parse exactly and round-trip. Lastly, each language's copy set must be complete and well formed.
 * The fixture removes the stored setting before and after each test and clears the locale
 * override, so no case sees another's state.
 */
#include "app/platform/compliance_copy.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>
#include <vector>

#include "app/platform/app_settings.h"

namespace sarvel::app {
namespace {

class ComplianceLanguageRule : public ::testing::Test {
 protected:
  void SetUp() override { AppSettings::instance().remove(AppSettings::kLegalCopyLanguage); }
  void TearDown() override {
    // Clears the locale override so later tests read the real system locale name.
    AppSettings::setSystemLocaleNameForTesting(std::nullopt);
    AppSettings::instance().remove(AppSettings::kLegalCopyLanguage);
  }
};

TEST_F(ComplianceLanguageRule, StoredCodeOrLocalePrefix) {
  struct Case {
    std::optional<QString> stored;
    QString locale;
    ComplianceLanguage expected;
  };
  // Rules the table pins: "ca" and "en" prefixes match case-insensitively ("CA_es", even
  // "cak_GT"). Every other locale, including "cs_CZ" and the empty one, gives Spanish. A stored
  // value counts only as an exact lowercase code, so "EN", "en ", "fr" and "" fall back to the
  // locale.
  const Case cases[] = {
      {std::nullopt, "ca_ES", ComplianceLanguage::ca},
      {std::nullopt, "CA_es", ComplianceLanguage::ca},
      {std::nullopt, "cak_GT", ComplianceLanguage::ca},  // plain prefix test, no parsing
      {std::nullopt, "en_GB", ComplianceLanguage::en},
      {std::nullopt, "es_MX", ComplianceLanguage::es},
      {std::nullopt, "fr_FR", ComplianceLanguage::es},
      {std::nullopt, "de_DE", ComplianceLanguage::es},
      {std::nullopt, "cs_CZ", ComplianceLanguage::es},
      {std::nullopt, "", ComplianceLanguage::es},
      {"en", "ca_ES", ComplianceLanguage::en},
      {"es", "en_US", ComplianceLanguage::es},
      {"ca", "en_US", ComplianceLanguage::ca},
      {"EN", "ca_ES", ComplianceLanguage::ca},
      {"en ", "es_ES", ComplianceLanguage::es},
      {"fr", "en_US", ComplianceLanguage::en},
      {"", "en_US", ComplianceLanguage::en},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.stored.value_or("<absent>") + " / " + c.locale).toStdString());
    // Each case sets its own locale name, so none inherits the previous one.
    AppSettings::setSystemLocaleNameForTesting(c.locale);
    if (c.stored) {
      AppSettings::instance().setValue(AppSettings::kLegalCopyLanguage, *c.stored);
    } else {
      // Removing the key for absent cases keeps a stored value from an earlier case from deciding
      // this one.
      AppSettings::instance().remove(AppSettings::kLegalCopyLanguage);
    }
    EXPECT_EQ(AppSettings::instance().legalCopyLanguage(), c.expected);
    // Resolving never writes back: an unknown stored text stays as it was.
    const auto stored = AppSettings::instance().value(AppSettings::kLegalCopyLanguage);
    EXPECT_EQ(stored.has_value(), c.stored.has_value());
    if (stored) {
      EXPECT_EQ(stored->toString(), *c.stored);
    }
  }
}

// Precedence follows POSIX: LC_ALL, then LC_MESSAGES, then LANG, and an empty LC_ALL is skipped.
// The codeset (".UTF-8", ".ISO-8859-1") and modifier ("@valencia") are cut off. With no variables
// set the name comes from QLocale.
TEST(PlatformLocaleName, TheIdentifierAsThePlatformGivesIt) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> environment;
    QString name;
  };
  const Case cases[] = {
      {{{"LANG", "cak_GT.UTF-8"}}, QStringLiteral("cak_GT")},  // Qt would call it "C"
      {{{"LC_ALL", "ca_ES.UTF-8@valencia"}, {"LANG", "en_US.UTF-8"}}, QStringLiteral("ca_ES")},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "en_GB.ISO-8859-1"}, {"LANG", "es_ES.UTF-8"}}, QStringLiteral("en_GB")},
      {{{"LANG", "cs_CZ"}}, QStringLiteral("cs_CZ")},
      {{{"LANG", "C.UTF-8"}}, QStringLiteral("C")},
  };
  for (const Case& c : cases) {
    QProcessEnvironment environment;
    for (const auto& [variable, value] : c.environment) {
      environment.insert(QString::fromLatin1(variable), QString::fromLatin1(value));
    }
    EXPECT_EQ(platformLocaleName(environment), c.name) << c.name.toStdString();
  }
  EXPECT_EQ(platformLocaleName(QProcessEnvironment()), QLocale::system().name());
}

TEST_F(ComplianceLanguageRule, TheSystemLocaleIsReadBeforeQtNormalisesIt) {
  // Saves LC_ALL and restores it afterwards, unsetting it if it was unset. EXPECT does not return
  // early, so the restore runs even on failure.
  const QByteArray saved = qgetenv("LC_ALL");
  qputenv("LC_ALL", "cak_GT.UTF-8");
  EXPECT_EQ(AppSettings::systemLocaleName(), QStringLiteral("cak_GT"));
  // No stored code (SetUp removed it) and no override (TearDown cleared it), so the "ca" prefix of
  // the raw name decides.
  EXPECT_EQ(AppSettings::instance().legalCopyLanguage(), ComplianceLanguage::ca);
  if (saved.isNull()) {
    qunsetenv("LC_ALL");
  } else {
    qputenv("LC_ALL", saved);
  }
}

TEST_F(ComplianceLanguageRule, APickedLanguageOutlivesALocaleChangeAndNotifiesOnce) {
  AppSettings::setSystemLocaleNameForTesting(QStringLiteral("ca_ES"));
  QSignalSpy spy(&AppSettings::instance(), &AppSettings::legalCopyLanguageChanged);
  // Picking a language stores it and emits the change once, carrying the new language.
  AppSettings::instance().setLegalCopyLanguage(ComplianceLanguage::en);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<ComplianceLanguage>(), ComplianceLanguage::en);
  // A later locale change does not override a picked language, which is stored as its code "en".
  AppSettings::setSystemLocaleNameForTesting(QStringLiteral("es_ES"));
  EXPECT_EQ(AppSettings::instance().legalCopyLanguage(), ComplianceLanguage::en);
  EXPECT_EQ(AppSettings::instance().value(AppSettings::kLegalCopyLanguage)->toString(), QStringLiteral("en"));
  // Picking the language already shown changes nothing on screen.
  AppSettings::instance().setLegalCopyLanguage(ComplianceLanguage::en);
  EXPECT_EQ(spy.count(), 1);
}

TEST(ComplianceLanguageCodes, ExactCodesOnlyAndNamesInTheLanguageItself) {
  struct Case {
    QString code;
    std::optional<ComplianceLanguage> language;
  };
  // Codes parse exactly: no case folding and no trimming, unlike the locale prefix rule.
  const Case cases[] = {{"es", ComplianceLanguage::es}, {"en", ComplianceLanguage::en},
                        {"ca", ComplianceLanguage::ca}, {"ES", std::nullopt},
                        {" ca", std::nullopt},          {"", std::nullopt},
                        {"fr", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(complianceLanguageFromCode(c.code), c.language) << c.code.toStdString();

  QStringList names;
  for (ComplianceLanguage language : kAllComplianceLanguages) {
    names << complianceLanguageDisplayName(language);
    // Every language's code parses back to the same language.
    EXPECT_EQ(complianceLanguageFromCode(complianceLanguageCode(language)), language);
  }
  // The display order follows kAllComplianceLanguages, and each name is written in its own
  // language.
  EXPECT_EQ(names, (QStringList{"Español", "English", "Català"}));
}

TEST(ComplianceCopyTexts, EachLanguageHasItsOwnCompleteSet) {
  struct Case {
    ComplianceLanguage language;
    const ComplianceCopySet* set;
    QString beforeStart;
    QString accept;
    QString firstWordsOfNotice;
    QString lastWordsOfNotice;
    QString footer;
    QString lastBullet;
  };
  const Case cases[] = {
      {ComplianceLanguage::es, &ComplianceCopy::spanish(), "Antes de empezar", "Acepto",
       "Sarvel es una herramienta", "no realiza analítica ni telemetría.",
       "Verifique los datos antes de guardar. Los cálculos automáticos son orientativos.",
       "Backups locales junto al workbook antes de cada escritura."},
      {ComplianceLanguage::en, &ComplianceCopy::english(), "Before You Start", "I Agree",
       "Sarvel is a clinical research", "or perform analytics or telemetry.",
       "Verify data before saving. Automatic calculations are informational only.",
       "Local backups next to the workbook before every write."},
      {ComplianceLanguage::ca, &ComplianceCopy::catalan(), "Abans de Començar", "Accepto",
       "Sarvel és una eina", "i no fa analítica ni telemetria.",
       "Verifica les dades abans de desar. Els càlculs automàtics són orientatius.",
       "Còpies locals al costat del workbook abans de cada escriptura."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(complianceLanguageCode(c.language).toStdString());
    const ComplianceCopySet& copy = ComplianceCopy::copy(c.language);
    // copy() hands back the very object the per-language accessor returns, compared by address.
    EXPECT_EQ(&copy, c.set);
    EXPECT_EQ(copy.beforeStartTitle, c.beforeStart);
    EXPECT_EQ(copy.acceptButtonTitle, c.accept);
    EXPECT_EQ(copy.formFooter, c.footer);
    // Four paragraphs, one empty line between them, nothing before or after.
    const QStringList paragraphs = copy.medicalDisclaimerFull.split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 4);
    for (const QString& paragraph : paragraphs) {
      EXPECT_FALSE(paragraph.isEmpty());
      EXPECT_FALSE(paragraph.contains(QLatin1Char('\n')));
      EXPECT_EQ(paragraph, paragraph.trimmed());
    }
    EXPECT_TRUE(paragraphs.first().startsWith(c.firstWordsOfNotice));
    EXPECT_TRUE(paragraphs.last().endsWith(c.lastWordsOfNotice));
    EXPECT_FALSE(copy.medicalDisclaimerShort.contains(QLatin1Char('\n')));
    // The summary keeps its backquotes literally.
    EXPECT_TRUE(copy.privacySummary.contains(QStringLiteral("`.xlsx`")));
    ASSERT_EQ(copy.privacyBullets.size(), 4);
    EXPECT_EQ(copy.privacyBullets.last(), c.lastBullet);
    // Apostrophes are the plain ASCII one.
    for (const QString& text : {copy.acceptedNoticePrefix, copy.medicalDisclaimerFull, copy.privacySummary}) {
      // U+2019 is the typographic apostrophe; these texts must use the ASCII one instead.
      EXPECT_FALSE(text.contains(QChar(0x2019)));
    }
  }
  // The sets differ pairwise, so no language falls back to another's texts.
  EXPECT_NE(ComplianceCopy::spanish(), ComplianceCopy::english());
  EXPECT_NE(ComplianceCopy::english(), ComplianceCopy::catalan());
  EXPECT_EQ(ComplianceCopy::catalan().acceptedNoticePrefix, QStringLiteral("Has acceptat l'avís versió"));
}

}  // namespace
}  // namespace sarvel::app
