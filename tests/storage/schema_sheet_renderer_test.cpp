/*
 * Tests how a Study becomes the three sheets of a study workbook (dictionary, catalogs and the
 * wide patient sheet) and how those sheets read back. Helpers build variables and studies, and
 * each rendered sheet is parsed back into a CellMap with readCells, so assertions name cells by
 * reference. Patient-sheet tests first call columns(), which gives the header list;
 * renderPatientsSheet's header row must equal that list, and clashing headers or values surface as
 * SheetRenderError. roundTrip writes all three sheets to one file and loads it with
 * WorkbookReader, so the round-trip tests check writer and reader together.
 */
#include "core/storage/schema_sheet_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/storage/sheet_render_error.h"
#include "core/storage/workbook_layout.h"
#include "core/storage/workbook_reader.h"
#include "tests/storage/workbook_files.h"

namespace sarvel::storage {
namespace {

using namespace test_files;
using domain::Catalog;
using domain::FieldType;
using domain::MissingCode;
using domain::ObservationMap;
using domain::Study;
using domain::Subject;
using domain::Timepoint;
using domain::VariableDef;
using domain::Visit;
using kernel::Text;

// Every variable gets the label "Etiqueta de <name>", so label cells are predictable in
// expectations.
VariableDef variable(const char* name, FieldType type, bool longitudinal = false, bool basalOnly = false) {
  VariableDef v;
  v.variableName = name;
  v.fieldLabel = std::string("Etiqueta de ") + name;
  v.fieldType = type;
  v.isLongitudinal = longitudinal;
  v.isBasalOnly = basalOnly;
  return v;
}

// Each call gets a random id and the name "Estudio"; timepoints default to the standard list, so
// longitudinal variables expand over all of them unless a test passes its own list.
Study makeStudy(std::vector<VariableDef> dictionary, std::vector<Subject> subjects = {},
                std::vector<Catalog> catalogs = {}, std::vector<Timepoint> timepoints = Timepoint::standard()) {
  return Study(kernel::Uuid::random(), "Estudio", std::move(dictionary), std::move(catalogs), std::move(timepoints),
               std::move(subjects));
}

// Looks up a standard timepoint by id and throws std::logic_error for an unknown id, so a mistyped
// id fails the test at once.
const Timepoint& tp(const char* id) {
  for (const Timepoint& t : Timepoint::standard()) {
    if (t.id == Text(id)) return t;
  }
  throw std::logic_error("no such timepoint");
}

// Header texts of columns() in order, ready to compare with a plain vector.
std::vector<std::string> headersOf(const std::vector<SchemaSheetRenderer::PatientColumn>& columns) {
  std::vector<std::string> headers;
  for (const auto& c : columns) headers.push_back(c.header.str());
  return headers;
}

// Reads row 1 from A1 rightwards and stops at the first column with no cell, so a gap in the
// header row ends the list early.
std::vector<std::string> headerRow(const CellMap& cells) {
  std::vector<std::string> headers;
  for (int64_t c = 1;; ++c) {
    const auto it = cells.find(OOXMLBuilder::cellReference(c, 1));
    if (it == cells.end()) return headers;
    headers.push_back(it->second.text);
  }
}

TEST(SchemaSheetRendererDictionary, WritesTheNineteenHeadersAndOneRowPerVariable) {
  VariableDef edad = variable("edad", FieldType::numeric, false, true);
  edad.textMin = 18.0;
  edad.textMax = 65.5;
  edad.unit = Text("años");
  edad.branchingLogic = domain::BranchingExpression::make(Text("sexo = 'M'"));
  VariableDef sexo = variable("sexo", FieldType::dropdown, true);
  sexo.choicesCatalog = Text("SEXO");
  sexo.isIdentifier = true;
  // edad is not longitudinal, is basal only and is not an identifier; sexo is the reverse on all
  // three, so the M, N and S cells below carry exactly these three flags.
  const CellMap cells = readCells(SchemaSheetRenderer::renderDictionarySheet(makeStudy({edad, sexo})));

  // The header row must equal the layout's list, element by element and in order.
  std::vector<std::string> expectedHeaders(WorkbookLayout::kDictionaryHeaders.begin(),
                                           WorkbookLayout::kDictionaryHeaders.end());
  EXPECT_EQ(headerRow(cells), expectedHeaders);
  // Bounds are written as text ("18", "65.5"), flags as "Sí" or "No", and unset fields get no
  // cell; columns B–D, L and O–R stay empty for both variables.
  const CellMap expectedRows = {
      {"A2", text("edad")}, {"E2", text("Etiqueta de edad")}, {"F2", text("numeric")}, {"H2", text("18")},
      {"I2", text("65.5")}, {"J2", text("años")}, {"K2", text("sexo = 'M'")}, {"M2", text("No")},
      {"N2", text("Sí")}, {"S2", text("No")},
      {"A3", text("sexo")}, {"E3", text("Etiqueta de sexo")}, {"F3", text("dropdown")}, {"G3", text("SEXO")},
      {"M3", text("Sí")}, {"N3", text("No")}, {"S3", text("Sí")},
  };
  CellMap dataCells;
  for (const auto& [ref, cell] : cells) {
    // Keeps every cell outside row 1: "A2" ends in '2' and is kept, while "A1" ends in '1' with
    // length 2 and is dropped; a reference such as "A11" would be kept, which does no harm with
    // only rows 2 and 3.
    if (ref.back() != '1' || ref.size() > 2) dataCells.emplace(ref, cell);
  }
  EXPECT_EQ(dataCells, expectedRows);
}

TEST(SchemaSheetRendererCatalogs, WritesOneColumnPerCatalog) {
  // With no catalogs the sheet has no rows at all, not even a header row.
  EXPECT_TRUE(rowNumbers(SchemaSheetRenderer::renderCatalogosSheet(makeStudy({}))).empty());

  // A catalog without values still gets its header cell and nothing else.
  const std::string single = SchemaSheetRenderer::renderCatalogosSheet(makeStudy({}, {}, {Catalog{"VACIO", {}}}));
  EXPECT_EQ(rowNumbers(single), (std::vector<int64_t>{1}));
  EXPECT_EQ(readCells(single), (CellMap{{"A1", text("VACIO")}}));

  const Study study = makeStudy({}, {}, {Catalog{"SEXO", {"M", "F"}}, Catalog{"ESCALA", {"1", "2", "", "4", "5"}},
                                         Catalog{"", {"sin nombre"}}});
  const std::string sheet = SchemaSheetRenderer::renderCatalogosSheet(study);
  // Row count is 1 plus the longest catalog: ESCALA's five values give rows 1 to 6, and shorter
  // columns simply stop.
  EXPECT_EQ(rowNumbers(sheet), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
  // Empty strings are kept as empty text cells, both as a catalog name (C1) and as a value (B4),
  // so later values keep their positions.
  EXPECT_EQ(readCells(sheet), (CellMap{{"A1", text("SEXO")}, {"B1", text("ESCALA")}, {"C1", text("")},
                                       {"A2", text("M")},    {"B2", text("1")},      {"C2", text("sin nombre")},
                                       {"A3", text("F")},    {"B3", text("2")},      {"B4", text("")},
                                       {"B5", text("4")},    {"B6", text("5")}}));
}

TEST(SchemaSheetRendererPatients, LaysOutVariableColumnsByTheLongitudinalFlagOnly) {
  const Study standard = makeStudy({variable("edad", FieldType::numeric, false, true),
                                    variable("peso", FieldType::numeric, true, true),
                                    variable("sexo", FieldType::dropdown)});
  // peso is basal only yet still gets one column per standard timepoint, while edad, also basal
  // only but not longitudinal, keeps a single column.
  EXPECT_EQ(headersOf(SchemaSheetRenderer::columns(standard, "record_id")),
            (std::vector<std::string>{"record_id", "edad", "peso_BASAL", "peso_REEV3_4M", "peso_6M", "peso_12M",
                                      "peso_24M", "peso_36M", "peso_48M", "peso_60M", "sexo"}));
  const Timepoint oneMonth{"1M", 1, Text("1 mes")};
  // Headers are <variable>_<timepoint id> over the study's own timepoints, here BASAL and 1M.
  EXPECT_EQ(headersOf(SchemaSheetRenderer::columns(
                makeStudy({variable("peso", FieldType::numeric, true)}, {}, {}, {Timepoint::basal, oneMonth}), "ID")),
            (std::vector<std::string>{"ID", "peso_BASAL", "peso_1M"}));
  // With no timepoints, a longitudinal variable has no column at all.
  EXPECT_EQ(headersOf(SchemaSheetRenderer::columns(makeStudy({variable("peso", FieldType::numeric, true)}, {}, {}, {}),
                                                   "record_id")),
            (std::vector<std::string>{"record_id"}));
  const std::string empty = SchemaSheetRenderer::renderPatientsSheet(makeStudy({}), "record_id");
  // With no variables and no subjects, the sheet still holds the record id header.
  EXPECT_EQ(readCells(empty), (CellMap{{"A1", text("record_id")}}));
}

TEST(SchemaSheetRendererPatients, WritesEachKindOfValueAsItsCell) {
  const Study study = makeStudy(
      {variable("a", FieldType::text), variable("b", FieldType::text), variable("c", FieldType::numeric),
       variable("d", FieldType::checkbox), variable("e", FieldType::numeric), variable("f", FieldType::text)},
      {Subject(domain::RecordID(Text("")),
               ObservationMap{{"a", ObservationValue::empty()},
                              {"b", T("")},
                              {"c", ObservationValue::missing(MissingCode::refused)},
                              {"d", B(false)},
                              {"e", N(-0.0)},
                              {"f", T("línea\r\nsiguiente & <fin>")}},
               {})});
  const CellMap cells = readCells(SchemaSheetRenderer::renderPatientsSheet(study, "record_id"));
  CellMap row2;
  for (const auto& [ref, cell] : cells) {
    // Keeps row 2 only; the sheet has just rows 1 and 2, so the last character identifies the row.
    if (ref.back() == '2') row2.emplace(ref, cell);
  }
  // The absent value of a leaves no B2 cell, while empty text gives an empty text cell (C2). A
  // missing code is written as its number (-77 for refused), false as a boolean and -0.0 as 0. The
  // record id goes to A2 as text even when empty, and text keeps its CR LF and XML specials.
  EXPECT_EQ(row2, (CellMap{{"A2", text("")}, {"C2", text("")}, {"D2", number("-77")}, {"E2", boolean(false)},
                           {"F2", number("0")}, {"G2", text("línea\r\nsiguiente & <fin>")}}));
}

TEST(SchemaSheetRendererPatients, CarriesDeprecatedKeysInExtraColumns) {
  // Four extra keys; dolor6 and fc12 themselves end in a timepoint suffix, which tests how a
  // header maps back to its key.
  const std::string talla = "_deprecated_20240101T101010__talla";
  const std::string peso = "_deprecated_20240101T101010__peso";
  const std::string dolor6 = "_deprecated_20240101T101010__dolor_6M";
  const std::string fc12 = "_deprecated_20240101T101010__fc_12M";
  const Subject s1(domain::RecordID(Text("S1")),
                   ObservationMap{{talla, N(170)}, {fc12, N(80)}, {"edad", N(40)}},
                   {Visit{tp("6M"), ObservationMap{{peso, N(70)}, {dolor6, T("leve")}}}});
  const Subject s2(domain::RecordID(Text("S2")), ObservationMap{{talla, N(160)}},
                   {Visit{tp("6M"), ObservationMap{{peso, N(60)}}}});
  const Study study = makeStudy({variable("edad", FieldType::numeric, false, true)}, {s1, s2});
  // Extra columns follow the variable columns. s1's baseline keys come first, fc12 before talla in
  // code-point order since 'f' < 't', then its 6M visit keys with _6M appended; s2 adds no new
  // key.
  const auto columns = SchemaSheetRenderer::columns(study, "record_id");
  // First-seen subject order; code-point order within one map.
  EXPECT_EQ(headersOf(columns), (std::vector<std::string>{"record_id", "edad", fc12, talla, dolor6 + "_6M",
                                                          peso + "_6M"}));
  // fc12's header ends in _12M, so its column counts as the 12M column of a longitudinal key even
  // though the value comes from the baseline map; talla's column has no timepoint.
  EXPECT_EQ(columns[2].timepoint, tp("12M"));
  EXPECT_TRUE(columns[2].isLongitudinal);
  EXPECT_EQ(columns[3].timepoint, std::nullopt);

  const CellMap cells = readCells(SchemaSheetRenderer::renderPatientsSheet(study, "record_id"));
  EXPECT_EQ(cells.at("C2"), number("80"));  // a baseline key ending in a timepoint suffix keeps its value
  EXPECT_EQ(cells.at("D2"), number("170"));
  EXPECT_EQ(cells.at("E2"), text("leve"));  // only the trailing suffix is removed to find the key
  EXPECT_EQ(cells.at("F2"), number("70"));
  EXPECT_EQ(cells.at("D3"), number("160"));
  EXPECT_EQ(cells.at("F3"), number("60"));
  // s2 has no fc12 value, so C3 has no cell at all rather than an empty one.
  EXPECT_EQ(cells.count("C3"), 0u);
}

TEST(SchemaSheetRendererPatients, AnExtraColumnNeededOnlyByTheLastSubjectIsStillWritten) {
  // Every subject before the last has only values that variable columns carry; the last one
  // needs an extra column, which must still head its column and hold its value, with the
  // earlier rows unchanged.
  const std::vector<Timepoint> basalAnd6M = {Timepoint::basal, tp("6M")};
  struct Case {
    const char* name;
    // Always S2, the second and last subject, which is written in row 3.
    Subject last;
    std::vector<Timepoint> timepoints;
    std::string extraHeader;
    std::optional<GridCell> extraCell;  // none: the value has no cell (a second visit does not count)
  };
  // Builds S2 from a baseline map and optional visits.
  const auto last = [](ObservationMap basal, std::vector<Visit> visits = {}) {
    return Subject(domain::RecordID(Text("S2")), std::move(basal), std::move(visits));
  };
  // Each extra header is one the first subject never needs: a key with no variable, peso at
  // baseline, edad at a visit, peso at a timepoint outside the study's list, and a second 6M visit
  // whose key gets a column but no cell.
  const std::vector<Case> cases = {
      {"key of no variable", last({{"antiguo", N(1)}}), Timepoint::standard(), "antiguo", number("1")},
      {"baseline value of a longitudinal variable", last({{"peso", N(2)}}), Timepoint::standard(), "peso",
       number("2")},
      {"visit value of a baseline variable", last({}, {Visit{tp("6M"), ObservationMap{{"edad", N(3)}}}}),
       Timepoint::standard(), "edad_6M", number("3")},
      {"visit of a timepoint the study does not list", last({}, {Visit{tp("12M"), ObservationMap{{"peso", N(4)}}}}),
       basalAnd6M, "peso_12M", number("4")},
      {"second visit of one timepoint",
       last({}, {Visit{tp("6M"), ObservationMap{{"peso", N(5)}}}, Visit{tp("6M"), ObservationMap{{"nuevo", N(6)}}}}),
       Timepoint::standard(), "nuevo_6M", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // S1 fills only variable columns: edad in B2 and its peso in peso_6M.
    const Subject first(domain::RecordID(Text("S1")), ObservationMap{{"edad", N(40)}},
                        {Visit{tp("6M"), ObservationMap{{"peso", N(70)}}}});
    const Study study = makeStudy({variable("edad", FieldType::numeric), variable("peso", FieldType::numeric, true)},
                                  {first, c.last}, {}, c.timepoints);
    const CellMap cells = readCells(SchemaSheetRenderer::renderPatientsSheet(study, "record_id"));
    const std::vector<std::string> headers = headerRow(cells);
    // The written header row must match columns() exactly, including the late extra header.
    EXPECT_EQ(headers, headersOf(SchemaSheetRenderer::columns(study, "record_id")));
    const auto at = std::find(headers.begin(), headers.end(), c.extraHeader);
    ASSERT_NE(at, headers.end());
    // Headers map to 1-based columns, so index 0 is column 1 (A).
    const auto column = static_cast<int64_t>(at - headers.begin() + 1);
    // Row 3 is S2's row.
    const auto extra = cells.find(OOXMLBuilder::cellReference(column, 3));
    if (c.extraCell) {
      ASSERT_NE(extra, cells.end());
      EXPECT_EQ(extra->second, *c.extraCell);
    } else {
      EXPECT_EQ(extra, cells.end());
    }
    EXPECT_EQ(cells.at("B2"), number("40"));
    const auto peso6M = std::find(headers.begin(), headers.end(), "peso_6M");
    ASSERT_NE(peso6M, headers.end());
    // Same 1-based conversion; S1's visit value must still sit in its peso_6M cell.
    EXPECT_EQ(cells.at(OOXMLBuilder::cellReference(peso6M - headers.begin() + 1, 2)), number("70"));
    // S1's row stays empty in the extra column.
    EXPECT_EQ(cells.count(OOXMLBuilder::cellReference(column, 2)), 0u);
  }
}

TEST(SchemaSheetRendererPatients, RefusesHeadersThatWouldReadBackAsOneColumn) {
  struct Case {
    std::string label;
    std::vector<VariableDef> dictionary;
    std::vector<Subject> subjects;
    std::string header;
  };
  // In each case two headers would read back as one column, and the expected header is the one the
  // error names; since reading trims headers, " edad" collides with "edad".
  const std::vector<Case> cases = {
      {"a variable named like a longitudinal column",
       {variable("peso", FieldType::numeric, true), variable("peso_6M", FieldType::numeric)}, {}, "peso_6M"},
      {"a longitudinal record_id variable's baseline value",
       {variable("record_id", FieldType::numeric, true)},
       {Subject(domain::RecordID(Text("S1")), ObservationMap{{"record_id", N(1)}}, {})}, "record_id"},
      {"a variable listed twice", {variable("edad", FieldType::numeric), variable("edad", FieldType::numeric)}, {},
       "edad"},
      {"names equal once trimmed", {variable("edad", FieldType::numeric), variable(" edad", FieldType::numeric)}, {},
       " edad"},
      {"a visit value whose column would be a variable's",
       {variable("x", FieldType::numeric), variable("x_6M", FieldType::numeric)},
       {Subject(domain::RecordID(Text("S1")), {}, {Visit{tp("6M"), ObservationMap{{"x", N(1)}}}})}, "x_6M"},
  };
  for (const Case& c : cases) {
    const Study study = makeStudy(c.dictionary, c.subjects);
    // Reaching ADD_FAILURE means nothing was thrown; an exception of any other type escapes the
    // catch and fails the test.
    try {
      SchemaSheetRenderer::renderPatientsSheet(study, "record_id");
      ADD_FAILURE() << c.label << ": rendered";
    } catch (const SheetRenderError& e) {
      EXPECT_EQ(e.kind(), SheetRenderError::Kind::duplicateHeader) << c.label;
      EXPECT_EQ(e.header(), c.header) << c.label;
      // The message quotes the clashing header in single quotes.
      EXPECT_NE(std::string(e.what()).find("'" + c.header + "'"), std::string::npos) << e.what();
    }
  }
}

TEST(SchemaSheetRendererPatients, AVariableNamedLikeTheRecordIdHeaderIsTheRecordIdColumn) {
  // A variable named like the record id header adds no second column; it is the first column.
  const Study none = makeStudy({variable("record_id", FieldType::numeric), variable("edad", FieldType::numeric)});
  EXPECT_EQ(headersOf(SchemaSheetRenderer::columns(none, "record_id")),
            (std::vector<std::string>{"record_id", "edad"}));
  struct Case {
    const char* label;
    ObservationValue value;
    bool renders;
  };
  // Record id "7" of a numeric variable reads back as the number 7.
  const Case cases[] = {{"the number the record id reads as", N(7), true},
                        {"no value", Absent(), true},
                        {"another number", N(8), false},
                        {"the record id as text", T("7"), false}};
  for (const Case& c : cases) {
    const Subject subject(domain::RecordID(Text("7")), ObservationMap{{"record_id", c.value}, {"edad", N(40)}}, {});
    const Study study = makeStudy({variable("record_id", FieldType::numeric), variable("edad", FieldType::numeric)},
                                  {subject});
    // Rendering succeeds only if the variable's value equals what the record id cell reads as,
    // here the number 7, or if there is no value; 8, or "7" stored as text for a numeric variable,
    // conflicts.
    try {
      const CellMap cells = readCells(SchemaSheetRenderer::renderPatientsSheet(study, "record_id"));
      EXPECT_TRUE(c.renders) << c.label;
      EXPECT_EQ(headerRow(cells), (std::vector<std::string>{"record_id", "edad"})) << c.label;
      // A2 is written from the record id as text even though the variable is numeric.
      EXPECT_EQ(cells.at("A2"), text("7")) << c.label;
      EXPECT_EQ(cells.at("B2"), number("40")) << c.label;
    } catch (const SheetRenderError& e) {
      EXPECT_FALSE(c.renders) << c.label;
      EXPECT_EQ(e.kind(), SheetRenderError::Kind::conflictingValues) << c.label;
      EXPECT_EQ(e.header(), "record_id") << c.label;
    }
  }
}

TEST(SchemaSheetRendererPatients, RefusesASubjectWithTwoValuesForOneColumn) {
  // The baseline key nota_6M and the 6M visit value of nota both need the header nota_6M.
  const Subject both(domain::RecordID(Text("S1")), ObservationMap{{"nota_6M", T("basal")}},
                     {Visit{tp("6M"), ObservationMap{{"nota", T("visita")}}}});
  try {
    SchemaSheetRenderer::renderPatientsSheet(makeStudy({}, {both}), "record_id");
    FAIL() << "rendered";
  } catch (const SheetRenderError& e) {
    // One subject with two values for one column is refused as conflictingValues, naming the
    // shared header.
    EXPECT_EQ(e.kind(), SheetRenderError::Kind::conflictingValues);
    EXPECT_EQ(e.header(), "nota_6M");
  }
  // Either one alone shares the column without trouble.
  const Subject basal(domain::RecordID(Text("S1")), ObservationMap{{"nota_6M", T("basal")}}, {});
  const Subject visit(domain::RecordID(Text("S2")), {}, {Visit{tp("6M"), ObservationMap{{"nota", T("visita")}}}});
  // In different rows the two share one column: B2 comes from the baseline key and B3 from the
  // visit.
  const CellMap cells = readCells(SchemaSheetRenderer::renderPatientsSheet(makeStudy({}, {basal, visit}), "record_id"));
  EXPECT_EQ(headerRow(cells), (std::vector<std::string>{"record_id", "nota_6M"}));
  EXPECT_EQ(cells.at("B2"), text("basal"));
  EXPECT_EQ(cells.at("B3"), text("visita"));
}

// A study written as the three sheets and read back.
Study roundTrip(const Study& study) {
  kernel::ScratchDirectory dir;
  const auto file = dir.file("vuelta.xlsx");
  // All three sheets go into one workbook under the names DICCIONARIO, CATALOGOS and
  // PACIENTES_WIDE, and loadStudySync then reads the file back.
  writeWorkbookXML(file, {{"DICCIONARIO", SchemaSheetRenderer::renderDictionarySheet(study)},
                          {"CATALOGOS", SchemaSheetRenderer::renderCatalogosSheet(study)},
                          {"PACIENTES_WIDE", SchemaSheetRenderer::renderPatientsSheet(study, "record_id")}});
  return WorkbookReader::loadStudySync(file);
}

TEST(SchemaSheetRendererRoundTrip, AStudyReadsBackAsItWasWritten) {
  VariableDef edad = variable("edad", FieldType::numeric, false, true);
  edad.domain = "Demografía";
  edad.formRedcap = Text("basal");
  edad.eventRedcap = Text("visita_1");
  edad.textMin = 18.0;
  edad.textMax = 65.5;
  // Leading and trailing blanks around the unit survive the round trip, unlike a unit made only of
  // blanks (see the last test).
  edad.unit = Text(" años ");
  edad.fieldNote = Text("nota\r\ncon salto");
  edad.source = Text("historia");
  edad.addedInVersion = Text("0.9");
  edad.spssLabel = Text("EDAD");
  edad.isIdentifier = true;
  VariableDef peso = variable("peso", FieldType::numeric, true);
  peso.branchingLogic = domain::BranchingExpression::make(Text("edad >= 18 & sexo = 'M'"));
  VariableDef imc = variable("imc", FieldType::calc, true);
  imc.calcFormula = domain::CalcFormula::make(Text("peso / 2"));
  imc.textMin = -0.5;
  VariableDef sexo = variable("sexo", FieldType::radio);
  sexo.choicesCatalog = Text("SEXO");
  VariableDef fumador = variable("fumador", FieldType::checkbox, true);
  VariableDef fecha = variable("fecha", FieldType::date);
  VariableDef nota = variable("nota", FieldType::text);
  // The label mixes an escaped non-ASCII character, XML specials, both kinds of quote and a tab,
  // so escaping is exercised in both directions.
  nota.fieldLabel = Text("\u0600<Nota> & 'comillas' \"dobles\"\tfin");
  VariableDef lista = variable("lista", FieldType::dropdown);
  const std::vector<VariableDef> dictionary = {edad, peso, imc, sexo, fumador, fecha, nota, lista};
  const std::vector<Catalog> catalogs = {Catalog{"SEXO", {"M", "F", "No aplica"}}, Catalog{"VACIO", {}},
                                         Catalog{"ÑANDÚ", {"sí", "ñ"}}};

  const std::string deprecated = "_deprecated_20240101T101010__talla";
  // Values at the edges of writing: CR, LF and CRLF in text, -0.0, 1e-7 and 1e20, a missing code
  // at a visit, a deprecated key both at baseline and in a visit, a free column name, and record
  // id S-001 shared by two subjects.
  const std::vector<Subject> subjects = {
      Subject(domain::RecordID(Text("S-001")),
              ObservationMap{{"edad", N(45)}, {"sexo", T("M")}, {"fecha", T("2024-03-05")},
                             {"nota", T("línea 1\r\nlínea 2\rfin\n& <b>")}, {"lista", T("con blancos dentro")},
                             {deprecated, N(172.5)}, {"columna_libre", T("  texto libre ")}},
              {Visit{Timepoint::basal, ObservationMap{{"peso", N(70.25)}, {"fumador", B(true)}, {"imc", N(-0.0)}}},
               Visit{tp("6M"),
                     ObservationMap{{"peso", ObservationValue::missing(MissingCode::lostToFollowUp)},
                                    {"fumador", B(false)},
                                    {deprecated, B(true)}}},
               Visit{tp("60M"), ObservationMap{{"peso", N(1e-7)}, {"imc", N(1e20)}}}}),
      Subject(domain::RecordID(Text("S-002")), ObservationMap{{"edad", ObservationValue::missing(MissingCode::refused)}},
              {}),
      Subject(domain::RecordID(Text("S-001")), ObservationMap{{"sexo", T("F")}}, {}),
  };
  const Study study = makeStudy(dictionary, subjects, catalogs);
  const Study back = roundTrip(study);

  EXPECT_EQ(back.dictionary(), study.dictionary());
  EXPECT_EQ(back.catalogs(), study.catalogs());
  // Compared against the standard list, which is also what makeStudy used for this study.
  EXPECT_EQ(back.timepoints(), Timepoint::standard());
  ASSERT_EQ(back.subjects().size(), study.subjects().size());
  // Subjects are compared by position, so both their order and the repeated S-001 must come back
  // as separate rows.
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    EXPECT_EQ(back.subjects()[i], study.subjects()[i]) << "subject " << i;
  }
}

TEST(SchemaSheetRendererRoundTrip, ValuesWithoutAColumnOfTheirOwnAreKept) {
  // A baseline value of a longitudinal variable and a visit value of a variable that is not
  // longitudinal (for example after the flag changed) have no variable column; extra columns
  // carry them back to the same place.
  const Subject s(domain::RecordID(Text("S1")), ObservationMap{{"peso", N(71)}, {"edad", N(40)}},
                  {Visit{tp("6M"), ObservationMap{{"peso", N(72)}, {"edad", N(41)}}},
                   Visit{tp("12M"), ObservationMap{{"edad", T("cuarenta y dos")}}}});
  const Study study =
      makeStudy({variable("peso", FieldType::numeric, true), variable("edad", FieldType::text, false, true)}, {s});
  const auto headers = headersOf(SchemaSheetRenderer::columns(study, "record_id"));
  // The first ten headers are record_id, peso over the eight standard timepoints, and edad (1 + 8
  // + 1 = 10); the three after them are the extra columns.
  EXPECT_EQ(std::vector<std::string>(headers.begin() + 10, headers.end()),
            (std::vector<std::string>{"peso", "edad_6M", "edad_12M"}));
  const Study back = roundTrip(study);
  ASSERT_EQ(back.subjects().size(), 1u);
  // The text variable's visit value 41 comes back as its text (a number stored for a text
  // variable reads as its digits), everything else as it was.
  const Subject expected(domain::RecordID(Text("S1")), ObservationMap{{"peso", N(71)}, {"edad", T("40")}},
                         {Visit{tp("6M"), ObservationMap{{"peso", N(72)}, {"edad", T("41")}}},
                          Visit{tp("12M"), ObservationMap{{"edad", T("cuarenta y dos")}}}});
  // edad's baseline 40 also comes back as the text "40", for the same reason as the visit value.
  EXPECT_EQ(back.subjects()[0], expected);
}

TEST(SchemaSheetRendererRoundTrip, ListedExceptionsChangeOnlyAsDocumented) {
  VariableDef unit = variable("x", FieldType::numeric);
  // A unit made only of blanks reads back as no unit.
  unit.unit = Text("   ");
  const Study study = makeStudy(
      {unit, variable("t", FieldType::text), variable("c", FieldType::checkbox)},
      {Subject(domain::RecordID(Text("S1")),
               ObservationMap{{"x", T("12,5")}, {"t", N(3.5)}, {"c", T("sí")}}, {}),
       Subject(domain::RecordID(Text("S2")), ObservationMap{{"x", T("")}, {"t", B(true)}}, {})},
      {Catalog{"C", {"a", "  ", "b"}}});
  // Each assertion below checks one documented change. Blank-only catalog values are dropped, and
  // "12,5" for a numeric variable reads as 12.5 with a decimal comma. 3.5 in a text variable reads
  // as text, and "sí" in a checkbox reads as true. Empty text in a numeric variable becomes no
  // value, and true in a text variable becomes "1".
  const Study back = roundTrip(study);
  EXPECT_EQ(back.dictionary()[0].unit, std::nullopt);
  EXPECT_EQ(back.catalogs()[0].values, (std::vector<Text>{"a", "b"}));
  const Subject& s1 = back.subjects()[0];
  EXPECT_EQ(*s1.observation("x", std::nullopt), N(12.5));
  EXPECT_EQ(*s1.observation("t", std::nullopt), T("3.5"));
  EXPECT_EQ(*s1.observation("c", std::nullopt), B(true));
  const Subject& s2 = back.subjects()[1];
  // nullptr here means the empty text left no observation at all.
  EXPECT_EQ(s2.observation("x", std::nullopt), nullptr);
  EXPECT_EQ(*s2.observation("t", std::nullopt), T("1"));
}

}  // namespace
}  // namespace sarvel::storage
