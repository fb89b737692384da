/*
 * Checks REDCapExporter output against hand-written golden lines: exporting one variable must give
 * the fixed header line plus one CRLF-ended line for that variable. The table covers the mapping
 * of field types, the printing of validation bounds, the choices taken from the named catalog, and
 * the fields that are left out. It also covers how cells holding quotes, commas, CR or LF are
 * quoted. The second test checks a whole file: the header first, then the variables in dictionary
 * order.
 */
#include "core/storage/redcap_dictionary_exporter.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/application/study_fixtures.h"

namespace sarvel::storage {
namespace {
using namespace application::testing;

// Expected header of every export; its sixth cell contains commas and is therefore quoted.
const std::string kHeaderLine =
    "Variable / Field Name,Form Name,Section Header,Field Type,Field Label,"
    "\"Choices, Calculations, OR Slider Labels\",Field Note,Text Validation Type OR Show Slider Number,"
    "Text Validation Min,Text Validation Max,Identifier?,Branching Logic (Show field only if...),"
    "Required Field?,Custom Alignment,Question Number (surveys only),Matrix Group Name,Matrix Ranking?,"
    "Field Annotation";

// Takes the variable by value, applies the change to that copy and returns it, so each golden
// entry can be written as a single expression.
VariableDef with(VariableDef v, const std::function<void(VariableDef&)>& change) {
  change(v);
  return v;
}

struct Golden {
  VariableDef variable;
  std::string line;
};

// Builds a fresh table on every call; goldenStudy and both tests rely on it returning the same
// variables in the same order.
std::vector<Golden> goldenLines() {
  return {
      {with(variable("sexo", FieldType::radio),
            [](VariableDef& v) {
              v.fieldLabel = "Sexo";
              v.formRedcap = Text("demografia");
              // sexo_cat is defined twice in goldenStudy, and the expected cell lists only the
              // first definition's choices, numbered from 1 and separated by " | ".
              v.choicesCatalog = Text("sexo_cat");
              v.domain = "DEMO";  // not exported, nor are unit, source, version, flags
              v.unit = Text("u");
              v.isLongitudinal = true;
            }),
       "sexo,demografia,,radio,Sexo,\"1, Hombre | 2, Mujer\",,,,,,,,,,,,"},
      {with(variable("edad"),
            [](VariableDef& v) {
              v.fieldLabel = "Edad";
              v.textMin = 0;
              // A fractional bound is printed as written, and a whole 0 has no decimal point.
              v.textMax = 120.5;
              v.fieldNote = Text("años cumplidos");
            }),
       "edad,,,text,Edad,,años cumplidos,number,0,120.5,,,,,,,,"},
      {with(variable("x"),
            [](VariableDef& v) {
              v.textMin = -5;
              // 1e20 is expected in exponent form, unlike the plain -5.
              v.textMax = 1e20;
            }),
       "x,,,text,x,,,number,-5,1e+20,,,,,,,,"},
      {with(variable("y"),
            [](VariableDef& v) {
              // An infinite lower bound is expected to print as -inf.
              v.textMin = -std::numeric_limits<double>::infinity();
              v.textMax = 0.1;
            }),
       "y,,,text,y,,,number,-inf,0.1,,,,,,,,"},
      {with(variable("dosis"),
            [](VariableDef& v) {
              // 0.0005 is expected in plain form, while the ten-times-smaller 0.00005 switches to
              // exponent form.
              v.textMin = 0.0005;
              v.textMax = 0.00005;
            }),
       "dosis,,,text,dosis,,,number,0.0005,5e-05,,,,,,,,"},
      {with(variable("fecha", FieldType::date), [](VariableDef& v) { v.fieldLabel = "Fecha"; }),
       "fecha,,,text,Fecha,,,date_ymd,,,,,,,,,,"},
      {with(variable("fumador", FieldType::checkbox),
            [](VariableDef& v) {
              v.fieldLabel = "Fumador";
              // A checkbox is expected to export as yesno, with the branching expression copied
              // verbatim into its cell.
              v.branchingLogic = domain::BranchingExpression::make(Text("[edad] > 18"));
            }),
       "fumador,,,yesno,Fumador,,,,,,,[edad] > 18,,,,,,"},
      {with(variable("imc", FieldType::calc),
            [](VariableDef& v) {
              v.fieldLabel = "IMC";
              // The formula contains a comma, so its cell is quoted; the next entry shows that a
              // calc without a formula leaves that cell empty.
              v.calcFormula = domain::CalcFormula::make(Text("round([peso] / ([talla] * [talla]), 1)"));
            }),
       "imc,,,calc,IMC,\"round([peso] / ([talla] * [talla]), 1)\",,,,,,,,,,,,"},
      {with(variable("calc_vacio", FieldType::calc), [](VariableDef&) {}),
       "calc_vacio,,,calc,calc_vacio,,,,,,,,,,,,,"},
      {with(variable("nhc", FieldType::text),
            [](VariableDef& v) {
              // Quotes inside a quoted cell are doubled, and the identifier flag exports as y.
              v.fieldLabel = "a\"b\"c";
              v.isIdentifier = true;
            }),
       "nhc,,,text,\"a\"\"b\"\"c\",,,,,,y,,,,,,,"},
      {with(variable("peso", FieldType::text), [](VariableDef& v) { v.fieldLabel = "Peso\ncorporal"; }),
       "peso,,,text,\"Peso\ncorporal\",,,,,,,,,,,,,"},
      {with(variable("cr", FieldType::text), [](VariableDef& v) { v.formRedcap = Text("a\rb"); }),
       "cr,\"a\rb\",,text,cr,,,,,,,,,,,,,"},
      {with(variable("grado", FieldType::dropdown), [](VariableDef& v) { v.choicesCatalog = Text("no_existe"); }),
       "grado,,,dropdown,grado,,,,,,,,,,,,,"},
      {with(variable("vacio", FieldType::dropdown), [](VariableDef& v) { v.choicesCatalog = Text("vacio_cat"); }),
       "vacio,,,dropdown,vacio,,,,,,,,,,,,,"},
      {with(variable("suelto", FieldType::radio), [](VariableDef& v) { v.fieldLabel = " con blancos "; }),
       "suelto,,,radio, con blancos ,,,,,,,,,,,,,"},
  };
}

// Puts every golden variable into one dictionary together with the catalogs the table refers to.
// grado's catalog does not exist and vacio_cat has no entries, and both are expected to give an
// empty choices cell.
Study goldenStudy() {
  std::vector<VariableDef> dictionary;
  for (const Golden& g : goldenLines()) dictionary.push_back(g.variable);
  return study(dictionary, {Catalog{"sexo_cat", {"Hombre", "Mujer"}}, Catalog{"sexo_cat", {"Otro"}},
                            Catalog{"vacio_cat", {}}});
}

TEST(REDCapExporter, GoldenLinesForATableOfVariables) {
  const Study s = goldenStudy();
  for (const Golden& g : goldenLines()) {
    SCOPED_TRACE(g.variable.variableName.str());
    // Each variable is exported on its own but with the full catalog list, so each line can be
    // compared separately.
    const std::string text = REDCapExporter::dataDictionaryCSV(study({g.variable}, s.catalogs()));
    EXPECT_EQ(text, kHeaderLine + "\r\n" + g.line + "\r\n");
    // row must yield as many cells as the header has columns, 18.
    EXPECT_EQ(REDCapExporter::row(g.variable, s).size(), 18u);
  }
}

TEST(REDCapExporter, TheFileIsTheHeaderThenOneCRLFEndedLinePerVariableInDictionaryOrder) {
  // An empty dictionary still yields the header and its CRLF.
  EXPECT_EQ(REDCapExporter::dataDictionaryCSV(study({})), kHeaderLine + "\r\n");

  std::string expected = kHeaderLine + "\r\n";
  for (const Golden& g : goldenLines()) expected += g.line + "\r\n";
  const std::string text = REDCapExporter::dataDictionaryCSV(goldenStudy());
  EXPECT_EQ(text, expected);
  // The file must not begin with the three bytes checked here.
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
}

}  // namespace
}  // namespace sarvel::storage
