/*
 * Builds the compliance texts for Spanish, English and Catalan, and picks a language from a stored
 * code or a locale name. Each language's set is built by its own maker function on the first
 * request and then kept for the life of the process, so callers may hold the returned references.
 * Parsing a code walks the picker order, and the locale name is read from the environment before
 * any Qt normalisation. Wherever a language value is matched, Spanish is the fallback: for the
 * display name, for the copy set and for any value the switches do not list.
 */
#include "app/platform/compliance_copy.h"

#include <QLocale>
#include <QRegularExpression>

namespace sarvel::app {
namespace {

// Joins the parts with a blank line between them, so each part reads as its own paragraph in plain
// text: {"A", "B"} gives "A\n\nB", one part gives it unchanged, and an empty list gives an empty
// string. The literals hold accented letters, so they are decoded as UTF-8 rather than Latin-1.
QString paragraphs(std::initializer_list<const char*> parts) {
  QStringList list;
  for (const char* part : parts) list << QString::fromUtf8(part);
  return list.join(QStringLiteral("\n\n"));
}

// Decodes each UTF-8 literal into its own list entry and keeps the given order; unlike
// paragraphs(), nothing is joined, so the caller decides how the bullets are laid out.
QStringList bullets(std::initializer_list<const char*> parts) {
  QStringList list;
  for (const char* part : parts) list << QString::fromUtf8(part);
  return list;
}

// Each maker fills every field of the set, so two sets compare equal only if every text matches.
ComplianceCopySet makeSpanish() {
  ComplianceCopySet set;
  set.beforeStartTitle = QStringLiteral("Antes de empezar");
  set.acceptButtonTitle = QStringLiteral("Acepto");
  set.doneButtonTitle = QStringLiteral("Hecho");
  set.settingsTitle = QStringLiteral("Ajustes");
  set.medicalNoticeTitle = QStringLiteral("Aviso médico");
  set.privacyTitle = QStringLiteral("Privacidad");
  set.versionLabel = QStringLiteral("Versión");
  set.acceptedNoticePrefix = QStringLiteral("Has aceptado el aviso versión");
  // Four parts, so four paragraphs separated by blank lines.
  set.medicalDisclaimerFull = paragraphs({
      "Sarvel es una herramienta de captura de datos para investigación clínica. No proporciona diagnóstico, "
      "tratamiento ni recomendaciones médicas. No sustituye el juicio clínico.",
      "El uso de Sarvel es responsabilidad exclusiva del investigador y debe estar enmarcado en un proyecto con "
      "aprobación del comité de ética correspondiente.",
      "Sarvel no garantiza la exactitud de los cálculos derivados; los valores calculados deben ser verificados "
      "por el usuario.",
      "Los datos introducidos residen exclusivamente en los archivos del usuario. Sarvel no los transmite, no los "
      "almacena en remoto y no realiza analítica ni telemetría.",
  });
  set.medicalDisclaimerShort = QStringLiteral(
      "Sarvel es una herramienta de captura de datos para investigación clínica. No proporciona diagnóstico ni "
      "tratamiento. No sustituye el juicio clínico.");
  set.formFooter =
      QStringLiteral("Verifique los datos antes de guardar. Los cálculos automáticos son orientativos.");
  set.privacySummary = QStringLiteral(
      "Sarvel procesa datos exclusivamente en local sobre el `.xlsx` que abre o crea el usuario. Si el archivo "
      "está en iCloud Drive, OneDrive u otra carpeta sincronizada, la sincronización pertenece a ese proveedor y "
      "no a Sarvel.");
  set.privacyBullets = bullets({
      "Sin backend de Sarvel.",
      "Sin analítica, telemetría ni seguimiento de uso.",
      "Sin transmisión de datos clínicos a servicios externos.",
      "Backups locales junto al workbook antes de cada escritura.",
  });
  set.gdprMaskingTitle = QStringLiteral("Modo no clínico");
  set.gdprMaskingHelp = QStringLiteral(
      "Enmascara variables marcadas como identifier cuando enseñas la app fuera de un contexto clínico.");
  return set;
}

// The English set has the same fields and the same paragraph and bullet counts as the Spanish one.
ComplianceCopySet makeEnglish() {
  ComplianceCopySet set;
  set.beforeStartTitle = QStringLiteral("Before You Start");
  set.acceptButtonTitle = QStringLiteral("I Agree");
  set.doneButtonTitle = QStringLiteral("Done");
  set.settingsTitle = QStringLiteral("Settings");
  set.medicalNoticeTitle = QStringLiteral("Medical Notice");
  set.privacyTitle = QStringLiteral("Privacy");
  set.versionLabel = QStringLiteral("Version");
  set.acceptedNoticePrefix = QStringLiteral("Accepted notice version");
  set.medicalDisclaimerFull = paragraphs({
      "Sarvel is a clinical research data-capture tool. It does not provide diagnosis, treatment, or medical "
      "recommendations. It does not replace clinical judgement.",
      "Use of Sarvel is the researcher's sole responsibility and should be limited to projects with the "
      "appropriate ethics committee approval.",
      "Sarvel does not guarantee the accuracy of derived calculations; computed values must be verified by the "
      "user.",
      "Entered data remains exclusively in the user's files. Sarvel does not transmit it, store it remotely, or "
      "perform analytics or telemetry.",
  });
  set.medicalDisclaimerShort = QStringLiteral(
      "Sarvel is a clinical research data-capture tool. It does not provide diagnosis or treatment and does not "
      "replace clinical judgement.");
  set.formFooter = QStringLiteral("Verify data before saving. Automatic calculations are informational only.");
  set.privacySummary = QStringLiteral(
      "Sarvel processes data only locally in the `.xlsx` file opened or created by the user. If the file lives in "
      "iCloud Drive, OneDrive, or another synced folder, that sync belongs to the provider, not to Sarvel.");
  set.privacyBullets = bullets({
      "No Sarvel backend.",
      "No analytics, telemetry, or usage tracking.",
      "No clinical-data transfer to external services.",
      "Local backups next to the workbook before every write.",
  });
  set.gdprMaskingTitle = QStringLiteral("Non-clinical mode");
  set.gdprMaskingHelp =
      QStringLiteral("Masks variables marked as identifiers when showing the app outside a clinical context.");
  return set;
}

// The Catalan set has the same fields and the same paragraph and bullet counts as the Spanish one.
ComplianceCopySet makeCatalan() {
  ComplianceCopySet set;
  set.beforeStartTitle = QStringLiteral("Abans de Començar");
  set.acceptButtonTitle = QStringLiteral("Accepto");
  set.doneButtonTitle = QStringLiteral("Fet");
  set.settingsTitle = QStringLiteral("Configuració");
  set.medicalNoticeTitle = QStringLiteral("Avís Mèdic");
  set.privacyTitle = QStringLiteral("Privadesa");
  set.versionLabel = QStringLiteral("Versió");
  set.acceptedNoticePrefix = QStringLiteral("Has acceptat l'avís versió");
  set.medicalDisclaimerFull = paragraphs({
      "Sarvel és una eina de captura de dades per a recerca clínica. No proporciona diagnòstic, tractament ni "
      "recomanacions mèdiques. No substitueix el judici clínic.",
      "L'ús de Sarvel és responsabilitat exclusiva de l'investigador i s'ha de limitar a projectes amb l'aprovació "
      "del comitè d'ètica corresponent.",
      "Sarvel no garanteix l'exactitud dels càlculs derivats; els valors calculats han de ser verificats per "
      "l'usuari.",
      "Les dades introduïdes resideixen exclusivament als fitxers de l'usuari. Sarvel no les transmet, no les desa "
      "en remot i no fa analítica ni telemetria.",
  });
  set.medicalDisclaimerShort = QStringLiteral(
      "Sarvel és una eina de captura de dades per a recerca clínica. No proporciona diagnòstic ni tractament. No "
      "substitueix el judici clínic.");
  set.formFooter = QStringLiteral("Verifica les dades abans de desar. Els càlculs automàtics són orientatius.");
  set.privacySummary = QStringLiteral(
      "Sarvel processa dades exclusivament en local sobre el `.xlsx` que obre o crea l'usuari. Si el fitxer és a "
      "iCloud Drive, OneDrive o una altra carpeta sincronitzada, la sincronització pertany a aquest proveïdor i no "
      "a Sarvel.");
  set.privacyBullets = bullets({
      "Sense backend de Sarvel.",
      "Sense analítica, telemetria ni seguiment d'ús.",
      "Sense transmissió de dades clíniques a serveis externs.",
      "Còpies locals al costat del workbook abans de cada escriptura.",
  });
  set.gdprMaskingTitle = QStringLiteral("Mode no clínic");
  set.gdprMaskingHelp = QStringLiteral(
      "Emmascara variables marcades com a identifier quan mostres l'app fora d'un context clínic.");
  return set;
}

}  // namespace

// A linear search over kAllComplianceLanguages with exact QString equality against each language's
// code, so a language missing from that array could never be parsed back from its code. Any text
// that matches no code, the empty string included, gives no value.
std::optional<ComplianceLanguage> complianceLanguageFromCode(const QString& code) {
  for (ComplianceLanguage language : kAllComplianceLanguages) {
    if (code == complianceLanguageCode(language)) return language;
  }
  return std::nullopt;
}

QString complianceLanguageDisplayName(ComplianceLanguage language) {
  // Every enumerator is listed and there is no default, so a compiler's switch warning can flag a
  // new language. The es case breaks out of the switch so that Spanish also covers any value
  // outside the enumerators.
  switch (language) {
    case ComplianceLanguage::en: return QStringLiteral("English");
    case ComplianceLanguage::ca: return QStringLiteral("Català");
    case ComplianceLanguage::es: break;
  }
  return QStringLiteral("Español");
}

ComplianceLanguage complianceLanguageForLocale(const QString& localeName) {
  // An empty stored code never names a language, so the rule falls through to the locale.
  return resolveComplianceLanguage(QString(), localeName);
}

// Takes the first variable, in the order LC_ALL, LC_MESSAGES, LANG, whose value is non-empty after
// cutting at the first '.' or '@'. For example, "ca_ES.UTF-8" gives "ca_ES" and "en_GB@euro" gives
// "en_GB". A value such as ".UTF-8" cuts to empty, so the next variable is tried.
QString platformLocaleName(const QProcessEnvironment& environment) {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    QString name = environment.value(QString::fromLatin1(variable));
    if (name.isEmpty()) continue;
    const qsizetype end = name.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (end >= 0) name.truncate(end);
    if (!name.isEmpty()) return name;
  }
  // Only reached when none of the three variables gives a name.
  return QLocale::system().name();
}

// Reads the live process environment; the overload that takes an environment lets callers supply
// their own.
QString platformLocaleName() { return platformLocaleName(QProcessEnvironment::systemEnvironment()); }

// Function-local static, so the set is built once on the first call, with initialisation that C++
// makes safe across threads. Every later call returns the same object, and references to it stay
// valid until the process exits.
const ComplianceCopySet& ComplianceCopy::spanish() {
  static const ComplianceCopySet set = makeSpanish();
  return set;
}

const ComplianceCopySet& ComplianceCopy::english() {
  static const ComplianceCopySet set = makeEnglish();
  return set;
}

const ComplianceCopySet& ComplianceCopy::catalan() {
  static const ComplianceCopySet set = makeCatalan();
  return set;
}

// Spanish is returned both for es and for any value outside the listed enumerators, matching
// complianceLanguageDisplayName.
const ComplianceCopySet& ComplianceCopy::copy(ComplianceLanguage language) {
  switch (language) {
    case ComplianceLanguage::en: return english();
    case ComplianceLanguage::ca: return catalan();
    case ComplianceLanguage::es: break;
  }
  return spanish();
}

}  // namespace sarvel::app
