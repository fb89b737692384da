// A workbook written by another program, saved by us, must open in that program's reader
// and in a spreadsheet program without repair, with its own sheets, formulas and styles.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/storage/workbook_reader.h"
#include "core/kernel/number_text.h"
#include "core/storage/xlsx_writer.h"
#include "tests/storage/date_fixture_cases.h"
#include "tests/storage/save_test_support.h"

namespace sarvel::storage {
namespace {

using namespace testing;
using domain::Catalog;
using domain::FieldType;
using domain::ObservationMap;
using domain::ObservationValue;
using domain::RecordID;
using domain::Study;
using domain::Subject;
using domain::Timepoint;
using domain::VariableDef;
using domain::Visit;
using kernel::Text;
using nlohmann::json;

const fs::path kForeign = fs::path(SARVEL_FIXTURES_DIR) / "save" / "foreign_openpyxl.xlsx";

// The fixture's study after an edit: P002 gets a weight at 6M and P003 is refused a sex.
Study editedStudy() {
  auto var = [](const char* name, FieldType type, bool longitudinal, std::optional<Text> catalog = std::nullopt) {
    VariableDef v;
    v.variableName = name;
    v.fieldLabel = name;
    v.fieldType = type;
    v.isLongitudinal = longitudinal;
    v.isBasalOnly = !longitudinal;
    v.choicesCatalog = std::move(catalog);
    return v;
  };
  const Timepoint& basal = Timepoint::standard()[0];
  const Timepoint& m6 = Timepoint::standard()[2];
  std::vector<Subject> subjects{
      Subject(RecordID(Text("P001")),
              ObservationMap{{"edad", ObservationValue::numeric(54)}, {"sexo", ObservationValue::text("Hombre")}},
              {Visit{basal, {{"peso", ObservationValue::numeric(80.5)}}}, Visit{m6, {{"peso", ObservationValue::numeric(78)}}}}),
      Subject(RecordID(Text("P002")),
              ObservationMap{{"edad", ObservationValue::numeric(61)}, {"sexo", ObservationValue::text("Mujer")}},
              {Visit{basal, {{"peso", ObservationValue::numeric(66)}}}, Visit{m6, {{"peso", ObservationValue::numeric(64.5)}}}}),
      Subject(RecordID(Text("P003")),
              ObservationMap{{"edad", ObservationValue::missing(domain::MissingCode::notApplicable)},
                             {"sexo", ObservationValue::missing(domain::MissingCode::refused)}},
              {Visit{basal, {{"peso", ObservationValue::numeric(90)}}}}),
  };
  return Study(kernel::Uuid::random(), "foreign_openpyxl",
               {var("edad", FieldType::numeric, false), var("peso", FieldType::numeric, true),
                var("sexo", FieldType::radio, false, Text("SEXO"))},
               {Catalog{"SEXO", {"Hombre", "Mujer"}}}, Timepoint::standard(), std::move(subjects));
}

class SaveInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workbook_ = scratch_.file("estudio.xlsx");
    fs::copy_file(kForeign, workbook_);
    XLSXWriter::writeInPlace(editedStudy(), workbook_, clock_);
  }
  kernel::ScratchDirectory scratch_{"sarvel-interop-test"};
  kernel::ManualClock clock_{fixedTime()};
  fs::path workbook_;
};

TEST_F(SaveInteropTest, OpensInOpenpyxlWithItsOwnSheetsIntact) {
  if (!openpyxlAvailable()) GTEST_SKIP() << "openpyxl is not installed (python3-openpyxl)";
  json book = openpyxlCells(workbook_);
  ASSERT_FALSE(book.contains("error")) << book["error"];
  EXPECT_EQ(book["sheets"], json({"Calculos", "DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"}));
  EXPECT_EQ(book["cells"]["Calculos"], json({{"A1", "Media de peso"},
                                             {"B1", "=AVERAGE(PACIENTES_WIDE!C2:C4)"},
                                             {"A2", "Total"},
                                             {"B2", "=SUM(PACIENTES_WIDE!C2:C4)"}}));
  json& patients = book["cells"]["PACIENTES_WIDE"];
  EXPECT_EQ(patients["A1"], "record_id");
  EXPECT_EQ(patients["C1"], "peso_BASAL");
  EXPECT_EQ(patients["E1"], "peso_6M");
  EXPECT_EQ(patients["E3"], 64.5);
  EXPECT_EQ(patients["B4"], -99);
  EXPECT_EQ(patients["K4"], -77);
  EXPECT_EQ(book["cells"]["CATALOGOS"], json({{"A1", "SEXO"}, {"A2", "Hombre"}, {"A3", "Mujer"}}));
}

bool spreadsheetProgramAvailable() { return run("command -v soffice >/dev/null 2>&1").second == 0; }

// Converts every sheet of `workbook` to its own UTF-8 CSV file in `scratch`/csv with a
// spreadsheet program's headless mode, on a private profile so that runs never share state;
// returns the folder, or nothing (with the program's output in `log`) when it failed.
std::optional<fs::path> convertToCSV(const fs::path& workbook, const fs::path& scratch, std::string& log) {
  const fs::path out = scratch / "csv";
  fs::create_directory(out);
  const std::string command = "cd '" + out.string() + "' && HOME='" + scratch.string() +
                              "' timeout 180 soffice -env:UserInstallation=file://" + scratch.string() +
                              "/profile --headless --norestore --convert-to "
                              "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' "
                              "--outdir '" + out.string() + "' '" + workbook.string() + "' 2>&1";
  int status = 0;
  std::tie(log, status) = run(command);
  if (status != 0) return std::nullopt;
  return out;
}

TEST_F(SaveInteropTest, ConvertsWithASpreadsheetProgramsHeadlessMode) {
  if (!spreadsheetProgramAvailable()) {
    GTEST_SKIP() << "no spreadsheet program: install libreoffice-calc-nogui (scripts/deps) to run this check";
  }
  std::string log;
  const std::optional<fs::path> converted = convertToCSV(workbook_, scratch_.path(), log);
  ASSERT_TRUE(converted) << log;
  const fs::path& out = *converted;
  const fs::path patients = out / "estudio-PACIENTES_WIDE.csv";
  const fs::path formulas = out / "estudio-Calculos.csv";
  ASSERT_TRUE(fs::exists(patients)) << log;
  ASSERT_TRUE(fs::exists(formulas)) << log;
  const std::string csv = kernel::readFile(patients);
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "record_id,edad,peso_BASAL,peso_REEV3_4M,peso_6M,peso_12M,peso_24M,peso_36M,peso_48M,peso_60M,sexo");
  EXPECT_NE(csv.find("P002,61,66,,64.5,,,,,,Mujer"), std::string::npos) << csv;
  EXPECT_NE(csv.find("P003,-99,90,,,,,,,,-77"), std::string::npos) << csv;
  const std::string calc = kernel::readFile(formulas);
  EXPECT_EQ(calc.rfind("Media de peso,", 0), 0u) << calc;
  EXPECT_NE(calc.find("Total,236.5"), std::string::npos) << calc;
}

// Characters that XML cannot hold, in every kind of text the managed sheets carry: a
// variable's name (a patients header), label and unit, a catalog's name and answers, a record
// id, values and an extra column's header.
Study studyWithUnholdableCharacters() {
  VariableDef nota;
  nota.variableName = "nota\x01libre";
  nota.fieldLabel = Text(std::string("Nota\0 libre", 11));
  nota.fieldType = FieldType::text;
  nota.isBasalOnly = true;
  nota.unit = Text("mg\x1f");
  nota.fieldNote = Text("\uFFFE\uFFFF");
  VariableDef nivel;
  nivel.variableName = "nivel";
  nivel.fieldLabel = "Nivel";
  nivel.fieldType = FieldType::radio;
  nivel.isBasalOnly = true;
  nivel.choicesCatalog = Text("ESCALA\x0b" "1");
  std::vector<Subject> subjects{
      Subject(RecordID(Text("P\x01")),
              ObservationMap{{"nota\x01libre", ObservationValue::text(std::string("a\0b\x0b" "c\x1f", 6))},
                             {"nivel", ObservationValue::text("_xABCD\x01")},
                             {"extra\x02", ObservationValue::text("x\uFFFEy")}},
              {}),
      Subject(RecordID(Text("P2")), ObservationMap{{"nivel", ObservationValue::text("bajo\x01")}}, {}),
  };
  return Study(kernel::Uuid::random(), "estudio", {nota, nivel},
               {Catalog{"ESCALA\x0b" "1", {"bajo\x01", "_xABCD\x01", "alto"}}}, Timepoint::standard(),
               std::move(subjects));
}

TEST(SaveInterop, TextsKeepTheCharactersXMLCannotHold) {
  kernel::ScratchDirectory scratch{"sarvel-interop-test"};
  kernel::ManualClock clock{fixedTime()};
  const fs::path workbook = scratch.file("estudio.xlsx");
  fs::copy_file(kForeign, workbook);
  const Study study = studyWithUnholdableCharacters();
  XLSXWriter::writeInPlace(study, workbook, clock);

  const WorkbookReader::Read read = WorkbookReader::readSync(workbook);
  EXPECT_TRUE(read.unreadData.empty());
  EXPECT_EQ(read.study.dictionary(), study.dictionary());
  EXPECT_EQ(read.study.catalogs(), study.catalogs());
  EXPECT_EQ(read.study.subjects(), study.subjects());

  // openpyxl cannot hold these characters itself: it opens the workbook and shows each such
  // text either decoded or with its escapes as written, never with characters missing.
  if (openpyxlAvailable()) {
    const json book = openpyxlCells(workbook);
    ASSERT_FALSE(book.contains("error")) << book["error"];
    const json& patients = book["cells"]["PACIENTES_WIDE"];
    EXPECT_EQ(patients["A1"], "record_id");
    EXPECT_TRUE(patients["A2"] == "P\x01" || patients["A2"] == "P_x0001_") << patients["A2"];
    EXPECT_TRUE(patients["C2"] == "_xABCD\x01" || patients["C2"] == "_x005F_xABCD_x0001_") << patients["C2"];
  }

  if (!spreadsheetProgramAvailable()) {
    GTEST_SKIP() << "no spreadsheet program: install libreoffice-calc-nogui (scripts/deps) to run this check";
  }
  std::string log;
  const std::optional<fs::path> converted = convertToCSV(workbook, scratch.path(), log);
  ASSERT_TRUE(converted) << log;
  const std::string dictionary = kernel::readFile(*converted / "estudio-DICCIONARIO.csv");
  const std::string catalogs = kernel::readFile(*converted / "estudio-CATALOGOS.csv");
  const std::string patients = kernel::readFile(*converted / "estudio-PACIENTES_WIDE.csv");
  for (const std::string& text : {std::string("nota\x01libre"), std::string("Nota\0 libre", 11),
                                  std::string("mg\x1f"), std::string("\uFFFE\uFFFF")}) {
    EXPECT_NE(dictionary.find(text), std::string::npos) << text << " in " << dictionary;
  }
  EXPECT_EQ(catalogs, "ESCALA\x0b" "1\nbajo\x01\n_xABCD\x01\nalto\n");
  EXPECT_EQ(patients.substr(0, patients.find('\n')), "record_id,nota\x01libre,nivel,extra\x02");
  for (const std::string& text : {std::string("P\x01,"), std::string("a\0b\x0b" "c\x1f", 6),
                                  std::string("_xABCD\x01"), std::string("x\uFFFEy"), std::string("bajo\x01")}) {
    EXPECT_NE(patients.find(text), std::string::npos) << text << " in " << patients;
  }
}

// The fields of each line of a CSV file that holds no quoted field.
std::vector<std::vector<std::string>> csvFields(const std::string& csv) {
  std::vector<std::vector<std::string>> lines;
  for (std::size_t start = 0; start < csv.size();) {
    const std::size_t end = std::min(csv.find('\n', start), csv.size());
    std::vector<std::string> fields;
    for (std::size_t from = start;;) {
      const std::size_t comma = std::min(csv.find(',', from), end);
      fields.push_back(csv.substr(from, comma - from));
      if (comma == end) break;
      from = comma + 1;
    }
    lines.push_back(std::move(fields));
    start = end + 1;
  }
  return lines;
}

// The text a value is shown as by a program that reads the cell a save writes for it.
std::string shownText(const ObservationValue& value) {
  return value.asText() != nullptr ? value.asText()->str() : kernel::formatNumber(*value.asNumeric());
}

// A date variable's cells as openpyxl wrote them, in both date systems (dateFixtureCases), with
// the same cells under a numeric variable, an extra column, a text variable and a checkbox
// variable. After a save of another subject's value each still means what it meant, to the
// reader, to openpyxl and to a spreadsheet program: a date, a time or a duration is its text in
// every column, any other number that number (its digits in a text or checkbox column).
TEST(SaveInterop, NumbersShownAsDatesKeepTheirMeaningInEveryColumnThroughASaveOfAnotherSubject) {
  const std::vector<DateFixtureCase>& cases = dateFixtureCases();
  const bool withOpenpyxl = openpyxlAvailable();
  const bool withSpreadsheetProgram = spreadsheetProgramAvailable();
  // Column after the save (the variables in dictionary order, then the extra column), header,
  // and whether the column reads a kept number as its digits.
  const std::vector<std::tuple<std::string, std::string, bool>> columns = {
      {"B", "fecha", false}, {"C", "peso", false}, {"D", "nota", true}, {"E", "hecho", true}, {"F", "otra", false}};
  for (const int system : {1900, 1904}) {
    SCOPED_TRACE(system);
    kernel::ScratchDirectory scratch{"sarvel-interop-test"};
    kernel::ManualClock clock{fixedTime()};
    const fs::path workbook = scratch.file("fechas.xlsx");
    fs::copy_file(fs::path(SARVEL_FIXTURES_DIR) / ("dates_" + std::to_string(system) + ".xlsx"), workbook);
    const Study loaded = WorkbookReader::loadStudySync(workbook);
    ASSERT_EQ(loaded.subjects().size(), cases.size());
    std::vector<Subject> subjects(loaded.subjects().begin(), loaded.subjects().end());
    ObservationMap values = subjects[0].basalObservations();
    values.insert_or_assign(Text("peso"), ObservationValue::numeric(71));
    subjects[0] = Subject(subjects[0].id(), std::move(values), subjects[0].visits());
    XLSXWriter::writeInPlace(loaded.withSubjects(std::move(subjects)), workbook, clock);

    const Study saved = WorkbookReader::loadStudySync(workbook);
    ASSERT_EQ(saved.subjects().size(), cases.size());
    // What a column reads case i as (its digits where `digits`); P1's "peso" is the edit.
    const auto expected = [&](std::size_t i, bool digits) {
      const ObservationValue& value = system == 1900 ? cases[i].in1900 : cases[i].in1904;
      if (digits && value.asNumeric() != nullptr) return ObservationValue::text(Text(shownText(value)));
      return value;
    };
    EXPECT_EQ(*saved.subjects()[0].observation(Text("peso"), std::nullopt), ObservationValue::numeric(71));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      for (const auto& [letter, header, digits] : columns) {
        if (i == 0 && header == "peso") continue;
        const ObservationValue* value = saved.subjects()[i].observation(Text(header), std::nullopt);
        ASSERT_NE(value, nullptr) << cases[i].stored << " in " << header;
        EXPECT_EQ(*value, expected(i, digits)) << cases[i].stored << " in " << header;
      }
    }

    if (withOpenpyxl) {
      const json book = openpyxlCells(workbook);
      ASSERT_FALSE(book.contains("error")) << book["error"];
      const json& patients = book["cells"]["PACIENTES_WIDE"];
      for (const auto& [letter, header, digits] : columns) {
        ASSERT_EQ(patients[letter + "1"], header);
        for (std::size_t i = 0; i < cases.size(); ++i) {
          if (i == 0 && header == "peso") continue;
          const json& shown = patients[letter + std::to_string(i + 2)];
          const ObservationValue value = expected(i, digits);
          if (value.asText() != nullptr) {
            EXPECT_EQ(shown, value.asText()->str()) << cases[i].stored << " in " << header;
          } else {
            EXPECT_EQ(shown, *value.asNumeric()) << cases[i].stored << " in " << header;
          }
        }
      }
    }

    if (!withSpreadsheetProgram) continue;
    std::string log;
    const std::optional<fs::path> converted = convertToCSV(workbook, scratch.path(), log);
    ASSERT_TRUE(converted) << log;
    const std::vector<std::vector<std::string>> lines =
        csvFields(kernel::readFile(*converted / "fechas-PACIENTES_WIDE.csv"));
    ASSERT_EQ(lines.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      ASSERT_EQ(lines[i + 1].size(), columns.size() + 1) << cases[i].stored;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto& [letter, header, digits] = columns[c];
        if (i == 0 && header == "peso") continue;
        EXPECT_EQ(lines[i + 1][c + 1], shownText(expected(i, digits))) << cases[i].stored << " in " << header;
      }
    }
  }
  if (!withOpenpyxl) GTEST_SKIP() << "openpyxl is not installed (python3-openpyxl)";
  if (!withSpreadsheetProgram) {
    GTEST_SKIP() << "no spreadsheet program: install libreoffice-calc-nogui (scripts/deps) to run this check";
  }
}

// A text variable's dates and times in a workbook that LibreOffice wrote (libreOfficeTextCases)
// keep their text through a save of another subject's value: the reader, openpyxl and
// LibreOffice read that text after the save, where before they read a number.
TEST(SaveInterop, ATextVariablesDatesFromLibreOfficeKeepTheirTextThroughASaveOfAnotherSubject) {
  const std::vector<TextFixtureCase>& cases = libreOfficeTextCases();
  kernel::ScratchDirectory scratch{"sarvel-interop-test"};
  kernel::ManualClock clock{fixedTime()};
  const fs::path workbook = scratch.file("fechas.xlsx");
  fs::copy_file(fs::path(SARVEL_FIXTURES_DIR) / "dates_libreoffice.xlsx", workbook);
  const Study loaded = WorkbookReader::loadStudySync(workbook);
  ASSERT_EQ(loaded.subjects().size(), cases.size());
  std::vector<Subject> subjects(loaded.subjects().begin(), loaded.subjects().end());
  const std::size_t last = cases.size() - 1;
  ObservationMap values = subjects[last].basalObservations();
  values.insert_or_assign(Text("peso"), ObservationValue::numeric(99.5));
  subjects[last] = Subject(subjects[last].id(), std::move(values), subjects[last].visits());
  XLSXWriter::writeInPlace(loaded.withSubjects(std::move(subjects)), workbook, clock);

  const Study saved = WorkbookReader::loadStudySync(workbook);
  ASSERT_EQ(saved.subjects().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ObservationValue* nota = saved.subjects()[i].observation(Text("nota"), std::nullopt);
    ASSERT_NE(nota, nullptr) << cases[i].stored;
    EXPECT_EQ(*nota, ObservationValue::text(cases[i].reads)) << cases[i].stored;
  }
  if (openpyxlAvailable()) {
    const json book = openpyxlCells(workbook);
    ASSERT_FALSE(book.contains("error")) << book["error"];
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(book["cells"]["PACIENTES_WIDE"]["B" + std::to_string(i + 2)], cases[i].reads) << cases[i].stored;
    }
  }
  if (!spreadsheetProgramAvailable()) {
    GTEST_SKIP() << "no spreadsheet program: install libreoffice-calc-nogui (scripts/deps) to run this check";
  }
  std::string log;
  const std::optional<fs::path> converted = convertToCSV(workbook, scratch.path(), log);
  ASSERT_TRUE(converted) << log;
  const std::vector<std::vector<std::string>> lines = csvFields(kernel::readFile(*converted / "fechas-PACIENTES_WIDE.csv"));
  ASSERT_EQ(lines.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_GE(lines[i + 1].size(), 2u) << cases[i].stored;
    EXPECT_EQ(lines[i + 1][1], cases[i].reads) << cases[i].stored;
  }
  if (!openpyxlAvailable()) GTEST_SKIP() << "openpyxl is not installed (python3-openpyxl)";
}

// A workbook LibreOffice saved, holding on its patients sheet what researchers put there (a
// formula, a table, a note, a hyperlink, data validation, conditional formatting, frozen panes,
// a chart) and a calculation chain as Excel writes it, after a save of another subject: openpyxl
// reads it without a warning and LibreOffice converts it, each with the values the study holds,
// nothing of the patients sheet's old layout, and the other sheet as it was.
TEST(SaveInterop, AWorkbookWithWhatResearchersPutOnTheSheetOpensCleanAfterASave) {
  kernel::ScratchDirectory scratch{"sarvel-interop-test"};
  kernel::ManualClock clock{fixedTime()};
  const fs::path workbook = scratch.file("rasgos.xlsx");
  fs::copy_file(fs::path(SARVEL_FIXTURES_DIR) / "save" / "features_libreoffice.xlsx", workbook);
  const Study loaded = WorkbookReader::loadStudySync(workbook);
  std::vector<Subject> subjects(loaded.subjects().begin(), loaded.subjects().end());
  ObservationMap values = subjects[1].basalObservations();
  values.insert_or_assign(Text("peso"), ObservationValue::numeric(67));
  subjects[1] = Subject(subjects[1].id(), std::move(values), subjects[1].visits());
  XLSXWriter::writeInPlace(loaded.withSubjects(std::move(subjects)), workbook, clock);

  if (openpyxlAvailable()) {
    const std::string script =
        "import json,sys,warnings,openpyxl\n"
        "warnings.simplefilter('error')\n"
        "wb=openpyxl.load_workbook(sys.argv[1])\n"
        "ws=wb['PACIENTES_WIDE']\n"
        "print(json.dumps({'rows':[list(r) for r in ws.iter_rows(values_only=True)],"
        "'notes':[c.coordinate for r in ws.iter_rows() for c in r if c.comment],"
        "'links':[c.coordinate for r in ws.iter_rows() for c in r if c.hyperlink],"
        "'tables':list(ws.tables),'validations':len(ws.data_validations.dataValidation),"
        "'formats':len(list(ws.conditional_formatting)),'frozen':ws.freeze_panes,'charts':len(ws._charts),"
        "'other':[list(r) for r in wb['RESUMEN'].iter_rows(values_only=True)],"
        "'fullCalcOnLoad':wb.calculation.fullCalcOnLoad}))\n";
    const fs::path file = scratch.file("read.py");
    kernel::writeFileAtomically(file, script);
    const auto [out, status] = run(std::string(kPython) + " " + file.string() + " '" + workbook.string() + "' 2>&1");
    ASSERT_EQ(status, 0) << out;
    const json seen = json::parse(out);
    EXPECT_EQ(seen["rows"], json::parse(R"([["record_id","edad","peso","talla","imc","sexo","nota"],
        ["P001",54,80,1.75,26.1,"Hombre","nota 279946"],["P002",61,67,1.62,25.1,"Mujer","sin cambios"],
        ["P003",47,90,1.8,27.8,"Hombre","revisar"]])"));
    for (const char* gone : {"notes", "links", "tables"}) EXPECT_EQ(seen[gone], json::array()) << gone;
    EXPECT_EQ(seen["validations"], 0);
    EXPECT_EQ(seen["formats"], 0);
    EXPECT_EQ(seen["frozen"], nullptr);
    EXPECT_EQ(seen["charts"], 0);
    EXPECT_EQ(seen["other"], json::parse(R"j([["Grupo","Comentario"],["Hombre","sin cambios"],
        ["Media de peso","=AVERAGE(PACIENTES_WIDE!C2:C4)"]])j"));
    // Its value was computed from what the save changed: spreadsheet programs are asked to
    // compute it again when they open the file.
    EXPECT_EQ(seen["fullCalcOnLoad"], true);
  }

  if (!spreadsheetProgramAvailable()) {
    GTEST_SKIP() << "no spreadsheet program: install libreoffice-calc-nogui (scripts/deps) to run this check";
  }
  std::string log;
  const std::optional<fs::path> converted = convertToCSV(workbook, scratch.path(), log);
  ASSERT_TRUE(converted) << log;
  EXPECT_EQ(kernel::readFile(*converted / "rasgos-PACIENTES_WIDE.csv"),
            "record_id,edad,peso,talla,imc,sexo,nota\nP001,54,80,1.75,26.1,Hombre,nota 279946\n"
            "P002,61,67,1.62,25.1,Mujer,sin cambios\nP003,47,90,1.8,27.8,Hombre,revisar\n");
  // The other sheet is as it was (its formula's value is the one it stored).
  const std::string other = kernel::readFile(*converted / "rasgos-RESUMEN.csv");
  EXPECT_EQ(other.rfind("Grupo,Comentario\nHombre,sin cambios\nMedia de peso,", 0), 0u) << other;
  if (!openpyxlAvailable()) GTEST_SKIP() << "openpyxl is not installed (python3-openpyxl)";
}

}  // namespace
}  // namespace sarvel::storage
