// The template dictionaries against their table file, field by field and byte by byte, and
// the table file against the characters it must hold.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/domain/calc_evaluator.h"
#include "core/domain/clinical_templates.h"
#include "core/domain/common_variables.h"
#include "core/domain/study_template.h"
#include "core/kernel/unicode.h"

namespace sarvel::domain {
namespace {

// SARVEL_SOURCE_DIR must be defined by the build, so the tests read the table file in the source
// tree rather than any copy of it.
const std::string kTablePath = std::string(SARVEL_SOURCE_DIR) + "/core/domain/data/template_dictionaries.tsv";

// Binary mode keeps every byte, including any carriage return, for the comparisons below. A
// missing file gives an empty string instead of an error, and IsCompiledInByteForByte stops on
// that with its ASSERT_FALSE.
std::string readTableFile() {
  std::ifstream in(kTablePath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every separator ends a part, and the last part is pushed even when empty. So "a\tb\t" gives
// three parts ("a", "b", ""), and an empty text gives one empty part. Keeping trailing empty cells
// is what lets a row with an empty last column still count 11 cells.
std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  parts.push_back(current);
  return parts;
}

// The file's rows, each a list of 11 cells, without the header.
std::vector<std::vector<std::string>> tableRows() {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = splitOn(readTableFile(), '\n');
  // Starting at 1 skips the header line. Empty lines are dropped, chiefly the empty part that
  // follows the file's final newline.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    rows.push_back(splitOn(lines[i], '\t'));
  }
  return rows;
}

// Turns an optional Text into its bytes so it can be compared with cell(). Since cell() maps an
// empty cell to nullopt, an unset field and an empty cell compare equal.
std::optional<std::string> optionalBytes(const std::optional<Text>& t) {
  return t ? std::optional<std::string>(t->str()) : std::nullopt;
}
std::optional<std::string> cell(const std::string& c) {
  return c.empty() ? std::nullopt : std::optional<std::string>(c);
}
// from_chars parses without any locale, and the check demands the whole cell be consumed. For
// "12abc" the EXPECT fails, but the partly parsed 12 is still returned, so the field comparison
// that follows may fail as well.
std::optional<double> numberCell(const std::string& c) {
  if (c.empty()) return std::nullopt;
  double x = 0;
  const auto [end, error] = std::from_chars(c.data(), c.data() + c.size(), x);
  EXPECT_TRUE(error == std::errc() && end == c.data() + c.size()) << c;
  return x;
}

// The compiled-in table must equal the file exactly, byte for byte.
TEST(TemplateDictionaryTable, IsCompiledInByteForByte) {
  const std::string file = readTableFile();
  ASSERT_FALSE(file.empty()) << kTablePath;
  EXPECT_EQ(templateDictionaryTable(), file);
}

TEST(TemplateDictionaryTable, HoldsTheExactCharacters) {
  const std::string file = readTableFile();
  EXPECT_TRUE(kernel::isValidUTF8(file));
  EXPECT_TRUE(kernel::isNFC(file));
  // No carriage return is allowed anywhere, so lines end with a bare newline.
  EXPECT_EQ(file.find('\r'), std::string::npos);
  // Greek small letter mu (U+03BC), never the micro sign (U+00B5).
  EXPECT_NE(file.find("\tcel/\xCE\xBCL\t"), std::string::npos);
  EXPECT_EQ(file.find("\xC2\xB5"), std::string::npos);
  // Greater-than or equal to (U+2265).
  EXPECT_NE(file.find("\tSNOT-22 \xE2\x89\xA5" "40\t"), std::string::npos);
  EXPECT_NE(file.find("\tCirug\xC3\xAD" "a previa + \xE2\x89\xA5" "3 criterios T2/OCS/SNOT-22/anosmia/asma\n"),
            std::string::npos);
  EXPECT_NE(file.find("\tmL/min/1.73m\xC2\xB2\t"), std::string::npos);  // superscript two
  EXPECT_NE(file.find("\tSniffin' Sticks (TDI)\t"), std::string::npos);
}

TEST(TemplateDictionaries, EveryFieldEqualsTheTable) {
  const std::vector<std::vector<std::string>> rows = tableRows();
  std::map<std::string, std::vector<const std::vector<std::string>*>> byTemplate;
  std::vector<std::string> order;
  for (const auto& row : rows) {
    // The size is asserted before row[1] to row[10] are read; row[0] always exists because splitOn
    // returns at least one part.
    ASSERT_EQ(row.size(), 11u) << row[0];
    // order records each template name once, at the first row that carries it.
    if (byTemplate[row[0]].empty()) order.push_back(row[0]);
    // These pointers stay valid because rows is not changed after this loop.
    byTemplate[row[0]].push_back(&row);
  }
  // Rows of one template are contiguous and in the order of the template list.
  EXPECT_EQ(order, (std::vector<std::string>{"crswnpBiologics", "aavGeneric", "raBiologics", "hfRef",
                                             "oncologySolidTumor"}));
  // Fixed counts make a row added to both the table and a dictionary still fail here.
  const std::map<std::string, std::size_t> expectedCounts = {
      {"crswnpBiologics", 21}, {"aavGeneric", 23}, {"raBiologics", 20}, {"hfRef", 23}, {"oncologySolidTumor", 22}};

  for (StudyTemplate t : kAllStudyTemplates) {
    // blank has no rows and no entry in expectedCounts, where at() would throw.
    if (t == StudyTemplate::blank) continue;
    const std::string name(rawValue(t));
    const std::vector<VariableDef>& dict = dictionary(t);
    // Both sizes are asserted so that byTemplate[name][i] below is never indexed past its end.
    ASSERT_EQ(dict.size(), expectedCounts.at(name)) << name;
    ASSERT_EQ(byTemplate[name].size(), dict.size()) << name;
    for (std::size_t i = 0; i < dict.size(); ++i) {
      const VariableDef& v = dict[i];
      const std::vector<std::string>& r = *byTemplate[name][i];
      // Each failure names the template, the 1-based row within it, and the variable name from the
      // table.
      SCOPED_TRACE(name + " row " + std::to_string(i + 1) + " " + r[1]);
      EXPECT_EQ(v.variableName.str(), r[1]);
      EXPECT_EQ(v.domain.str(), r[2]);
      EXPECT_EQ(v.fieldLabel.str(), r[3]);
      EXPECT_EQ(rawValue(v.fieldType), r[4]);
      EXPECT_EQ(optionalBytes(v.choicesCatalog), cell(r[5]));
      EXPECT_EQ(v.textMin, numberCell(r[6]));
      EXPECT_EQ(v.textMax, numberCell(r[7]));
      EXPECT_EQ(optionalBytes(v.unit), cell(r[8]));
      // Column 9 must be exactly one of two words. Any other value makes both flags expected
      // false, and the check two lines down fails.
      EXPECT_EQ(v.isBasalOnly, r[9] == "baseline-only");
      EXPECT_EQ(v.isLongitudinal, r[9] == "longitudinal");
      EXPECT_NE(v.isBasalOnly, v.isLongitudinal);
      EXPECT_EQ(optionalBytes(v.fieldNote), cell(r[10]));
      // Nothing else is set.
      EXPECT_FALSE(v.formRedcap || v.eventRedcap || v.branchingLogic || v.calcFormula || v.source ||
                   v.addedInVersion || v.spssLabel);
      EXPECT_FALSE(v.isIdentifier);
    }
  }
  // The same dictionary through the template's own namespace.
  EXPECT_EQ(&CRSwNPTemplate::dictionary(), &dictionary(StudyTemplate::crswnpBiologics));
  EXPECT_EQ(&AAVGenericTemplate::dictionary(), &dictionary(StudyTemplate::aavGeneric));
  EXPECT_EQ(&RABiologicsTemplate::dictionary(), &dictionary(StudyTemplate::raBiologics));
  EXPECT_EQ(&HFrEFTemplate::dictionary(), &dictionary(StudyTemplate::hfRef));
  EXPECT_EQ(&OncologySolidTumorTemplate::dictionary(), &dictionary(StudyTemplate::oncologySolidTumor));
}

TEST(TemplateDictionaries, SharedRowsEqualTheCommonDefinitions) {
  // Each list is in dictionary order, because found is built by walking the dictionary.
  const std::map<StudyTemplate, std::vector<std::string>> expected = {
      {StudyTemplate::crswnpBiologics, {"sex", "age_dx", "death", "lost_to_followup"}},
      {StudyTemplate::aavGeneric, {"sex", "age_dx", "egfr", "death", "death_date"}},
      {StudyTemplate::raBiologics, {"sex", "age_dx"}},
      {StudyTemplate::hfRef, {"sex", "age_dx", "egfr", "death"}},
      {StudyTemplate::oncologySolidTumor, {"sex", "age_dx", "weight", "death", "death_date"}},
  };
  const std::vector<const VariableDef*> common = {
      &CommonVariables::sex(),   &CommonVariables::ageAtDiagnosis(), &CommonVariables::weight(),
      &CommonVariables::egfr(),  &CommonVariables::death(),          &CommonVariables::deathDate(),
      &CommonVariables::lostToFollowUp()};
  for (const auto& [t, names] : expected) {
    std::vector<std::string> found;
    for (const VariableDef& v : dictionary(t)) {
      for (const VariableDef* c : common) {
        // A match by name must equal the whole common definition. The byte comparisons after it
        // show which of the label, domain or unit differs.
        if (c->variableName == v.variableName) {
          found.push_back(v.variableName.str());
          EXPECT_EQ(v, *c) << rawValue(t) << " " << v.variableName;
          EXPECT_EQ(v.fieldLabel.str(), c->fieldLabel.str());
          EXPECT_EQ(v.domain.str(), c->domain.str());
          EXPECT_EQ(optionalBytes(v.unit), optionalBytes(c->unit));
        }
      }
    }
    // Comparing whole lists checks both which shared variables a template has and their order: a
    // missing, extra or reordered one fails.
    EXPECT_EQ(found, names) << rawValue(t);
  }
}

// The loop takes every template, blank included. The subject holds only creat = 1.
TEST(TemplateDictionaries, CalculatedFieldsShowEmptyUntilAFormulaIsEntered) {
  for (StudyTemplate t : kAllStudyTemplates) {
    const Study study = blueprint(t, "Estudio", std::nullopt, std::nullopt).makeStudy();
    const Subject subject(RecordID(Text("P1")), {{"creat", ObservationValue::numeric(1)}}, {});
    const EvaluationContext context(subject, std::nullopt, study.dictionary());
    for (const VariableDef& v : study.dictionary()) {
      if (v.fieldType != FieldType::calc) continue;
      // A calc field's formula is left unset by the table, so evaluating it yields an empty value.
      EXPECT_EQ(CalcEvaluator::evaluate(v.calcFormula, context), ObservationValue::empty()) << v.variableName;
    }
  }
  // das28_crp must exist and be of type calc, so the loop above is not empty for raBiologics.
  const VariableDef* das28 = nullptr;
  for (const VariableDef& v : RABiologicsTemplate::dictionary()) {
    if (v.variableName == Text("das28_crp")) das28 = &v;
  }
  ASSERT_NE(das28, nullptr);
  EXPECT_EQ(das28->fieldType, FieldType::calc);
}

}  // namespace
}  // namespace sarvel::domain
