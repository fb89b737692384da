#include "core/storage/workbook_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/kernel/number_text.h"
#include "core/kernel/unicode.h"
#include "core/storage/cell_date_styles.h"
#include "core/storage/number_format_shape.h"
#include "core/storage/patients_parser.h"
#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/xlsx_repository_error.h"
#include "core/storage/xlsx_writer.h"
#include "core/storage/zip_archive.h"
#include "tests/storage/date_fixture_cases.h"
#include "tests/storage/workbook_files.h"
#include "tests/support/number_text_cases.h"

namespace sarvel::storage {
namespace {

using namespace test_files;
using domain::FieldType;
using domain::MissingCode;
using domain::Study;
using domain::Subject;
using domain::Timepoint;

const std::filesystem::path kFixtures = SARVEL_FIXTURES_DIR;

const Timepoint& tp(std::string_view id) {
  for (const Timepoint& t : Timepoint::standard()) {
    if (t.id == kernel::Text(id)) return t;
  }
  throw std::logic_error("no such timepoint");
}

// The value of `key` in a subject's baseline (no timepoint) or in its visit of `timepoint`.
ObservationValue valueAt(const Subject& s, std::string_view key, std::string_view timepoint = {}) {
  const auto* v = s.observation(kernel::Text(key),
                                timepoint.empty() ? std::nullopt : std::optional<Timepoint>(tp(timepoint)));
  if (v == nullptr) return ObservationValue::text("<absent>");
  return *v;
}

std::vector<std::string> visitIds(const Subject& s) {
  std::vector<std::string> ids;
  for (const auto& v : s.visits()) ids.push_back(v.timepoint.id.str());
  return ids;
}

std::size_t valueCount(const Subject& s) {
  std::size_t n = s.basalObservations().size();
  for (const auto& v : s.visits()) n += v.observations.size();
  return n;
}

TEST(WorkbookReaderErrors, EachFailureHasItsExactMessage) {
  const Grid dictionary = dictionaryGrid({{"edad", "Edad", "numeric"}});
  const Grid patients = {{T("record_id"), T("edad")}, {T("P1"), N(1)}};
  struct Case {
    std::string label;
    std::function<void(const std::filesystem::path&)> make;
    XLSXRepositoryError error;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not a zip", [](const auto& f) { kernel::writeNewFile(f, "hola, no soy un libro"); },
       XLSXRepositoryError::cannotOpenFile("estudio.xlsx"), "No se pudo abrir el archivo estudio.xlsx."},
      {"a zip without a workbook",
       [](const auto& f) {
         ZipArchiveWriter w(f);
         w.addFile("readme.txt", std::string("x"), 0);
         w.finish();
       },
       XLSXRepositoryError::cannotOpenFile("estudio.xlsx"), "No se pudo abrir el archivo estudio.xlsx."},
      {"no sheets at all", [](const auto& f) { writeWorkbookXML(f, {}); },
       XLSXRepositoryError::missingSheet("DICCIONARIO"), "Falta la hoja obligatoria 'DICCIONARIO'."},
      {"dictionary named with an accent",
       [&](const auto& f) {
         writeWorkbook(f, {{"CATALOGOS", {{T("SEXO")}, {T("M")}}}, {"DICCIONAR\u00CDO", dictionary},
                           {"PACIENTES_WIDE", patients}});
       },
       XLSXRepositoryError::missingSheet("DICCIONARIO"), "Falta la hoja obligatoria 'DICCIONARIO'."},
      {"dictionary named with a trailing blank",
       [&](const auto& f) { writeWorkbook(f, {{"DICCIONARIO ", dictionary}}); },
       XLSXRepositoryError::missingSheet("DICCIONARIO"), "Falta la hoja obligatoria 'DICCIONARIO'."},
      {"no field_label header",
       [](const auto& f) {
         writeWorkbook(f, {{"DICCIONARIO", {{T("variable_name"), T("field_type")}, {T("edad"), T("numeric")}}}});
       },
       XLSXRepositoryError::malformedHeader("DICCIONARIO", "field_label"),
       "La hoja 'DICCIONARIO' no tiene la columna obligatoria 'field_label'."},
      {"none of the required headers",
       [](const auto& f) { writeWorkbook(f, {{"DICCIONARIO", {{T("nombre"), T("tipo")}, {T("edad"), T("n")}}}}); },
       XLSXRepositoryError::malformedHeader("DICCIONARIO", "variable_name"),
       "La hoja 'DICCIONARIO' no tiene la columna obligatoria 'variable_name'."},
      {"a dictionary sheet without rows", [](const auto& f) { writeWorkbook(f, {{"DICCIONARIO", {}}}); },
       XLSXRepositoryError::malformedHeader("DICCIONARIO", "variable_name"),
       "La hoja 'DICCIONARIO' no tiene la columna obligatoria 'variable_name'."},
      {"an unknown field type, patients fine",
       [&](const auto& f) {
         writeWorkbook(f, {{"PACIENTES_WIDE", patients},
                           {"DICCIONARIO", dictionaryGrid({{"edad", "Edad", "numeric"}, {"peso", "Peso", " Listaa "}})}});
       },
       XLSXRepositoryError::unknownFieldType(" Listaa ", "peso"),
       "Tipo de campo desconocido ' Listaa ' en la variable 'peso'."},
  };
  for (const Case& c : cases) {
    kernel::ScratchDirectory dir;
    const auto file = dir.file("estudio.xlsx");
    c.make(file);
    try {
      WorkbookReader::loadStudySync(file);
      ADD_FAILURE() << c.label << ": the read succeeded";
    } catch (const XLSXRepositoryError& e) {
      EXPECT_STREQ(e.what(), c.message.c_str()) << c.label;
      EXPECT_EQ(e.kind(), c.error.kind()) << c.label;
      if (c.error.kind() == XLSXRepositoryError::Kind::cannotOpenFile) {
        EXPECT_EQ(std::filesystem::path(e.first()), file) << c.label;
      } else {
        EXPECT_EQ(e.first(), c.error.first()) << c.label;
      }
      EXPECT_EQ(e.second(), c.error.second()) << c.label;
    }
  }
}

// A package whose entry names do not each name one part to every reader is refused as
// damaged, naming the entry, and the file stays as it was. Another reader of a package with a
// part twice takes the later copy (here a dictionary without variables), Sarvel the first; a
// save then could not write the copy. Made with Python's zipfile (make_fixtures.py).
TEST(WorkbookReaderErrors, AWorkbookWhoseEntryNamesMeanTwoThingsIsRefusedAsDamaged) {
  const std::filesystem::path folder = kFixtures / "entry_names";
  ASSERT_EQ(WorkbookReader::loadStudySync(folder / "sound.xlsx").dictionary().size(), 1u);
  const struct {
    const char* file;
    std::string entry;
    const char* why;
  } cases[] = {
      {"duplicate_part.xlsx", "xl/worksheets/sheet1.xml", "aparece dos veces"},
      {"case_duplicate_part.xlsx", "xl/worksheets/Sheet1.xml",
       "y la entrada \"xl/worksheets/sheet1.xml\" nombran la misma parte (solo difieren en mayúsculas)"},
      {"absolute_name.xlsx", "/tmp/sarvel-notas.txt", "tiene una ruta absoluta"},
      {"climbing_name.xlsx", "xl/media/../../../fuera.txt", "sale de la carpeta del paquete con \"..\""},
      {"backslash_name.xlsx", "xl\\media\\image1.png", "contiene una barra invertida"},
      {"nul_name.xlsx", std::string("xl/notas.xml\0.txt", 17), "contiene un carácter nulo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path file = folder / c.file;
    const std::string before = kernel::readFile(file);
    const std::string message = std::string("El archivo ") + c.file + " está dañado: su entrada \"" +
                                (c.entry.find('\0') == std::string::npos ? c.entry : "xl/notas.xml\\0.txt") + "\" " +
                                c.why + ". Sarvel no lo abre; el archivo queda como estaba.";
    try {
      WorkbookReader::loadStudySync(file);
      ADD_FAILURE() << "the read succeeded";
    } catch (const ZipError& e) {
      EXPECT_EQ(std::string(e.what()), message);
      EXPECT_EQ(e.entryPath(), c.entry);
    }
    // What the command-line tool's validate reports: the same words.
    const auto report = SarvelWorkbookValidator::validate(file);
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].str(), message);
    EXPECT_EQ(kernel::readFile(file), before);
  }
}

TEST(WorkbookReaderErrors, RefusesXmlThatDeclaresADocumentType) {
  kernel::ScratchDirectory dir;
  const auto file = dir.file("entidades.xlsx");
  const std::string sheet =
      R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY e "variable_name">]>)"
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>&e;</t></is></c></row></sheetData></worksheet>)";
  writeWorkbookXML(file, {{"DICCIONARIO", sheet}});
  try {
    WorkbookReader::loadStudySync(file);
    FAIL() << "a document type was accepted";
  } catch (const XlsxError& e) {
    EXPECT_NE(std::string(e.what()).find("DOCTYPE"), std::string::npos) << e.what();
  }
}

TEST(WorkbookReaderErrors, MalformedXmlIsAnErrorOfTheReadingLayer) {
  kernel::ScratchDirectory dir;
  const auto file = dir.file("roto.xlsx");
  writeWorkbookXML(file, {{"DICCIONARIO", R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                                          "<sheetData><row></sheetData>"}});
  try {
    WorkbookReader::loadStudySync(file);
    ADD_FAILURE() << "read";
  } catch (const XlsxError& e) {
    EXPECT_NE(std::string(e.what()).find("no es XML válido"), std::string::npos) << e.what();
  }
}

TEST(WorkbookReaderInterop, ReadsAStudyThatOpenpyxlWrote) {
  const Study study = WorkbookReader::loadStudySync(kFixtures / "openpyxl_study.xlsx");
  EXPECT_EQ(study.name().str(), "openpyxl_study");
  EXPECT_EQ(study.timepoints(), Timepoint::standard());

  const auto& d = study.dictionary();
  std::vector<std::string> names;
  for (const auto& v : d) names.push_back(v.variableName.str());
  ASSERT_EQ(names, (std::vector<std::string>{"edad", "peso", "sexo", "fumador", "fecha_inc", "notas"}));

  const auto& edad = d[0];
  EXPECT_EQ(edad.domain.str(), "Demografía");
  EXPECT_EQ(edad.fieldLabel.str(), "Edad");
  EXPECT_EQ(edad.fieldType, FieldType::numeric);
  EXPECT_EQ(edad.textMin, 2.5);
  EXPECT_EQ(edad.textMax, 120.0);
  EXPECT_EQ(edad.unit->str(), " mg ");
  EXPECT_FALSE(edad.isLongitudinal);
  EXPECT_TRUE(edad.isBasalOnly);
  EXPECT_FALSE(edad.isIdentifier);
  EXPECT_EQ(edad.choicesCatalog, std::nullopt);
  EXPECT_EQ(edad.formRedcap, std::nullopt);

  const auto& peso = d[1];
  ASSERT_TRUE(peso.textMin);
  EXPECT_TRUE(*peso.textMin == 0.0 && std::signbit(*peso.textMin));
  EXPECT_EQ(peso.textMax, std::nullopt);
  EXPECT_EQ(peso.unit, std::nullopt);
  EXPECT_TRUE(peso.isLongitudinal);
  EXPECT_FALSE(peso.isBasalOnly);
  EXPECT_TRUE(peso.isIdentifier);
  ASSERT_TRUE(peso.branchingLogic);
  EXPECT_EQ(peso.branchingLogic->raw().str(), "edad > 18");

  EXPECT_EQ(d[2].fieldType, FieldType::dropdown);
  EXPECT_EQ(d[2].fieldLabel.str(), "sexo");
  EXPECT_EQ(d[2].domain.str(), "");
  EXPECT_EQ(d[2].choicesCatalog->str(), "SEXO");
  EXPECT_EQ(d[3].fieldType, FieldType::checkbox);
  EXPECT_TRUE(d[3].isLongitudinal);
  EXPECT_TRUE(d[3].isIdentifier);
  EXPECT_EQ(d[4].fieldType, FieldType::date);
  EXPECT_TRUE(d[4].isIdentifier);
  EXPECT_EQ(d[5].fieldType, FieldType::text);
  EXPECT_EQ(d[5].fieldLabel.str(), "notas");
  ASSERT_TRUE(d[5].calcFormula);
  EXPECT_EQ(d[5].calcFormula->templateText().str(), "edad * 2");

  ASSERT_EQ(study.catalogs().size(), 2u);
  EXPECT_EQ(study.catalogs()[0], (domain::Catalog{"SEXO", {"M", "F"}}));
  EXPECT_EQ(study.catalogs()[1], (domain::Catalog{"RESPUESTA", {"Sí", "Quizá", "No", "No aplica"}}));

  const auto& subjects = study.subjects();
  ASSERT_EQ(subjects.size(), 3u);
  const Subject& p1 = subjects[0];
  EXPECT_EQ(p1.id().rawValue.str(), "P001");
  EXPECT_EQ(visitIds(p1), (std::vector<std::string>{"BASAL", "REEV3_4M", "6M", "12M"}));
  struct Expect {
    const char* key;
    const char* timepoint;
    ObservationValue value;
  };
  const std::vector<Expect> first = {
      {"edad", "", N(45)},
      {"peso", "BASAL", N(70.5)},
      {"peso", "6M", ObservationValue::empty()},
      {"peso", "REEV3_4M", ObservationValue::missing(MissingCode::notApplicable)},
      {"sexo", "", T("M")},
      {"fumador", "", B(true)},
      {"fecha_inc", "", T("2024-03-05")},
      {"_deprecated_20240101T000000__talla", "12M", N(172)},
      {"notas_extra", "", T("libre")},
      {"dolor", "6M", B(true)},
  };
  for (const Expect& e : first) EXPECT_EQ(valueAt(p1, e.key, e.timepoint), e.value) << e.key << " " << e.timepoint;
  EXPECT_EQ(valueCount(p1), first.size());

  const Subject& p2 = subjects[1];
  EXPECT_EQ(p2.id().rawValue.str(), "P002");
  EXPECT_EQ(visitIds(p2), (std::vector<std::string>{"BASAL", "6M"}));
  EXPECT_EQ(valueAt(p2, "edad"), ObservationValue::missing(MissingCode::notApplicable));
  EXPECT_EQ(valueAt(p2, "peso", "BASAL"), T("letras"));
  EXPECT_EQ(valueAt(p2, "peso", "6M"), N(68));
  EXPECT_EQ(valueAt(p2, "fumador"), B(false));

  // The same record id again is another subject; nothing merges them.
  const Subject& again = subjects[2];
  EXPECT_EQ(again.id().rawValue.str(), "P001");
  EXPECT_EQ(valueAt(again, "edad"), N(12.5));
  EXPECT_EQ(valueAt(again, "fumador"), T("quizá"));
  EXPECT_EQ(valueAt(again, "dolor", "6M"), B(false));
}

// The fixture stores each text of this table twice, as a shared string (column B) and as an
// inline string (column C), with its escapes as a spreadsheet program writes them.
TEST(WorkbookReaderInterop, ReadsEscapedCharactersInSharedAndInlineStrings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"P1", "linea 1\r\nlinea 2"},   {"P2", "tab\tfin"},
      {"P3", "caf\u00e9 y caf\u00e9"}, {"P4", "\U0001F600"},
      {"P5", "_x000D_"},               {"P6", "_xD800_ solo"},
      {"P7", "sin_x_escape _x12_ _x00G0_"},
      {"P8", std::string("nul\0 y\x01\x0b\x1f", 9)}, {"P9", "\uFFFE\uFFFF"},
  };
  const Study study = WorkbookReader::loadStudySync(kFixtures / "escaped_strings.xlsx");
  ASSERT_EQ(study.dictionary().size(), 2u);
  EXPECT_EQ(study.dictionary()[0].fieldLabel.str(), "Etiqueta\r\ncon salto");
  EXPECT_EQ(study.dictionary()[1].fieldLabel.str(), "En l\u00ednea");
  ASSERT_EQ(study.subjects().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Subject& s = study.subjects()[i];
    EXPECT_EQ(s.id().rawValue.str(), cases[i].first);
    EXPECT_EQ(valueAt(s, "compartida"), ObservationValue::text(cases[i].second)) << cases[i].first;
    EXPECT_EQ(valueAt(s, "en_linea"), ObservationValue::text(cases[i].second)) << cases[i].first;
  }
}

// Texts that read like escapes are written so that they read back as typed.
TEST(WorkbookReaderInterop, TextsThatLookLikeEscapesSurviveASaveAndARead) {
  const std::vector<std::string> texts = {"_x000D_", "a_x0041_b", "_x005F_", "_x0041_x0042_", "__x0041__",
                                          "_x00e9_ y _xD83D__xDE00_", "_x12_ sin escape"};
  Grid patients = {{T("record_id"), T("nota")}};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    patients.push_back({ObservationValue::text("P" + std::to_string(i)), ObservationValue::text(texts[i])});
  }
  kernel::ScratchDirectory dir;
  const auto file = dir.file("escapes.xlsx");
  writeWorkbook(file, {{"DICCIONARIO", dictionaryGrid({{"nota", "Nota", "text"}})}, {"PACIENTES_WIDE", patients}});
  const Study study = WorkbookReader::loadStudySync(file);
  ASSERT_EQ(study.subjects().size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(valueAt(study.subjects()[i], "nota"), ObservationValue::text(texts[i])) << texts[i];
  }
  const auto cell = OOXMLBuilder::renderCell("B2", ObservationValue::text("_x000D_"));
  ASSERT_TRUE(cell);
  EXPECT_NE(cell->find("_x005F_x000D_"), std::string::npos) << *cell;
}

// The fixtures hold the same cells in each date system (dateFixtureCases) under the date
// variable "fecha", the numeric variable "peso", the column "otra" that names no variable, the
// text variable "nota" and the checkbox variable "hecho"; a copy of the 1900 workbook lists its
// number formats after its cell formats.
TEST(WorkbookReaderInterop, ReadsNumbersShownAsDatesAsThoseDatesInEveryColumnAndDateSystem) {
  const std::vector<DateFixtureCase>& cases = dateFixtureCases();
  const std::pair<const char*, int> fixtures[] = {
      {"dates_1900.xlsx", 1900}, {"dates_1904.xlsx", 1904}, {"dates_1900_formats_last.xlsx", 1900}};
  for (const auto& [file, system] : fixtures) {
    SCOPED_TRACE(file);
    const Study study = WorkbookReader::loadStudySync(kFixtures / file);
    ASSERT_EQ(study.subjects().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Subject& s = study.subjects()[i];
      const ObservationValue& date = system == 1900 ? cases[i].in1900 : cases[i].in1904;
      EXPECT_EQ(valueAt(s, "fecha"), date) << cases[i].stored;
      // A date, a time or a duration is that text in every column. A number the date variable
      // keeps is a number to a numeric variable and an extra column, and its digits to a text
      // or checkbox variable (no number of the table is a flag's 0 or 1).
      const ObservationValue digits =
          date.asNumeric() != nullptr ? ObservationValue::text(kernel::Text(kernel::formatNumber(*date.asNumeric())))
                                      : date;
      EXPECT_EQ(valueAt(s, "peso"), date) << cases[i].stored;
      EXPECT_EQ(valueAt(s, "otra"), date) << cases[i].stored;
      EXPECT_EQ(valueAt(s, "nota"), digits) << cases[i].stored;
      EXPECT_EQ(valueAt(s, "hecho"), digits) << cases[i].stored;
    }
  }
}

// A text variable's cells in a workbook that LibreOffice wrote (libreOfficeTextCases), with the
// number format codes LibreOffice writes for them; the numeric variable beside it holds 70, 71...
TEST(WorkbookReaderInterop, ATextVariableReadsTheDatesAndTimesOfAWorkbookLibreOfficeWrote) {
  const std::vector<TextFixtureCase>& cases = libreOfficeTextCases();
  const Study study = WorkbookReader::loadStudySync(kFixtures / "dates_libreoffice.xlsx");
  ASSERT_EQ(study.subjects().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Subject& s = study.subjects()[i];
    EXPECT_EQ(valueAt(s, "nota"), T(cases[i].reads)) << cases[i].stored;
    EXPECT_EQ(valueAt(s, "peso"), N(70 + static_cast<double>(i))) << cases[i].stored;
  }
}

// A number cell whose format shows it as a date, a time or a duration reads as that text in a
// column of any field type and in an extra column. Any other number cell, and one that names no
// day a date can name (serial 60, the 29 February 1900 that never was), keeps what the column
// makes of a number: a date variable its number, the others by their field type.
TEST(WorkbookReaderLayout, ANumberShownAsADateReadsAsItsTextInEveryFieldType) {
  using domain::FieldType;
  const ObservationValue noValue = T("<same as shown>");
  struct Case {
    const char* number;
    const char* code;
    ObservationValue shown;  // what every column reads, or noValue
    // Otherwise, by field type: date, text/dropdown/radio, numeric/calc, checkbox, extra column.
    std::array<ObservationValue, 5> byType;
  };
  const std::vector<Case> cases = {
      {"45306", "yyyy-mm-dd", T("2024-01-15"), {}},
      {"45306.75", "dd/mm/yyyy hh:mm", T("2024-01-15 18:00:00"), {}},
      {"0.3541666666666667", "hh:mm", T("08:30:00"), {}},
      {"1.5", "[h]:mm", T("36:00:00"), {}},
      {"1", "yyyy-mm-dd", T("1900-01-01"), {}},
      {"0", "hh:mm", T("00:00:00"), {}},
      {"-99", "yyyy-mm-dd", T("1899-09-22"), {}},
      {"60", "yyyy-mm-dd", noValue, {N(60), T("60"), N(60), T("60"), N(60)}},
      {"1", "0.00", noValue, {N(1), T("1"), N(1), B(true), N(1)}},
      {"-99", "yyyy-mm-dd;yyyy-mm-dd", noValue,
       {N(-99), T("-99"), ObservationValue::missing(MissingCode::notApplicable), T("-99"),
        ObservationValue::missing(MissingCode::notApplicable)}},
  };
  const auto column = [](FieldType type) -> std::size_t {
    switch (type) {
      case FieldType::date: return 0;
      case FieldType::text:
      case FieldType::dropdown:
      case FieldType::radio: return 1;
      case FieldType::numeric:
      case FieldType::calc: return 2;
      case FieldType::checkbox: return 3;
    }
    return 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.number) + " " + c.code);
    const NumberFormatShape format = NumberFormatShape::parse(c.code);
    PatientsParser::Value cell;
    cell.present = true;
    cell.text = c.number;
    cell.kind = CellKind::number;
    cell.numberFormat = &format;
    for (const FieldType type : domain::kAllFieldTypes) {
      domain::VariableDef variable;
      variable.variableName = "v";
      variable.fieldType = type;
      const ObservationValue& expected = c.shown == noValue ? c.byType[column(type)] : c.shown;
      EXPECT_EQ(PatientsParser::parseCell(cell, variable, false), expected) << domain::rawValue(type);
    }
    EXPECT_EQ(PatientsParser::parseExtraCell(cell, false), c.shown == noValue ? c.byType[4] : c.shown);
  }
}

TEST(WorkbookReaderInterop, ADateSerialWithATimeOfDayKeepsItToTheMillisecond) {
  struct Case {
    double serial;
    bool date1904;
    const char* text;
  };
  const Case cases[] = {
      {45291.99998842593, false, "2023-12-31 23:59:59"},  // as a spreadsheet program stores 23:59:59
      {45292, false, "2024-01-01"},
      {45291.5, false, "2023-12-31 12:00:00"},
      {45291 + 1.0 / 86400, false, "2023-12-31 00:00:01"},
      {45291 + 0.25 / 86400, false, "2023-12-31 00:00:00.250"},
      {45291.9999999999, false, "2024-01-01"},  // rounds to the next midnight
      {61.75, false, "1900-03-01 18:00:00"},
      // Below one day there is no day, only a time, in either system; a time a hair below
      // midnight is the last millisecond of its day, not the midnight that begins it.
      {0.5, true, "12:00:00"},
      {0.5, false, "12:00:00"},
      {0, true, "00:00:00"},
      {0, false, "00:00:00"},
      {-1e-12, false, "00:00:00"},
      {0.25 / 86400, false, "00:00:00.250"},
      {0.9999999999, true, "23:59:59.999"},
      {0.9999999954, false, "23:59:59.999"},
      {0.99999998, false, "23:59:59.998"},
      {1, true, "1904-01-02"},
      // Before the system's first day the day is the one below the number, the time what lies
      // above it.
      {-0.5, false, "1899-12-29 12:00:00"},
      {-0.25, true, "1903-12-31 18:00:00"},
      {-198, false, "1899-06-15"},
      {-1, false, "1899-12-29"},
      {-1.0 / 86400, false, "1899-12-29 23:59:59"},
      {-693593, false, "0001-01-01"},
      {-693594, false, nullptr},
      {-1e300, false, nullptr},
  };
  for (const Case& c : cases) {
    const auto text = CellDateStyles::dateText(c.serial, c.date1904);
    if (c.text == nullptr) {
      EXPECT_FALSE(text.has_value()) << c.serial;
    } else {
      EXPECT_EQ(text, std::optional<std::string>(c.text)) << c.serial;
    }
  }
  // Shown with its day, the 1904 system's day 0 is 1904-01-01; the 1900 system's day 0 never
  // was, and there the cell is still a time of day.
  const std::vector<Case> shownWithDay = {
      {0.5, true, "1904-01-01 12:00:00"},
      {0, true, "1904-01-01"},
      {0.25, false, "06:00:00"},
      {1.5, true, "1904-01-02 12:00:00"},
  };
  for (const Case& c : shownWithDay) {
    EXPECT_EQ(CellDateStyles::dateText(c.serial, c.date1904, true), std::optional<std::string>(c.text)) << c.serial;
  }
}

TEST(WorkbookReaderInterop, AnElapsedTimeKeepsItsHoursToTheMillisecond) {
  const std::vector<std::pair<double, const char*>> cases = {
      {1.5210069444444444, "36:30:15"},
      {0.5, "12:00:00"},
      {0, "00:00:00"},
      {1.0 / 86400 / 4, "00:00:00.250"},
      {1.9999999954, "48:00:00"},
      {-0.5, "-12:00:00"},
      {-1e-12, "00:00:00"},
      {45306.5, "1087356:00:00"},
      {9999999.5, "239999988:00:00"},
  };
  for (const auto& [days, text] : cases) {
    EXPECT_EQ(CellDateStyles::durationText(days), std::optional<std::string>(text)) << days;
  }
  for (double days : {1e7, -1e7, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_EQ(CellDateStyles::durationText(days), std::nullopt) << days;
  }
}

TEST(WorkbookReaderInterop, TellsDateAndTimeFormatCodesFromOthers) {
  using Shown = NumberFormatShape::Shown;
  constexpr Shown number = Shown::number;
  constexpr Shown date = Shown::dateTime;
  constexpr Shown time = Shown::timeOfDay;
  constexpr Shown duration = Shown::duration;
  struct Case {
    const char* code;
    double value;
    Shown shown;
  };
  const std::vector<Case> cases = {
      // Dates, times and both, as spreadsheet programs write them.
      {"yyyy-mm-dd", 45306, date},
      {"d/m/yy", 45306, date},
      {"DD.MM.YYYY", 45306, date},
      {"[$-409]d-mmm-yyyy;@", 45306, date},
      {"dd/mm/yyyy hh:mm", 45306.5, date},
      {"mmm yy", 45306, date},
      {"d \"de\" mmmm", 45306, date},
      {"h:mm:ss", 0.5, time},
      {"hh:mm:ss", 0.5, time},
      {"hh:mm", 0.5, time},
      {"HH:MM:SS", 0.5, time},
      {"hh:mm:ss.000", 0.5, time},
      {"mmss.0", 0.5, time},
      {"mm:ss", 0.5, time},
      {"[$-F400]h:mm:ss\\ AM/PM", 0.5, time},
      {"yyyy\\-mm\\-dd", 45306, date},
      // An "m" is a minute right after an hour or right before a second, a month otherwise: a
      // code with a month, or any other part of a date, shows a day.
      {"mm", 45306, date},
      {"mm hh", 45306, date},
      {"hh mm dd", 45306, date},
      {"m:ss", 0.5, time},
      {"h \"h\" m \"min\"", 0.5, time},
      {"dd/mm/yyyy hh:mm", 0.5, date},
      // Week, quarter, era and day names (LibreOffice), year of era, day names and A/P (Excel).
      {"WW", 45306, date},
      {"QQ", 45306, date},
      {"Q", 45306, date},
      {"ggg", 45306, date},
      {"NN", 45306, date},
      {"NNN", 45306, date},
      {"aaaa", 45306, date},
      {"aaa", 45306, date},
      {"e", 45306, date},
      {"[$-411]ggge\"年\"m\"月\"d\"日\"", 45306, date},
      {"A/P", 0.75, time},
      {"a/p", 0.75, time},
      {"AM/PM", 0.75, time},
      // Single letters that are no token, and literal text alone: nothing tells the number.
      {"a", 45306, number},
      {"w", 45306, number},
      {"n", 45306, number},
      {"\"fecha\"", 45306, number},
      {"", 45306, number},
      // Elapsed times: durations, negative ones with their sign.
      {"[h]:mm:ss", 1.5, duration},
      {"[h]", 1.5, duration},
      {"[HH]:MM:SS", 1.5, duration},
      {"[hh]:mm:ss", 1.5, duration},
      {"[mm]:ss", 0.01, duration},
      {"[ss]", 0.01, duration},
      {"[h]:mm:ss.000", 1.5, duration},
      {"[h]:mm:ss", -0.5, duration},
      // Numbers: letters only in quotes, escapes, paddings, fills and brackets.
      {"0.00", 45306, number},
      {"General", 45306, number},
      {"[$-409]General", 45306, number},
      {"@", 45306, number},
      {"0.00E+00", 45306, number},
      {"\"day month year\" 0", 45306, number},
      {"0.0 \"h\"", 0.5, number},
      {"[Red]0;[Blue]-0", 45306, number},
      {"[Magenta][>=100]0;[Color10]0", 45306, number},
      {"\\d\\m\\y\\h\\s 0", 45306, number},
      {"_d_m_y_h_s 0", 45306, number},
      {"*s0", 45306, number},
      {"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)", 45306, number},
      {"0 \"unterminated h", 45306, number},
      {"[h:mm", 0.5, number},
      {"[<abc]yyyy", 45306, number},
      {"[=>5]yyyy", 45306, number},
      // Letters beside a number's digits, or General, make no date: a number is shown.
      {"0.0 mmHg", 120.5, number},
      {"0.0 kg", 120.5, number},
      {"# ?/? h", 120.5, number},
      {"0 yyyy", 45306, number},
      {"General dd", 45306, number},
      {"h:mm 0", 0.5, number},
      {"[ss].0", 0.5, number},
      {"0.0E-0", 45306, number},
      // Sections by sign: the first takes zero and up (of two) or above zero (of three).
      {"0.00;\"-\";hh:mm", 0, time},
      {"0.00;\"-\";hh:mm", 0.5, number},
      {"yyyy-mm-dd;0.00", 45306, date},
      {"yyyy-mm-dd;0.00", -198, number},
      {"0;0;yyyy-mm-dd", 0, date},
      {"0;0;yyyy-mm-dd", -3, number},
      // A negative number keeps its sign only in a code of one section without a condition:
      // elsewhere its magnitude is shown, and what it meant cannot be told.
      {"yyyy-mm-dd", -198, date},
      {"[Red]yyyy-mm-dd", -198, date},
      {"yyyy-mm-dd;@", -198, date},
      {"yyyy-mm-dd;yyyy-mm-dd", -198, number},
      {"[h]:mm:ss;-[h]:mm:ss", -0.5, number},
      {"[<0]yyyy-mm-dd;0", -198, number},
      // Sections chosen by conditions; a number no section takes is shown as a number.
      {"[<100]0;yyyy-mm-dd", 50, number},
      {"[<100]0;yyyy-mm-dd", -5, number},
      {"[<100]0;yyyy-mm-dd", 45306, date},
      {"[<100]0;yyyy-mm-dd;0.0", 45306, number},
      {"[<100]0;yyyy-mm-dd;0.0", 5, number},
      {"[Red][<1]hh:mm;0.00", 0.5, time},
      {"[Red][<1]hh:mm;0.00", 5, number},
      {"[>100]yyyy-mm-dd;0", 45306, date},
      {"[>100]yyyy-mm-dd;0", 5, number},
      {"[>=100][h]:mm;0", 150, duration},
      {"[>=100][h]:mm;0", 1.5, number},
      {"[=0]hh:mm;yyyy-mm-dd", 0, time},
      {"[=0]hh:mm;yyyy-mm-dd", 45306.5, date},
      {"[<>5]yyyy-mm-dd;0", 5, number},
      {"[<>5]yyyy-mm-dd;0", 45306, date},
      {"[<=-1]0.0;yyyy-mm-dd", 0.5, date},
      {"[<100]yyyy-mm-dd", 50, date},
      {"[<100]yyyy-mm-dd", 45306, number},
      {"[<100]0;[>200]yyyy-mm-dd", 150, number},
      {"[<100]0;[>200]yyyy-mm-dd", 45306, date},
      {"[>1E3]yyyy-mm-dd;0", 45306, date},
      {"yyyy-mm-dd;;", 45306, date},
      {"yyyy-mm-dd;;", 0, number},
      // Blanks inside a condition do not count, even between an operator's two signs. A tab,
      // which spreadsheet programs do not take for a blank there, leaves a condition no one
      // can tell: a number.
      {"[< 100]0;yyyy-mm-dd", 45306, date},
      {"[< 100]0;yyyy-mm-dd", 50, number},
      {"[ <100 ]0;yyyy-mm-dd", 45306, date},
      {"[< =100]0;yyyy-mm-dd", 100, number},
      {"[< 100 0]0;yyyy-mm-dd", 500, number},
      {"[ = 0 ]hh:mm;yyyy-mm-dd", 0, time},
      {"[<> 5]yyyy-mm-dd;0", 5, number},
      {"[<\t100]0;yyyy-mm-dd", 45306, number},
      // A lone section with a condition followed only by the text section shows every number
      // with that section; a negative one still counts as a number. With another number section,
      // or anything after the text section, the condition decides as ever.
      {"[=0]yyyy-mm-dd;@", 45306, date},
      {"[=0]yyyy-mm-dd;@", 0, date},
      {"[=0]yyyy-mm-dd;@", -5, number},
      {"[<100]yyyy-mm-dd;@", 45306, date},
      {"[=0]hh:mm;@", 0.5, time},
      {"[=0][h]:mm;@", 1.5, duration},
      {"[=0]0;@", 45306, number},
      {"[=0]yyyy-mm-dd;@;", 45306, date},
      {"[=0]yyyy-mm-dd;@;0", 45306, number},
      {"[=0]yyyy-mm-dd;0;@", 45306, number},
      {"[=0]yyyy-mm-dd;[=1]0;@", 45306, number},
      {"[=0]yyyy-mm-dd", 45306, number},
      // A quote left open makes the rest of the code literal text.
      {"yyyy-mm-dd\"", 45306, date},
      {"yyyy-mm-dd\" h", 45306, date},
      {"hh:mm\"", 0.5, time},
      {"0.0\"", 45306, number},
      {"\"fecha", 45306, number},
      // Hours, minutes or seconds counted whole beside part of a date show that day and its
      // time, wherever they stand; an "m" before whole hours is a month, after them a minute.
      {"dd/mm/yyyy [h]:mm", 45306.5, date},
      {"dd/mm/yyyy [h]:mm", 0.5, date},
      {"[h]:mm dd/mm/yyyy", 45306.5, date},
      {"yyyy [h]", 45306.5, date},
      {"mm [h]", 1.5, date},
      {"[mm]:ss dd", 45306.5, date},
      {"[ss] dd", 45306.5, date},
      {"[h] mm", 1.5, duration},
      {"mm:[ss]", 0.5, duration},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberFormatShape::parse(c.code).shownAs(c.value), c.shown) << c.code << " with " << c.value;
  }
  // Built-in formats written without a code: all languages', the East Asian and the Thai ones.
  for (long id : {14L, 22L, 27L, 31L, 34L, 36L, 50L, 55L, 58L, 71L, 72L, 73L, 74L, 77L, 81L}) {
    EXPECT_EQ(CellDateStyles::builtInFormat(id), date) << id;
  }
  for (long id : {18L, 21L, 32L, 33L, 45L, 47L, 75L, 76L, 78L, 80L}) {
    EXPECT_EQ(CellDateStyles::builtInFormat(id), time) << id;
  }
  for (long id : {46L, 79L}) {
    EXPECT_EQ(CellDateStyles::builtInFormat(id), duration) << id;
  }
  for (long id : {0L, 13L, 23L, 26L, 37L, 44L, 48L, 49L, 59L, 62L, 67L, 70L, 82L, 164L}) {
    EXPECT_EQ(CellDateStyles::builtInFormat(id), number) << id;
  }
}

// A style sheet can define millions of number formats: beyond the few thousand one reading
// holds, another reading keeps only those that the cell formats name. The number formats
// usually come before the cell formats, and may come after them. Either way each cell format
// is decided by the last definition of its format, a built-in date id included; a
// differential format's own number format, before or after, applies to no cell format.
TEST(WorkbookReaderInterop, CellFormatsAreDecidedAlikeHoweverManyNumberFormatsThereAreAndWhereverTheyStand) {
  using Shown = NumberFormatShape::Shown;
  const auto format = [](long id, const char* code) {
    return R"(<numFmt numFmtId=")" + std::to_string(id) + R"(" formatCode=")" + code + R"("/>)";
  };
  const std::vector<long> cellFormats = {0, 14, 164, 165, 166, 22, 1005, 167, 46, 31};
  // What each cell format shows 50 and 45306 as.
  const std::vector<std::pair<Shown, Shown>> shown = {
      {Shown::number, Shown::number},     {Shown::number, Shown::number},     {Shown::duration, Shown::duration},
      {Shown::timeOfDay, Shown::timeOfDay}, {Shown::number, Shown::number},   {Shown::dateTime, Shown::dateTime},
      {Shown::number, Shown::number},     {Shown::number, Shown::dateTime},   {Shown::duration, Shown::duration},
      {Shown::dateTime, Shown::dateTime}};
  std::string cells = "<cellXfs>";
  for (long id : cellFormats) cells += R"(<xf numFmtId=")" + std::to_string(id) + R"("/>)";
  cells += "</cellXfs>";
  const std::string differential = "<dxfs><dxf>" + format(165, "0") + format(1005, "yyyy") + "</dxf></dxfs>";
  for (const int unused : {0, 5000}) {
    std::string formats = format(164, "0.00") + format(14, "0.00");
    for (int i = 0; i < unused; ++i) formats += format(1000 + i, "0");
    formats += format(165, "hh:mm:ss") + format(164, "[h]:mm") + format(167, "[&lt;100]0;yyyy-mm-dd");
    formats = "<numFmts>" + formats + "</numFmts>";
    const std::pair<const char*, std::string> orders[] = {
        {"formats first", formats + cells + differential},
        {"formats last", cells + formats + differential},
        {"differential formats first", differential + cells + formats},
    };
    for (const auto& [order, parts] : orders) {
      SCOPED_TRACE(std::to_string(unused) + " unused formats, " + order);
      const CellDateStyles parsed = CellDateStyles::parse(
          R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + parts + "</styleSheet>");
      for (std::size_t i = 0; i < cellFormats.size(); ++i) {
        const NumberFormatShape* numberFormat = parsed.numberFormat(i);
        const auto [shows50, shows45306] = shown[i];
        EXPECT_EQ(numberFormat != nullptr, shows50 != Shown::number || shows45306 != Shown::number)
            << "cell format " << i;
        if (numberFormat == nullptr) continue;
        EXPECT_EQ(numberFormat->shownAs(50), shows50) << "cell format " << i;
        EXPECT_EQ(numberFormat->shownAs(45306), shows45306) << "cell format " << i;
      }
      EXPECT_FALSE(parsed.isDateStyle(cellFormats.size()));
    }
  }
}

TEST(WorkbookReaderInterop, ReadsRichTextInlineStringsAndCellsWithoutReferences) {
  const Study study = WorkbookReader::loadStudySync(kFixtures / "edited_study.xlsx");
  const auto& d = study.dictionary();
  ASSERT_EQ(d.size(), 2u);
  // "nu" + "meric" in two runs; the phonetic run is not part of the text.
  EXPECT_EQ(d[0].variableName.str(), "peso");
  EXPECT_EQ(d[0].fieldType, FieldType::numeric);
  EXPECT_TRUE(d[0].isLongitudinal);
  // Cells without references fill the next columns; the inline runs join likewise.
  EXPECT_EQ(d[1].variableName.str(), "nota");
  EXPECT_EQ(d[1].fieldLabel.str(), "Nota libre");
  // A shared-string index beyond the table reads as no text: the type cell is absent.
  EXPECT_EQ(d[1].fieldType, FieldType::text);

  // The patients sheet starts at row 3 and column B: that row is the header row, and B
  // holds the record ids.
  const auto& subjects = study.subjects();
  ASSERT_EQ(subjects.size(), 2u);
  EXPECT_EQ(subjects[0].id().rawValue.str(), "S1");
  EXPECT_EQ(valueAt(subjects[0], "peso", "6M"), N(71.5));
  EXPECT_EQ(valueCount(subjects[0]), 1u);
  // A formula's cached text is the cell's text; an error value reads as text.
  EXPECT_EQ(subjects[1].id().rawValue.str(), "S2");
  EXPECT_EQ(valueAt(subjects[1], "peso", "6M"), T("#N/A"));
  EXPECT_EQ(valueAt(subjects[1], "extra"), B(false));
}

TEST(WorkbookReaderLayout, MapsPatientHeadersByTheWorkedList) {
  kernel::ScratchDirectory dir;
  const auto file = dir.file("mapa.xlsx");
  writeWorkbook(file, {{"DICCIONARIO", dictionaryGrid({{"peso", "Peso", "numeric", "Sí", "No"},
                                                       {"edad", "Edad", "numeric", "No", "Sí"},
                                                       {"dolor_6M", "Dolor", "numeric", "No", "Sí"}})},
                       {"PACIENTES_WIDE",
                        {{T("record_id"), T("peso_6M"), T("peso_REEV3_4M"), T("edad"), T("dolor_6M"), T("peso"),
                          T("_deprecated_20240101T101010__talla_12M"), T("peso_3M"), T("notas"), T("_6M")},
                         {T("P1"), N(1), N(2), N(3), N(4), N(5), N(6), N(7), T("ocho"), N(9)}}}});
  const Study study = WorkbookReader::loadStudySync(file);
  ASSERT_EQ(study.subjects().size(), 1u);
  const Subject& s = study.subjects()[0];
  struct Case {
    const char* header;
    const char* key;
    const char* timepoint;
    ObservationValue value;
  };
  const std::vector<Case> cases = {
      {"peso_6M", "peso", "6M", N(1)},
      {"peso_REEV3_4M", "peso", "REEV3_4M", N(2)},
      {"edad", "edad", "", N(3)},
      {"dolor_6M", "dolor_6M", "", N(4)},
      {"peso", "peso", "", N(5)},
      {"deprecation key", "_deprecated_20240101T101010__talla", "12M", N(6)},
      {"peso_3M", "peso_3M", "", N(7)},
      {"notas", "notas", "", T("ocho")},
      {"_6M", "_6M", "", N(9)},
  };
  for (const Case& c : cases) EXPECT_EQ(valueAt(s, c.key, c.timepoint), c.value) << c.header;
  EXPECT_EQ(valueCount(s), cases.size());
  EXPECT_EQ(visitIds(s), (std::vector<std::string>{"REEV3_4M", "6M", "12M"}));
}

// A dictionary bound is the system's number text, or a word strtod reads as an infinity or
// not-a-number: none is left unread, so the workbook saves, and the bounds read back as they
// were. A hexadecimal form or a decimal beyond the range of doubles is no bound, and is said
// to be left unread.
TEST(WorkbookReaderLayout, DictionaryBoundsAreReadAsNumbersOrNonFiniteWordsAndSurviveASave) {
  kernel::ScratchDirectory dir;
  const auto file = dir.file("estudio.xlsx");
  const auto row = [](const char* name, const char* max, const char* min) {
    return std::vector<domain::ObservationValue>{T(name), T("D"), Absent(), Absent(), T(max), T(name), T("numeric"),
                                                 T(min)};
  };
  // "text_max" in the fifth column, as another program laid the sheet out.
  const Grid dictionary = {{T("variable_name"), T("dominio"), T("form_redcap"), T("event_redcap"), T("text_max"),
                            T("field_label"), T("field_type"), T("text_min")},
                           row("peso", "inf", "-Infinity"),
                           row("talla", "NaN", "1,6e1"),
                           row("imc", " INFINITY ", "2,5"),
                           row("edad", "INF", "nan(7)")};
  writeWorkbook(file, {{"DICCIONARIO", dictionary},
                       {"CATALOGOS", {}},
                       {"PACIENTES_WIDE", {{T("record_id"), T("peso")}, {T("P1"), N(70)}}}});
  const double inf = std::numeric_limits<double>::infinity();
  const auto expectBounds = [&](const WorkbookReader::Read& read) {
    EXPECT_TRUE(read.unreadData.empty()) << read.unreadData.front();
    const auto& d = read.study.dictionary();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].textMax, inf);
    EXPECT_EQ(d[0].textMin, -inf);
    ASSERT_TRUE(d[1].textMax.has_value());
    EXPECT_TRUE(std::isnan(*d[1].textMax));
    EXPECT_EQ(d[1].textMin, 16.0);
    EXPECT_EQ(d[2].textMax, inf);
    EXPECT_EQ(d[2].textMin, 2.5);
    EXPECT_EQ(d[3].textMax, inf);
    ASSERT_TRUE(d[3].textMin.has_value());
    EXPECT_TRUE(std::isnan(*d[3].textMin));
  };
  const WorkbookReader::Read read = WorkbookReader::readSync(file);
  expectBounds(read);
  XLSXWriter::writeInPlace(read.study, file);
  expectBounds(WorkbookReader::readSync(file));

  const auto other = dir.file("otros.xlsx");
  writeWorkbook(other, {{"DICCIONARIO", {dictionary[0], row("peso", "0x1p4", "1e-400"), row("talla", "1e400", "5")}},
                        {"PACIENTES_WIDE", {{T("record_id"), T("peso")}, {T("P1"), N(70)}}}});
  const WorkbookReader::Read unread = WorkbookReader::readSync(other);
  ASSERT_EQ(unread.unreadData.size(), 1u);
  EXPECT_NE(unread.unreadData[0].find("DICCIONARIO"), std::string::npos) << unread.unreadData[0];
  const auto& d = unread.study.dictionary();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_FALSE(d[0].textMax || d[0].textMin || d[1].textMax);
  EXPECT_EQ(d[1].textMin, 5.0);
}

// A numeric column reads its cells by the system's one number rule, whether a cell holds text
// (written by hand, or by a program that stores numbers as text) or a number: what the rule
// reads is the number, anything else (a hexadecimal form, a number beyond the range of
// doubles, another script's digits) stays the text it is, and a save keeps it so.
TEST(WorkbookReaderLayout, ANumericColumnReadsItsCellsByTheOneNumberRule) {
  const std::vector<sarvel::testing::NumberTextCase> cases = sarvel::testing::numberTextCases();
  std::vector<OOXMLBuilder::Row> rows = {{1,
                                          {OOXMLBuilder::renderHeaderCell("A1", "record_id"),
                                           OOXMLBuilder::renderHeaderCell("B1", "escrito"),
                                           OOXMLBuilder::renderHeaderCell("C1", "numero")}}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto row = static_cast<int64_t>(i + 2);
    const std::string n = std::to_string(row);
    rows.push_back({row,
                    {OOXMLBuilder::renderHeaderCell("A" + n, "P" + n),
                     OOXMLBuilder::renderHeaderCell("B" + n, cases[i].text),
                     "<c r=\"C" + n + "\"><v>" + OOXMLBuilder::escapeXML(cases[i].text) + "</v></c>"}});
  }
  kernel::ScratchDirectory dir;
  const auto file = dir.file("numeros.xlsx");
  writeWorkbookXML(file, {{"DICCIONARIO", worksheetXML(dictionaryGrid({{"escrito", "Escrito", "numeric"},
                                                                        {"numero", "Número", "numeric"}}))},
                          {"CATALOGOS", worksheetXML({})},
                          {"PACIENTES_WIDE", OOXMLBuilder::renderWorksheet(rows)}});
  const auto expectCases = [&](const Study& study, const char* when) {
    ASSERT_EQ(study.subjects().size(), cases.size()) << when;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const sarvel::testing::NumberTextCase& c = cases[i];
      for (const char* key : {"escrito", "numero"}) {
        SCOPED_TRACE(std::string(when) + " " + key + " '" + c.text + "'");
        const ObservationValue got = valueAt(study.subjects()[i], key);
        if (c.number) {
          ASSERT_NE(got.asNumeric(), nullptr) << got.displayString();
          EXPECT_EQ(*got.asNumeric(), *c.number);
          // A save writes negative zero as "0", as every zero.
          if (std::string_view(when) == "read") {
            EXPECT_EQ(std::signbit(*got.asNumeric()), std::signbit(*c.number));
          }
        } else {
          EXPECT_EQ(got, ObservationValue::text(std::string(kernel::trimBlanksAndLineBreaks(c.text))));
        }
      }
    }
  };
  const Study read = WorkbookReader::loadStudySync(file);
  expectCases(read, "read");
  XLSXWriter::writeInPlace(read, file);
  expectCases(WorkbookReader::loadStudySync(file), "after a save");
}

TEST(WorkbookReaderLayout, FindsTheRecordIdColumnByTheLeftmostHeaderCell) {
  const Grid dictionary = dictionaryGrid({{"edad", "Edad", "numeric"}});
  struct Case {
    std::string label;
    Grid patients;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      // Empty cells and empty rows before the headers are skipped: the leftmost header with
      // text names the record id.
      {"A1 without text", {{T(""), T("record_id"), T("edad")}, {T("x"), T("P1"), N(3)}}, {"P1"}},
      {"no cell in column A", {{Absent(), T("record_id"), T("edad")}, {T("x"), T("P1"), N(3)}}, {"P1"}},
      {"any header text", {{T(" ID "), T("edad")}, {T(" P1 "), N(3)}, {T("  "), N(4)}, {Absent(), N(5)}}, {"P1"}},
      {"an empty first row", {{}, {T("record_id"), T("edad")}, {T("P1"), N(3)}}, {"P1"}},
      {"rows without values", {{T("record_id"), T("edad")}, {}, {T("P1")}, {T("P2"), N(3)}}, {"P1", "P2"}},
  };
  for (const Case& c : cases) {
    kernel::ScratchDirectory dir;
    const auto file = dir.file("ids.xlsx");
    writeWorkbook(file, {{"DICCIONARIO", dictionary}, {"PACIENTES_WIDE", c.patients}});
    std::vector<std::string> ids;
    const Study study = WorkbookReader::loadStudySync(file);
    for (const Subject& s : study.subjects()) ids.push_back(s.id().rawValue.str());
    EXPECT_EQ(ids, c.ids) << c.label;
  }
}

TEST(WorkbookReaderLayout, ReadsSheetsInAnyOrderAndWithoutTheOptionalOnes) {
  kernel::ScratchDirectory dir;
  const auto onlyDictionary = dir.file("solo.xlsx");
  writeWorkbook(onlyDictionary, {{"DICCIONARIO", dictionaryGrid({{"edad", "Edad", "numeric"}})}});
  const Study plain = WorkbookReader::loadStudySync(onlyDictionary);
  EXPECT_EQ(plain.dictionary().size(), 1u);
  EXPECT_TRUE(plain.catalogs().empty());
  EXPECT_TRUE(plain.subjects().empty());
  EXPECT_EQ(plain.timepoints().size(), 8u);

  // The dictionary after the patients sheet, naming edad twice: the first definition decodes.
  const auto late = dir.file("tarde.xlsx");
  writeWorkbook(late, {{"PACIENTES_WIDE", {{T("record_id"), T("edad"), T("peso_12M"), T("peso_BASAL")},
                                           {T("P1"), T("12,5"), T("   "), N(80)}}},
                       {"DICCIONARIO", dictionaryGrid({{"edad", "Edad", "numeric"},
                                                       {"edad", "Edad otra vez", "text"},
                                                       {"peso", "Peso", "numeric", "Sí"}})}});
  const Study study = WorkbookReader::loadStudySync(late);
  EXPECT_EQ(study.dictionary().size(), 3u);
  ASSERT_EQ(study.subjects().size(), 1u);
  const Subject& s = study.subjects()[0];
  EXPECT_EQ(valueAt(s, "edad"), N(12.5));
  // A blank cell still creates its visit, holding empty; visits come in standard order.
  EXPECT_EQ(valueAt(s, "peso", "12M"), ObservationValue::empty());
  EXPECT_EQ(visitIds(s), (std::vector<std::string>{"BASAL", "12M"}));
}

TEST(WorkbookReaderLayout, NamesTheStudyAfterTheFileAndGivesEveryLoadItsOwnIdentity) {
  kernel::ScratchDirectory dir;
  for (const char* name : {"Estudio piloto.xlsx", "estudio.final.xlsx", "Estudio"}) {
    const auto file = dir.file(name);
    writeWorkbook(file, {{"DICCIONARIO", dictionaryGrid({{"edad", "Edad", "numeric"}})}});
    const Study a = WorkbookReader::loadStudySync(file);
    const Study b = WorkbookReader::loadStudySync(file);
    EXPECT_EQ(a.name().str(), std::filesystem::path(name).stem().string());
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a.withName("x").dictionary(), b.dictionary());
    EXPECT_EQ(a.subjects(), b.subjects());
  }
  EXPECT_EQ(WorkbookReader::loadStudySync(dir.file("estudio.final.xlsx")).name().str(), "estudio.final");
}

TEST(WorkbookReaderLayout, ReadingDoesNotDependOnTheProcessLocale) {
  kernel::ScratchDirectory dir;
  const auto file = dir.file("locale.xlsx");
  writeWorkbook(file, {{"DICCIONARIO", {{T("variable_name"), T("field_label"), T("field_type"), T("text_min")},
                                        {T("edad"), T("Edad"), T("numeric"), T("2.5")}}},
                       {"PACIENTES_WIDE", {{T("record_id"), T("edad")}, {T("P1"), T("12.5")}}}});
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.utf8") == nullptr) GTEST_SKIP() << "no comma-decimal locale installed";
  const Study study = WorkbookReader::loadStudySync(file);
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(study.dictionary()[0].textMin, 2.5);
  EXPECT_EQ(valueAt(study.subjects()[0], "edad"), N(12.5));
}

}  // namespace
}  // namespace sarvel::storage
