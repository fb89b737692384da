/*
 * Maps each built-in template to its identifier, its Spanish display texts and the schedule,
 * catalogs and dictionary a new study starts from. The text functions return string literals, so
 * each returned view stays valid for the whole program. The timepoint lists are function-local
 * statics built on the first call and handed out by reference. Catalogs and dictionaries come from
 * the per-area template classes. `blueprint` gathers all three lists with the caller's texts into
 * one value for creating a study.
 */
#include "core/domain/study_template.h"

#include "core/domain/clinical_templates.h"

namespace sarvel::domain {
namespace {

using kernel::Text;

// Builds one timepoint from its identifier, its position in the schedule and its label; only the
// label is converted to `Text`.
Timepoint tp(const char* id, int64_t order, const char* label) { return Timepoint{id, order, Text(label)}; }

}  // namespace

// The trailing return after each switch here and below is reached only for a value outside the
// enum's cases, such as an integer cast to `StudyTemplate`.
std::string_view rawValue(StudyTemplate t) {
  switch (t) {
    case StudyTemplate::blank: return "blank";
    case StudyTemplate::crswnpBiologics: return "crswnpBiologics";
    case StudyTemplate::aavGeneric: return "aavGeneric";
    case StudyTemplate::raBiologics: return "raBiologics";
    case StudyTemplate::hfRef: return "hfRef";
    case StudyTemplate::oncologySolidTumor: return "oncologySolidTumor";
  }
  return "";
}

// Tries each template of `kAllStudyTemplates` in turn, so a case missing from that array can never
// be found. For example, "hfRef" gives `hfRef`, and "HFREF" gives none.
std::optional<StudyTemplate> studyTemplateFromRaw(std::string_view raw) {
  for (StudyTemplate t : kAllStudyTemplates) {
    if (rawValue(t) == raw) return t;
  }
  return std::nullopt;
}

std::string_view displayName(StudyTemplate t) {
  switch (t) {
    case StudyTemplate::blank: return "Estudio en blanco";
    case StudyTemplate::crswnpBiologics: return "CRSwNP en biológicos";
    case StudyTemplate::aavGeneric: return "Vasculitis ANCA (GPA/MPA)";
    case StudyTemplate::raBiologics: return "Artritis reumatoide en biológicos";
    case StudyTemplate::hfRef: return "Insuficiencia cardiaca con FEVI reducida";
    case StudyTemplate::oncologySolidTumor: return "Oncología — tumor sólido (RECIST + CTCAE)";
  }
  return "";
}

std::string_view specialty(StudyTemplate t) {
  switch (t) {
    case StudyTemplate::blank: return "—";
    case StudyTemplate::crswnpBiologics: return "ORL / Alergología";
    case StudyTemplate::aavGeneric: return "Reumatología / Nefrología / Medicina Interna";
    case StudyTemplate::raBiologics: return "Reumatología";
    case StudyTemplate::hfRef: return "Cardiología";
    case StudyTemplate::oncologySolidTumor: return "Oncología médica";
  }
  return "";
}

std::string_view summary(StudyTemplate t) {
  switch (t) {
    case StudyTemplate::blank:
      return "Empieza sin variables. Añade dominios, timepoints y catálogos a tu ritmo.";
    case StudyTemplate::crswnpBiologics:
      return "EPOS 2020. NPS, SNOT-22, PNIF, Sniffin' Sticks. Para seguimiento de dupilumab/omalizumab/mepolizumab.";
    case StudyTemplate::aavGeneric:
      return "EUVAS. BVAS y VDI longitudinales. Para granulomatosis y poliangeítis microscópica.";
    case StudyTemplate::raBiologics:
      return "EULAR 2025. DAS28-CRP, CDAI, SDAI, HAQ. Para seguimiento de biológicos y JAKi.";
    case StudyTemplate::hfRef:
      return "ESC 2021/2023. NYHA, FEVI, KCCQ, NT-proBNP, MACE, cuatro pilares.";
    case StudyTemplate::oncologySolidTumor:
      return "RECIST 1.1 + CTCAE v5. Viruraz de tumor sólido bajo cualquier línea terapéutica.";
  }
  return "";
}

// Every schedule starts with "BASAL" at order 0, and each order equals the timepoint's position in
// its list. The statics are initialised once, safely even across threads, so callers may keep the
// returned reference.
const std::vector<Timepoint>& timepoints(StudyTemplate t) {
  static const std::vector<Timepoint> blank{tp("BASAL", 0, "Basal")};
  static const std::vector<Timepoint> crswnp{tp("BASAL", 0, "Basal"),   tp("1M", 1, "1 mes"),
                                             tp("3M", 2, "3 meses"),    tp("6M", 3, "6 meses"),
                                             tp("12M", 4, "12 meses"),  tp("18M", 5, "18 meses"),
                                             tp("24M", 6, "24 meses")};
  // Shared by the vasculitis and rheumatoid-arthritis templates.
  static const std::vector<Timepoint> yearly{tp("BASAL", 0, "Basal"),  tp("3M", 1, "3 meses"),
                                             tp("6M", 2, "6 meses"),   tp("12M", 3, "12 meses"),
                                             tp("24M", 4, "24 meses"), tp("36M", 5, "36 meses"),
                                             tp("48M", 6, "48 meses"), tp("60M", 7, "60 meses")};
  static const std::vector<Timepoint> heartFailure{tp("BASAL", 0, "Basal"),  tp("1M", 1, "1 mes"),
                                                   tp("3M", 2, "3 meses"),   tp("6M", 3, "6 meses"),
                                                   tp("12M", 4, "12 meses"), tp("24M", 5, "24 meses"),
                                                   tp("36M", 6, "36 meses"), tp("48M", 7, "48 meses"),
                                                   tp("60M", 8, "60 meses")};
  static const std::vector<Timepoint> oncology{tp("BASAL", 0, "Basal"),  tp("D28", 1, "Día 28"),
                                               tp("3M", 2, "3 meses"),   tp("6M", 3, "6 meses"),
                                               tp("9M", 4, "9 meses"),   tp("12M", 5, "12 meses"),
                                               tp("18M", 6, "18 meses"), tp("24M", 7, "24 meses")};
  switch (t) {
    case StudyTemplate::blank: return blank;
    case StudyTemplate::crswnpBiologics: return crswnp;
    case StudyTemplate::aavGeneric:
    // Both cases return the same vector object, so the two templates' schedules are identical and
    // share one address.
    case StudyTemplate::raBiologics: return yearly;
    case StudyTemplate::hfRef: return heartFailure;
    case StudyTemplate::oncologySolidTumor: return oncology;
  }
  // The blank schedule is returned for an out-of-range value, so the caller never gets a dangling
  // reference.
  return blank;
}

const std::vector<Catalog>& catalogs(StudyTemplate t) {
  // The function-local empty vector gives the blank template something that outlives the call to
  // refer to; a temporary would dangle.
  static const std::vector<Catalog> none;
  switch (t) {
    case StudyTemplate::blank: return none;
    case StudyTemplate::crswnpBiologics: return CRSwNPTemplate::catalogs();
    case StudyTemplate::aavGeneric: return AAVGenericTemplate::catalogs();
    case StudyTemplate::raBiologics: return RABiologicsTemplate::catalogs();
    case StudyTemplate::hfRef: return HFrEFTemplate::catalogs();
    case StudyTemplate::oncologySolidTumor: return OncologySolidTumorTemplate::catalogs();
  }
  return none;
}

const std::vector<VariableDef>& dictionary(StudyTemplate t) {
  static const std::vector<VariableDef> none;
  switch (t) {
    case StudyTemplate::blank: return none;
    case StudyTemplate::crswnpBiologics: return CRSwNPTemplate::dictionary();
    case StudyTemplate::aavGeneric: return AAVGenericTemplate::dictionary();
    case StudyTemplate::raBiologics: return RABiologicsTemplate::dictionary();
    case StudyTemplate::hfRef: return HFrEFTemplate::dictionary();
    case StudyTemplate::oncologySolidTumor: return OncologySolidTumorTemplate::dictionary();
  }
  return none;
}

// Passes the texts through unchanged and fills the three lists from the accessors above. The
// designators follow the field order that C++20 requires for designated initialisers.
StudyBlueprint blueprint(StudyTemplate t, Text name, std::optional<Text> author, std::optional<Text> descriptionText) {
  return StudyBlueprint{
      .name = std::move(name),
      .author = std::move(author),
      .descriptionText = std::move(descriptionText),
      .timepoints = timepoints(t),
      .dictionary = dictionary(t),
      .catalogs = catalogs(t),
  };
}

}  // namespace sarvel::domain
