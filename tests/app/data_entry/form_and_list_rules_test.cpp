/*
 * Tests the pure rules behind the data-entry screens, without widgets. They cover which dictionary
 * variables a timepoint's form offers, how those group into sections, and when branching logic
 * hides them. They also cover the subject list's columns, headers, cells and subtitle, the
 * filtering and sorting of record ids, the save button's label, how timepoint segments are laid
 * out in rows, and the subject screen's subtitle. Most tests are case tables, each pairing an
 * input with the expected result, and they compare variable names or texts.
 */
#include <gtest/gtest.h>

#include "app/data_entry/patient_detail_rules.h"
#include "app/data_entry/segment_rows_layout.h"
#include "app/data_entry/subject_list_rules.h"
#include "app/data_entry/subject_row_index.h"
#include "app/data_entry/timepoint_form_rules.h"
#include "core/application/study_document.h"
#include "tests/app/data_entry/data_entry_fixtures.h"

namespace sarvel::app {
namespace {
using domain::MissingCode;
using domain::Timepoint;
using testing::formStudy;
using testing::subject;
using testing::variable;
using OV = domain::ObservationValue;
using kernel::Text;

// Turns the dictionary indices returned by the rules into variable names, so that results compare
// as readable lists in dictionary order.
std::vector<std::string> names(const domain::Study& study, const std::vector<std::size_t>& indices) {
  std::vector<std::string> out;
  for (std::size_t i : indices) out.push_back(study.dictionary()[i].variableName.str());
  return out;
}

TEST(TimepointFormRules, ApplicableVariablesByTimepoint) {
  const domain::Study study = formStudy();
  using V = std::vector<std::string>;
  const V atBaseline = {"peso", "sexo", "embarazo", "doble", "fecha", "nota", "extra"};
  const V later = {"fecha", "nota"};
  // The baseline form takes every baseline-only and longitudinal variable except record_id; a
  // later visit such as 6M takes only the longitudinal ones, here fecha and nota.
  EXPECT_EQ(names(study, TimepointFormRules::applicableVariables(study, Timepoint::basal)), atBaseline);
  EXPECT_EQ(names(study, TimepointFormRules::applicableVariables(study, Timepoint::m6)), later);
  // "BASAL" with another label or order is not the baseline: no baseline-only variable.
  EXPECT_EQ(names(study, TimepointFormRules::applicableVariables(study, Timepoint{"BASAL", 0, Text("Inicio")})), later);
  EXPECT_EQ(names(study, TimepointFormRules::applicableVariables(study, Timepoint{"BASAL", 1, Text("Basal")})), later);
  // Both flags: treated as baseline-only.
  auto both = variable("ambos", "D", domain::FieldType::text, true, true);
  // addingVariable returns a new Study, so `study` stays as formStudy built it for the cases that
  // follow.
  const domain::Study withBoth = study.addingVariable(both);
  EXPECT_EQ(names(withBoth, TimepointFormRules::applicableVariables(withBoth, Timepoint::m6)), later);
  // storagePlace gives no place at 6M to a variable that is both baseline-only and longitudinal,
  // so it never takes a visit value.
  EXPECT_EQ(TimepointFormRules::storagePlace(both, Timepoint::m6), std::nullopt);
  // The record-id variable of a REDCap-style dictionary is the record-id column: never entered.
  const domain::Study withRecordId = study.updatingVariable(Text("record_id"), [](domain::VariableDef v) {
    v.isIdentifier = false;
    return v;
  });
  EXPECT_EQ(names(withRecordId, TimepointFormRules::applicableVariables(withRecordId, Timepoint::basal)), atBaseline);
  // A longitudinal variable of that name is not the column: the save gives it a column per
  // timepoint, so it is entered at each visit like any other (and never as a baseline value,
  // which would stand under the record-id header).
  const domain::Study withVisitRecordId = study.updatingVariable(Text("record_id"), [](domain::VariableDef v) {
    v.isIdentifier = false;
    v.isBasalOnly = false;
    v.isLongitudinal = true;
    return v;
  });
  // Once longitudinal, record_id comes first at 6M, ahead of fecha and nota, which shows that the
  // list keeps dictionary order.
  EXPECT_EQ(names(withVisitRecordId, TimepointFormRules::applicableVariables(withVisitRecordId, Timepoint::m6)),
            (V{"record_id", "fecha", "nota"}));
  // With both flags set, record_id falls back to the baseline-only rule and again stays off the
  // baseline form.
  const domain::Study withBothRecordId = withVisitRecordId.updatingVariable(Text("record_id"), [](domain::VariableDef v) {
    v.isBasalOnly = true;
    return v;
  });
  EXPECT_EQ(names(withBothRecordId, TimepointFormRules::applicableVariables(withBothRecordId, Timepoint::basal)),
            atBaseline);
  // At baseline, a longitudinal variable is stored under the baseline timepoint itself.
  EXPECT_EQ(TimepointFormRules::storagePlace(*study.variable("fecha"), Timepoint::basal), Timepoint::basal);
}

TEST(TimepointFormRules, SectionsFollowFirstVariablesAndKeepTheOnesWithoutDomain) {
  const domain::Study study = formStudy();
  // Sections open in the order of their first variable and gather later variables of the same
  // domain. For example, peso opens Antropometría, sexo opens Demografía, and doble, fourth in the
  // list, joins Antropometría. Variables without a domain come last under "Sin dominio".
  const auto sections = TimepointFormRules::sections(study, TimepointFormRules::applicableVariables(study, Timepoint::basal));
  std::vector<std::pair<std::string, std::vector<std::string>>> got;
  for (const auto& s : sections) got.emplace_back(s.title.str(), names(study, s.variables));
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"Antropometría", {"peso", "doble"}},
      {"Demografía", {"sexo", "embarazo"}},
      {"Seguimiento", {"fecha", "nota"}},
      {"Sin dominio", {"extra"}},
  };
  EXPECT_EQ(got, expected);
}

TEST(TimepointFormRules, BranchingLogic) {
  const domain::Study study = formStudy({subject("S", {{Text("sexo"), OV::text("Hombre")}, {Text("peso"), OV::numeric(3)}})});
  // The context evaluates logic against subject S at baseline, where sexo is "Hombre" and peso is
  // 3.
  const domain::EvaluationContext context(study.subjects()[0], Timepoint::basal, study.dictionary());
  struct Case {
    std::optional<const char*> logic;
    bool visible;
  };
  const Case cases[] = {
      {std::nullopt, true}, {"sexo = \"Hombre\"", true}, {"sexo = \"Mujer\"", false},
      {"sexo = ", true},    // does not parse: shown
      {"peso", false},      // a number is not a yes
      {"sexo", false},      // nor a text
  };
  for (const Case& c : cases) {
    auto v = variable("v", "D", domain::FieldType::text, true);
    // Only cases that carry logic set it; a variable without branchingLogic is always shown.
    if (c.logic) v.branchingLogic = domain::BranchingExpression::make(Text(*c.logic));
    EXPECT_EQ(TimepointFormRules::isVisible(v, context), c.visible) << c.logic.value_or("(none)");
    EXPECT_TRUE(TimepointFormRules::isVisible(v, std::nullopt));  // no subject: every variable
  }
}

TEST(SubjectListRules, ColumnsHeadersAndCells) {
  std::vector<domain::VariableDef> dictionary;
  auto id = variable("record_id", "D1", domain::FieldType::text, true);
  id.isIdentifier = true;
  dictionary.push_back(id);
  for (int i = 0; i < 10; ++i) {
    // For even i the variable is baseline-only and for odd i it is longitudinal; b_0 to b_3 are
    // baseline-only in domain D2.
    dictionary.push_back(variable(("d1_" + std::to_string(i)).c_str(), "D1", domain::FieldType::numeric, i % 2 == 0,
                                  i % 2 == 1));
  }
  for (int i = 0; i < 4; ++i) dictionary.push_back(variable(("b_" + std::to_string(i)).c_str(), "D2", domain::FieldType::text, true));
  const domain::Study study(kernel::Uuid::random(), "E", dictionary, {}, Timepoint::standard(), domain::SubjectList());

  using V = std::vector<std::string>;
  // With a domain, the columns are that domain's variables in dictionary order, without record_id.
  // Ten D1 variables give eight columns, so d1_8 and d1_9 are left out.
  EXPECT_EQ(names(study, SubjectListRules::visibleColumns(study, Text("D1"))),
            (V{"d1_0", "d1_1", "d1_2", "d1_3", "d1_4", "d1_5", "d1_6", "d1_7"}));
  EXPECT_EQ(names(study, SubjectListRules::visibleColumns(study, Text("D2"))), (V{"b_0", "b_1", "b_2", "b_3"}));
  EXPECT_EQ(names(study, SubjectListRules::visibleColumns(study, Text("d2"))), V{});  // exact text
  EXPECT_EQ(names(study, SubjectListRules::visibleColumns(study, Text("Gone"))), V{});
  // Without a domain, only baseline-only variables qualify. There are nine candidates (five even
  // d1 and four b), and six columns are shown: d1_0 to d1_8 and then b_0.
  EXPECT_EQ(names(study, SubjectListRules::visibleColumns(study, std::nullopt)),
            (V{"d1_0", "d1_2", "d1_4", "d1_6", "d1_8", "b_0"}));

  // Headers.
  auto peso = variable("peso", "D", domain::FieldType::numeric, false, true);
  peso.fieldLabel = "Peso";
  // The header is the label in upper case; a longitudinal variable adds " · BASAL", because its
  // cell reads the baseline visit.
  EXPECT_EQ(SubjectListRules::columnHeader(peso), QStringLiteral("PESO · BASAL"));
  peso.isLongitudinal = false;
  EXPECT_EQ(SubjectListRules::columnHeader(peso), QStringLiteral("PESO"));
  auto first = variable("nombre", "D", domain::FieldType::text, true);
  first.fieldLabel = "Código interno";
  auto labelled = id;
  labelled.fieldLabel = "Id. del paciente";
  struct HeaderCase {
    std::vector<domain::VariableDef> dictionary;
    QString header;
  };
  // The record-id header is the identifier's label. Without an identifier, it is the first
  // variable's label, and with an empty dictionary it is "RECORD_ID".
  const HeaderCase headers[] = {
      {{first, labelled}, QStringLiteral("ID. DEL PACIENTE")},
      {{first}, QStringLiteral("CÓDIGO INTERNO")},
      {{}, QStringLiteral("RECORD_ID")},
  };
  for (const auto& h : headers) {
    const domain::Study s(kernel::Uuid::random(), "E", h.dictionary, {}, {}, domain::SubjectList());
    EXPECT_EQ(SubjectListRules::recordIdHeader(s), h.header);
  }

  // Cells: a longitudinal variable reads the baseline visit; others the baseline values.
  auto longitudinal = variable("peso", "D", domain::FieldType::numeric, false, true);
  auto neither = variable("talla", "D", domain::FieldType::numeric, false, false);
  // The subject has baseline values peso 1 and talla refused. It has two visits: one at
  // Timepoint::basal with peso 70, and one coded "BASAL" without a label with peso 5, which is not
  // equal to Timepoint::basal.
  const domain::Subject s = subject("S", {{Text("peso"), OV::numeric(1)}, {Text("talla"), OV::missing(MissingCode::refused)}},
                                    {domain::Visit{Timepoint::basal, {{Text("peso"), OV::numeric(70)}}},
                                     domain::Visit{Timepoint{"BASAL", 0, std::nullopt}, {{Text("peso"), OV::numeric(5)}}}});
  // 70 comes from the Timepoint::basal visit, not from the baseline value 1 and not from the other
  // BASAL visit's 5.
  EXPECT_EQ(SubjectListRules::cellValue(longitudinal, s), OV::numeric(70));
  EXPECT_EQ(SubjectListRules::cellValue(neither, s), OV::missing(MissingCode::refused));
  EXPECT_EQ(SubjectListRules::cellValue(variable("nada", "D", domain::FieldType::text, true), s), OV::empty());
  // A subject with no visits gives an empty cell for a longitudinal variable.
  EXPECT_EQ(SubjectListRules::cellValue(longitudinal, subject("T")), OV::empty());
}

TEST(SubjectListRules, Subtitle) {
  struct Case {
    std::size_t n, f, v;
    const char* text;
  };
  // "f de n" appears only when the filtered count differs from the total. Counts are printed as
  // plain integers, with no grouping and no singular form.
  const Case cases[] = {
      {25, 3, 40, "3 de 25 sujetos · 40 variables"},
      {25, 25, 40, "25 sujetos · 40 variables"},
      {25, 0, 40, "0 de 25 sujetos · 40 variables"},
      {0, 0, 12, "0 sujetos · 12 variables"},
      {1000000, 1000000, 0, "1000000 sujetos · 0 variables"},
  };
  for (const Case& c : cases) EXPECT_EQ(SubjectListRules::subtitle(c.n, c.f, c.v), QString::fromUtf8(c.text));
}

// Turns row indices returned by SubjectRowIndex into the raw record-id texts of those subjects.
std::vector<std::string> ids(const domain::SubjectList& list, const std::vector<std::uint32_t>& rows) {
  std::vector<std::string> out;
  for (auto r : rows) out.push_back(list[r].id().rawValue.str());
  return out;
}

TEST(SubjectRowIndex, FiltersAndSortsRecordIds) {
  const domain::SubjectList list({subject("RB10"), subject("P001"), subject("rb2"), subject("P10"), subject("P2"),
                                  subject(" P3")});
  SubjectRowIndex index("");
  using V = std::vector<std::string>;
  struct Case {
    QString search;
    bool ascending;
    V rows;
  };
  // The sort ignores case and compares digit runs as numbers: P001 before P2 before P10, and rb2
  // before RB10. The leading blank of " P3" puts it first. Descending reverses the whole order.
  // The search is a case-insensitive substring match that keeps blanks, so " p0" matches nothing
  // while " p" matches " P3".
  const Case cases[] = {
      {QString(), true, {" P3", "P001", "P2", "P10", "rb2", "RB10"}},
      {QString(), false, {"RB10", "rb2", "P10", "P2", "P001", " P3"}},
      {QStringLiteral("p0"), true, {"P001"}},
      {QStringLiteral(" p0"), true, {}},
      {QStringLiteral(" p"), true, {" P3"}},
      {QStringLiteral("RB"), true, {"rb2", "RB10"}},
      {QStringLiteral("1"), true, {"P001", "P10", "RB10"}},
      {QStringLiteral("zz"), true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(list, index.rows(list, c.search, c.ascending)), c.rows) << c.search.toStdString();
  }
  // Edits give a new list with the same ids (kept keys); a reload with other ids re-keys.
  const domain::SubjectList edited = list.replacing(0, subject("RB10", {{Text("x"), OV::numeric(1)}}));
  EXPECT_EQ(ids(edited, index.rows(edited, QStringLiteral("rb"), true)), (V{"rb2", "RB10"}));
  const domain::SubjectList reloaded({subject("B"), subject("a10"), subject("A9")});
  // The reload has new ids: A9 comes before a10 because 9 < 10 once case is ignored, and B comes
  // last.
  EXPECT_EQ(ids(reloaded, index.rows(reloaded, QString(), true)), (V{"A9", "a10", "B"}));
}

TEST(PatientDetailRules, SaveLabelFollowsTheAutosaveStatus) {
  using Status = application::AutosaveCoordinator::Status;
  using Tone = PatientDetailRules::SaveTone;
  struct Case {
    Status status;
    bool dirty;
    const char* text;
    bool dot;
    bool busy;
    Tone tone;
  };
  // After a save, a dirty document reads "Guardar" with the pending dot, not "Guardado". A failure
  // shows no dot even when dirty.
  const Case cases[] = {
      {Status::saving(), false, "Guardando…", false, true, Tone::plain},
      {Status::pending(), true, "Pendiente", true, false, Tone::plain},
      {Status::idle(), true, "Guardar", true, false, Tone::plain},
      {Status::idle(), false, "Guardar", false, false, Tone::plain},
      {Status::saved({}), false, "Guardado", false, false, Tone::success},
      {Status::saved({}), true, "Guardar", true, false, Tone::plain},  // something newer is unsaved
      {Status::failed("disco lleno"), true, "Error al guardar", false, false, Tone::failure},
  };
  for (const Case& c : cases) {
    const auto label = PatientDetailRules::saveLabel(c.status, c.dirty);
    EXPECT_EQ(label.text, QString::fromUtf8(c.text));
    EXPECT_EQ(label.pendingDot, c.dot) << c.text;
    EXPECT_EQ(label.busy, c.busy) << c.text;
    EXPECT_EQ(label.tone, c.tone) << c.text;
  }
  // Saving is enabled only when the document is dirty and no save is running; a failed or pending
  // status still allows it.
  EXPECT_FALSE(PatientDetailRules::saveEnabled(false, Status::idle()));
  EXPECT_FALSE(PatientDetailRules::saveEnabled(true, Status::saving()));
  EXPECT_TRUE(PatientDetailRules::saveEnabled(true, Status::failed("x")));
  EXPECT_TRUE(PatientDetailRules::saveEnabled(true, Status::pending()));
}

TEST(SegmentRowsLayout, EveryLabelWholeOnAsFewRowsAsHoldThemSharedOutEvenly) {
  struct Case {
    const char* what;
    std::vector<int> widths;
    int room;
    std::vector<int> rows;
  };
  // For example, with widths 60, 190, 80 and 90 the total is 420, which fits one row at 420 but
  // not at 400. At 400 the split is 250 and 170 rather than three and one. With {300, 300, 10} at
  // 320, an even split of two and one would need 600, so the labels fill in order as 300 and then
  // 310.
  const Case cases[] = {
      {"room for every label", {60, 190, 80, 90}, 500, {4}},
      {"exactly enough", {60, 190, 80, 90}, 420, {4}},
      {"two rows of two, not three and one", {60, 190, 80, 90}, 400, {2, 2}},
      {"eight timepoints beside the terminal", {54, 170, 70, 74, 74, 74, 74, 74}, 604, {4, 4}},
      {"an even share would not fit: filled in order", {300, 300, 10}, 320, {1, 2}},
      {"a label wider than the row alone on it", {500, 40}, 300, {1, 1}},
      {"no timepoints", {}, 100, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SegmentRowsLayout::rowSizes(c.widths, c.room), c.rows) << c.what;
}

TEST(SegmentRowsLayout, ARowFillsItsWidthTheNarrowerSegmentsGrowingFirst) {
  struct Case {
    std::vector<int> widths;
    int room;
    std::vector<int> filled;
  };
  // Extra room goes first to the narrowest segments. With {50, 50, 200} at 400 there are 100
  // spare, which lift both 50s to 100. With {70, 80, 90} at 241 the single spare point goes to 70,
  // giving 71. With {100, 101} at 203 there are 2 spare: one lifts 100 to 101, and the leftover
  // goes to the first segment, giving 102.
  const Case cases[] = {
      {{50, 50, 200}, 400, {100, 100, 200}},  // the wide one keeps its width
      {{60, 61}, 200, {100, 100}},            // equal when there is room for that
      {{70, 80, 90}, 241, {71, 80, 90}},      // only the narrowest grows
      {{100, 101}, 203, {102, 101}},          // a point left over goes to the first
      {{100, 100}, 150, {100, 100}},          // no room: the widths stay
  };
  for (const Case& c : cases) {
    const std::vector<int> filled = SegmentRowsLayout::filledRow(c.widths, c.room);
    EXPECT_EQ(filled, c.filled) << c.room;
  }
}

TEST(PatientDetailRules, SubtitleCountsFilledValuesEverywhereButTheRecordId) {
  const domain::Subject s = subject(
      "S", {{Text("a"), OV::numeric(1)}, {Text("b"), OV::empty()}, {Text("c"), OV::missing(MissingCode::refused)}},
      {domain::Visit{Timepoint::m6, {{Text("a"), OV::text("x")}, {Text("d"), OV::empty()}}},
       domain::Visit{Timepoint::m12, {{Text("a"), OV::boolean(false)}}}});
  const domain::Study study = formStudy({s});  // its dictionary lists "record_id" as a variable
  // Counting: baseline a=1 and c refused give 2, 6M a="x" gives 1, 12M a=false gives 1, and the
  // two empty values count nothing, for a total of 4. Missing codes and false count as filled. The
  // 8 is the number of the study's timepoints.
  EXPECT_EQ(PatientDetailRules::subtitle(study, s), QStringLiteral("4 observaciones · 8 timepoints"));

  // The reader stores each subject's record id under a "record_id" variable; it is no value
  // the researcher entered. Counts print as they are, 0 and 1 included.
  struct Case {
    domain::ObservationMap basal;
    const char* subtitle;
  };
  const Case cases[] = {
      {{}, "0 observaciones · 8 timepoints"},
      {{{Text("record_id"), OV::text("T")}}, "0 observaciones · 8 timepoints"},
      {{{Text("record_id"), OV::numeric(7)}, {Text("peso"), OV::numeric(70)}}, "1 observaciones · 8 timepoints"},
      {{{Text("peso"), OV::missing(MissingCode::notApplicable)}}, "1 observaciones · 8 timepoints"},
  };
  for (const Case& c : cases) {
    // Each case builds a fresh subject T and a study that holds only T.
    const domain::Subject t = subject("T", c.basal);
    EXPECT_EQ(PatientDetailRules::subtitle(formStudy({t}), t), QString::fromUtf8(c.subtitle)) << c.subtitle;
  }
  // A longitudinal "record_id" is a variable like any other: the reader never fills it.
  auto dictionary = formStudy().dictionary();
  // Entry 0 of formStudy's dictionary is record_id; making it longitudinal only means its stored
  // value counts as an observation.
  dictionary[0].isBasalOnly = false;
  dictionary[0].isLongitudinal = true;
  const domain::Subject u = subject("U", {{Text("record_id"), OV::text("U")}});
  // A study with a single timepoint prints "1 timepoints", because the count is not made singular.
  const domain::Study longitudinal(kernel::Uuid::random(), "E", dictionary, {}, {Timepoint::basal},
                                   domain::SubjectList({u}));
  EXPECT_EQ(PatientDetailRules::subtitle(longitudinal, u), QStringLiteral("1 observaciones · 1 timepoints"));
}

}  // namespace
}  // namespace sarvel::app
