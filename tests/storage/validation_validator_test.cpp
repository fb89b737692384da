// Structural checks of a study and the report they give.
#include <gtest/gtest.h>

#include <vector>

#include "core/storage/sarvel_workbook_validator.h"

namespace sarvel::storage {
namespace {

using domain::Catalog;
using domain::FieldType;
using domain::ObservationMap;
using domain::RecordID;
using domain::Study;
using domain::Subject;
using domain::Timepoint;
using domain::VariableDef;
using kernel::Text;

// Builds a dictionary entry whose label repeats its name; the type defaults to text and the
// catalog reference to none.
VariableDef var(const char* name, FieldType type = FieldType::text, std::optional<Text> catalog = std::nullopt) {
  VariableDef v;
  v.variableName = name;
  v.fieldLabel = name;
  v.fieldType = type;
  v.choicesCatalog = std::move(catalog);
  return v;
}

// A text variable with both basal_only and longitudinal set, a combination the validator reports
// as an error.
VariableDef flagged(const char* name) {
  VariableDef v = var(name);
  v.isBasalOnly = true;
  v.isLongitudinal = true;
  return v;
}

// A study named "Estudio" with the standard timepoints and the given number of subjects without
// observations or visits, with ids P0, P1 and so on.
Study study(std::vector<VariableDef> dictionary, std::vector<Catalog> catalogs = {}, int subjects = 1) {
  std::vector<Subject> list;
  for (int i = 0; i < subjects; ++i) list.emplace_back(RecordID(Text("P" + std::to_string(i))), ObservationMap{}, std::vector<domain::Visit>{});
  return Study(kernel::Uuid::random(), "Estudio", std::move(dictionary), std::move(catalogs), Timepoint::standard(),
               std::move(list));
}

// Only the error list matters here; the path is fixed because these cases check rules on the study
// itself.
std::vector<Text> errorsOf(const Study& s) { return SarvelWorkbookValidator::validate(s, "/w/e.xlsx").errors; }

TEST(WorkbookValidatorTest, ReportsStructuralProblemsInRuleOrder) {
  struct Case {
    const char* label;
    Study study;
    std::vector<Text> errors;
  };
  // Errors are listed in the order the validator emits them. Variables come first, in dictionary
  // order: each extra copy of a name gives one duplicate error, placed before that copy's own flag
  // error. Catalog duplicates follow all variable errors. A reference is checked against the
  // catalogs for any field type, and an empty or absent one on a dropdown or radio is reported as
  // missing. Names match exactly, including case and blanks, except that Unicode composition forms
  // count as equal.
  const Case cases[] = {
      {"a name three times gives two duplicates", study({var("edad"), var("edad"), var("edad")}),
       {"Duplicate variable 'edad'.", "Duplicate variable 'edad'."}},
      {"flag error per copy, duplicate before the second flag error", study({flagged("x"), flagged("x")}),
       {"Variable 'x' is both basal_only and longitudinal.", "Duplicate variable 'x'.",
        "Variable 'x' is both basal_only and longitudinal."}},
      {"missing catalog on a radio, no choice error", study({var("x", FieldType::radio, Text("sexo"))}),
       {"Variable 'x' references missing catalog 'sexo'."}},
      {"missing catalog on a numeric", study({var("x", FieldType::numeric, Text("sexo"))}),
       {"Variable 'x' references missing catalog 'sexo'."}},
      {"empty reference on a dropdown", study({var("x", FieldType::dropdown, Text(""))}),
       {"Choice variable 'x' is missing a catalog reference."}},
      {"absent reference on a radio", study({var("x", FieldType::radio)}),
       {"Choice variable 'x' is missing a catalog reference."}},
      {"text without reference is fine", study({var("x")}), {}},
      {"reference of one blank matches only a catalog named so",
       study({var("x", FieldType::dropdown, Text(" "))}, {Catalog{"", {}}}),
       {"Variable 'x' references missing catalog ' '."}},
      {"duplicate catalogs after variable errors",
       study({flagged("x")}, {Catalog{"SEXO", {}}, Catalog{"SEXO", {}}, Catalog{"SEXO", {}}}),
       {"Variable 'x' is both basal_only and longitudinal.", "Duplicate catalog 'SEXO'.", "Duplicate catalog 'SEXO'."}},
      {"references compare with case",
       study({var("x", FieldType::dropdown, Text("sexo"))}, {Catalog{"SEXO", {}}}),
       {"Variable 'x' references missing catalog 'sexo'."}},
      {"references compare by canonical equivalence",
       study({var("x", FieldType::dropdown, Text("a\xC3\xB1o"))}, {Catalog{"an\xCC\x83o", {}}}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(errorsOf(c.study), c.errors) << c.label;
}

// The path is normalized lexically, so "." and "sub/.." drop out. The counts come from the study,
// with eight standard timepoints, and the three managed sheet names are listed.
TEST(WorkbookValidatorTest, FillsCountsNamesAndWarnings) {
  const Study s = study({var("a"), var("b")}, {Catalog{"SEXO", {"M", "F"}}}, 3);
  const auto report = SarvelWorkbookValidator::validate(s, "/w/./sub/../Estudio.xlsx");
  EXPECT_EQ(report.workbookPath, Text("/w/Estudio.xlsx"));
  EXPECT_EQ(report.studyName, Text("Estudio"));
  EXPECT_EQ(report.subjectCount, 3);
  EXPECT_EQ(report.variableCount, 2);
  EXPECT_EQ(report.catalogCount, 1);
  EXPECT_EQ(report.timepointCount, 8);
  EXPECT_EQ(report.managedSheets, (std::vector<Text>{"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"}));
  EXPECT_TRUE(report.warnings.empty());
  EXPECT_TRUE(report.isValid());

  // An empty dictionary and no subjects give two warnings in that order but leave the report
  // valid.
  const auto empty = SarvelWorkbookValidator::validate(study({}, {}, 0), "/w/e.xlsx");
  EXPECT_TRUE(empty.isValid());
  EXPECT_EQ(empty.warnings, (std::vector<Text>{"Workbook dictionary is empty.", "Workbook has no subjects."}));
}

// A load error passed in goes ahead of the structural errors, which are still reported after it.
TEST(WorkbookValidatorTest, LoadErrorComesFirst) {
  const auto report = SarvelWorkbookValidator::validate(study({var("x", FieldType::radio)}), "/w/e.xlsx",
                                                        std::string("Falta la hoja obligatoria 'DICCIONARIO'."));
  EXPECT_EQ(report.errors, (std::vector<Text>{"Falta la hoja obligatoria 'DICCIONARIO'.",
                                              "Choice variable 'x' is missing a catalog reference."}));
}

}  // namespace
}  // namespace sarvel::storage
