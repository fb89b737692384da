/*
 * Pins down the study-template catalog: each template's raw identifier and its exact round trip,
 * the wizard texts, and the blueprint built from a template. A blueprint's schedule, dictionary
 * and catalog list must equal what the per-template accessors return. Name, author and description
 * must be kept exactly as passed, and every blueprint must validate, except that a blank name
 * yields only the empty-name error. Schedules are checked for their ids, for order numbers that
 * count from zero and for month labels derived from the ids. Catalog lists must open with the two
 * common catalogs.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/domain/clinical_templates.h"
#include "core/domain/common_variables.h"
#include "core/domain/study_template.h"
#include "core/kernel/unicode.h"

namespace sarvel::domain {
namespace {

// Flattens catalogs to their names in list order, so a whole list can be compared with a literal
// vector of strings.
std::vector<std::string> catalogNames(const std::vector<Catalog>& list) {
  std::vector<std::string> names;
  for (const Catalog& c : list) names.push_back(c.name.str());
  return names;
}

// Flattens a schedule to its timepoint ids in list order, so the order of the schedule is part of
// any comparison.
std::vector<std::string> timepointIds(const std::vector<Timepoint>& list) {
  std::vector<std::string> ids;
  for (const Timepoint& tp : list) ids.push_back(tp.id.str());
  return ids;
}

TEST(StudyTemplate, CasesAndTheirRawValues) {
  std::vector<std::string> raw;
  // Each template must round-trip: its id equals its raw value, and parsing that raw value gives
  // back the same case.
  for (StudyTemplate t : kAllStudyTemplates) {
    raw.push_back(std::string(rawValue(t)));
    EXPECT_EQ(id(t), rawValue(t));
    EXPECT_EQ(studyTemplateFromRaw(rawValue(t)), t);
  }
  // The raw values appear in kAllStudyTemplates order, so adding, removing or reordering a case
  // changes this list.
  EXPECT_EQ(raw, (std::vector<std::string>{"blank", "crswnpBiologics", "aavGeneric", "raBiologics", "hfRef",
                                           "oncologySolidTumor"}));
  // Parsing is exact: a different letter case, surrounding spaces or the empty string give no
  // template, so callers cannot rely on trimming or case folding.
  for (const char* text : {"HFREF", "hfRef ", " hfRef", "hfref", "", "Blank"}) {
    EXPECT_EQ(studyTemplateFromRaw(text), std::nullopt) << text;
  }
}

TEST(StudyTemplate, TextsForTheWizard) {
  struct Row {
    StudyTemplate t;
    const char* displayName;
    const char* specialty;
  };
  const std::vector<Row> rows = {
      {StudyTemplate::blank, "Estudio en blanco", "\xE2\x80\x94"},
      {StudyTemplate::crswnpBiologics, "CRSwNP en biol\xC3\xB3gicos", "ORL / Alergolog\xC3\xAD" "a"},
      {StudyTemplate::aavGeneric, "Vasculitis ANCA (GPA/MPA)",
       "Reumatolog\xC3\xAD" "a / Nefrolog\xC3\xAD" "a / Medicina Interna"},
      {StudyTemplate::raBiologics, "Artritis reumatoide en biol\xC3\xB3gicos", "Reumatolog\xC3\xAD" "a"},
      {StudyTemplate::hfRef, "Insuficiencia cardiaca con FEVI reducida", "Cardiolog\xC3\xAD" "a"},
      {StudyTemplate::oncologySolidTumor, "Oncolog\xC3\xAD" "a \xE2\x80\x94 tumor s\xC3\xB3lido (RECIST + CTCAE)",
       "Oncolog\xC3\xAD" "a m\xC3\xA9" "dica"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(displayName(row.t), row.displayName);
    EXPECT_EQ(specialty(row.t), row.specialty);
    // Each summary must be valid UTF-8 and already in NFC, so it compares byte for byte with
    // normalized text.
    EXPECT_TRUE(kernel::isNFC(summary(row.t)) && kernel::isValidUTF8(summary(row.t)));
    EXPECT_FALSE(summary(row.t).empty());
  }
  // Summaries keep their words as written.
  EXPECT_NE(summary(StudyTemplate::oncologySolidTumor).find("Viruraz de tumor s\xC3\xB3lido"), std::string::npos);
  EXPECT_NE(summary(StudyTemplate::crswnpBiologics).find("Sniffin' Sticks."), std::string::npos);
}

TEST(StudyTemplate, BlankBlueprint) {
  // The blank template still has one timepoint, the baseline at order 0, and no variables or
  // catalogs, and that alone passes validation.
  const StudyBlueprint b = blueprint(StudyTemplate::blank, "Mi estudio", std::nullopt, std::nullopt);
  EXPECT_EQ(b.timepoints, (std::vector<Timepoint>{Timepoint{"BASAL", 0, Text("Basal")}}));
  EXPECT_TRUE(b.dictionary.empty());
  EXPECT_TRUE(b.catalogs.empty());
  EXPECT_TRUE(b.validate().empty());
}

TEST(StudyTemplate, BlueprintsCarryTheArgumentsAsPassedAndValidate) {
  using E = StudyBlueprint::ValidationError;
  for (StudyTemplate t : kAllStudyTemplates) {
    // The surrounding spaces and the empty description are deliberate: the blueprint keeps them
    // untouched, with no trimming and no turning of empty text into nullopt.
    const StudyBlueprint b = blueprint(t, " Estudio ", Text(" Ana "), Text(""));
    EXPECT_EQ(b.name.str(), " Estudio ");
    EXPECT_EQ(b.author, std::optional<Text>(" Ana "));
    EXPECT_EQ(b.descriptionText, std::optional<Text>(""));
    EXPECT_EQ(b.timepoints, timepoints(t));
    EXPECT_EQ(b.dictionary, dictionary(t));
    EXPECT_EQ(b.catalogs, catalogs(t));
    // The streamed message is only built when the check fails, so front() is read only when
    // validate() returned at least one error.
    EXPECT_TRUE(b.validate().empty()) << rawValue(t) << ": " << b.validate().front().description();
    // A name made only of whitespace is judged empty by validation even though it is stored as
    // passed, and it yields that single error and no other.
    EXPECT_EQ(blueprint(t, " \t\n", std::nullopt, std::nullopt).validate(), std::vector<E>{E::emptyName()})
        << rawValue(t);
    // Building the study from the blueprint keeps the template's dictionary unchanged.
    EXPECT_EQ(b.makeStudy().dictionary(), dictionary(t));
  }
}

TEST(StudyTemplate, TimepointSchedules) {
  using V = std::vector<std::string>;
  EXPECT_EQ(timepointIds(timepoints(StudyTemplate::crswnpBiologics)), (V{"BASAL", "1M", "3M", "6M", "12M", "18M", "24M"}));
  EXPECT_EQ(timepointIds(timepoints(StudyTemplate::aavGeneric)), (V{"BASAL", "3M", "6M", "12M", "24M", "36M", "48M", "60M"}));
  // Rheumatoid arthritis reuses the vasculitis schedule entry for entry, labels and order numbers
  // included.
  EXPECT_EQ(timepoints(StudyTemplate::raBiologics), timepoints(StudyTemplate::aavGeneric));
  EXPECT_EQ(timepointIds(timepoints(StudyTemplate::hfRef)),
            (V{"BASAL", "1M", "3M", "6M", "12M", "24M", "36M", "48M", "60M"}));
  EXPECT_EQ(timepointIds(timepoints(StudyTemplate::oncologySolidTumor)),
            (V{"BASAL", "D28", "3M", "6M", "9M", "12M", "18M", "24M"}));
  // The oncology day-28 visit sits at order 1, right after baseline, and carries its own label.
  EXPECT_EQ(timepoints(StudyTemplate::oncologySolidTumor)[1], (Timepoint{"D28", 1, Text("D\xC3\xAD" "a 28")}));
  for (StudyTemplate t : kAllStudyTemplates) {
    const std::vector<Timepoint>& list = timepoints(t);
    ASSERT_FALSE(list.empty());
    // Every schedule starts with the shared baseline timepoint.
    EXPECT_EQ(list.front(), Timepoint::basal) << rawValue(t);
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Order numbers count from 0 with no gaps, so each entry's order equals its index.
      EXPECT_EQ(list[i].order, static_cast<int64_t>(i)) << rawValue(t);
      // Labels follow the identifiers: "1 mes", "N meses".
      const std::string id = list[i].id.str();
      // Only ids ending in 'M' with something before it are checked, so "BASAL" and "D28" are
      // skipped. For "12M" the prefix "12" gives "12 meses", and for "1M" the singular "1 mes".
      if (id.size() >= 2 && id.back() == 'M') {
        const std::string months = id.substr(0, id.size() - 1);
        EXPECT_EQ(list[i].label->str(), months + (months == "1" ? " mes" : " meses"));
      }
    }
  }
  // The vasculitis schedule shares the standard one's entries from 6M on.
  const std::vector<Timepoint>& yearly = timepoints(StudyTemplate::aavGeneric);
  // Index 0 is the baseline and index 1 is 3M. From index 2 on, each vasculitis entry, order
  // number and label included, must equal the standard entry at the same index.
  for (std::size_t i = 2; i < yearly.size(); ++i) EXPECT_EQ(yearly[i], Timepoint::standard()[i]);
}

TEST(StudyTemplate, CatalogsStartWithTheCommonOnes) {
  using V = std::vector<std::string>;
  const std::vector<std::pair<StudyTemplate, V>> expected = {
      {StudyTemplate::crswnpBiologics, {"SEX", "YES_NO", "BIOLOGIC_CRSWNP", "T2_MARKER", "ASTHMA_STATUS", "PRIOR_SURGERY"}},
      {StudyTemplate::aavGeneric,
       {"SEX", "YES_NO", "ANCA_TYPE", "AAV_SUBTYPE", "EUVAS_CATEGORY", "INDUCTION_REGIMEN", "MAINTENANCE_REGIMEN",
        "RELAPSE_TYPE", "REMISSION_STATUS"}},
      {StudyTemplate::raBiologics, {"SEX", "YES_NO", "RF_STATUS", "ACPA_STATUS", "BIOLOGIC_CLASS", "EULAR_RESPONSE"}},
      {StudyTemplate::hfRef, {"SEX", "YES_NO", "NYHA", "HF_ETIOLOGY", "DEVICE", "MACE_TYPE"}},
      {StudyTemplate::oncologySolidTumor,
       {"SEX", "YES_NO", "ECOG_PS", "RECIST_RESPONSE", "LINE_OF_THERAPY", "THERAPY_CLASS", "CTCAE_GRADE",
        "DOSE_MODIFICATION", "NONTARGET_STATUS"}},
  };
  for (const auto& [t, names] : expected) {
    // Order matters: SEX and YES_NO come first, and the template's own catalogs follow.
    EXPECT_EQ(catalogNames(catalogs(t)), names) << rawValue(t);
    // The first two entries must be the common catalogs themselves, values included, not just
    // catalogs with the same names.
    EXPECT_EQ(catalogs(t)[0], CommonCatalogs::sex());
    EXPECT_EQ(catalogs(t)[1], CommonCatalogs::yesNo());
  }
  EXPECT_EQ(CommonCatalogs::yesNo().values, (std::vector<Text>{"S\xC3\xAD", "No"}));
  EXPECT_EQ(CommonCatalogs::all(), (std::vector<Catalog>{CommonCatalogs::sex(), CommonCatalogs::yesNo()}));
  // Greater-than or equal to (U+2265) in two answers.
  EXPECT_EQ(CRSwNPTemplate::catalogs()[5].values[3].str(), "\xE2\x89\xA5" "2 cirug\xC3\xAD" "as");
  EXPECT_EQ(OncologySolidTumorTemplate::catalogs()[4].values[3].str(), "\xE2\x89\xA5" "4L");

  // Catalogs that no variable of their template refers to are kept all the same.
  for (const auto& [t, unused] : {std::pair{StudyTemplate::crswnpBiologics, "T2_MARKER"},
                                  std::pair{StudyTemplate::oncologySolidTumor, "RECIST_RESPONSE"}}) {
    // Collects the distinct catalog names the template's variables point at; variables without a
    // catalog add nothing.
    std::set<std::string> referenced;
    for (const VariableDef& v : dictionary(t)) {
      if (v.choicesCatalog) referenced.insert(v.choicesCatalog->str());
    }
    EXPECT_EQ(referenced.count(unused), 0u);
    // The unused catalog is absent from the set, and the distinct referenced names number one
    // fewer than the catalogs. For crswnpBiologics that is 5 names against 6 catalogs.
    EXPECT_EQ(referenced.size() + 1, catalogs(t).size()) << rawValue(t);
  }
}

TEST(StudyTemplate, CommonVariables) {
  std::vector<std::string> names;
  // Names are listed in the order all() returns them.
  for (const VariableDef& v : CommonVariables::all()) names.push_back(v.variableName.str());
  EXPECT_EQ(names, (std::vector<std::string>{"sex", "age_dx", "weight", "death", "death_date", "lost_to_followup"}));
  EXPECT_EQ(CommonVariables::egfr().fieldType, FieldType::calc);
  // Domain texts are compared byte for byte.
  EXPECT_EQ(CommonVariables::domainDemographics().str(), "Demograf\xC3\xAD" "a");
  EXPECT_EQ(CommonVariables::domainFollowUp().str(), "Seguimiento");
  EXPECT_EQ(CommonVariables::domainLab().str(), "Laboratorio");
  // The follow-up funnel looks for these two; the rheumatoid-arthritis template has neither.
  for (const VariableDef& v : dictionary(StudyTemplate::raBiologics)) {
    // Compares against the common variables' own names, so the check does not depend on how those
    // names are spelled.
    EXPECT_NE(v.variableName, CommonVariables::death().variableName);
    EXPECT_NE(v.variableName, CommonVariables::lostToFollowUp().variableName);
  }
}

}  // namespace
}  // namespace sarvel::domain
