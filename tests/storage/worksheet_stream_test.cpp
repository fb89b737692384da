#include "core/storage/worksheet_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/storage/cell_date_styles.h"
#include "core/storage/shared_string_table.h"
#include "core/storage/xlsx_error.h"

namespace sarvel::storage {
namespace {

struct Seen {
  int64_t row;
  int64_t column;
  std::string text;
  CellKind kind;
  friend bool operator==(const Seen&, const Seen&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "(" << s.row << "," << s.column << ",'" << s.text << "'," << static_cast<int>(s.kind) << ")";
  }
};

std::vector<Seen> stream(const std::string& sheetData, const SharedStringTable* strings,
                         const std::string& sheet = "worksheet.xml") {
  struct Sink final : WorksheetSink {
    std::vector<Seen> seen;
    int64_t row = 0;
    void beginRow(int64_t r) override { row = r; }
    void cell(const SheetCell& c) override { seen.push_back({row, c.column, std::string(c.text), c.kind}); }
    void endRow() override {}
  } sink;
  WorksheetStream::parse(
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + sheetData +
          "</sheetData></worksheet>",
      strings, sink, sheet);
  return sink.seen;
}

TEST(WorksheetStream, ResolvesEachCellFormToItsTextAndKind) {
  const SharedStringTable strings = SharedStringTable::parse(
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<si><t>uno</t></si><si><r><t>do</t></r><r><rPr><b/></rPr><t>s</t></r><rPh><t>ドス</t></rPh></si>)"
      R"(<si><t xml:space="preserve"> tres&#13;
</t></si></sst>)");
  ASSERT_EQ(strings.size(), 3u);
  const auto number = CellKind::number;
  const auto boolean = CellKind::boolean;
  const auto other = CellKind::other;
  struct Case {
    std::string xml;
    Seen cell;
  };
  const std::vector<Case> cases = {
      {R"(<c r="B2" t="s"><v>0</v></c>)", {2, 2, "uno", other}},
      {R"(<c r="B2" t="s"><v>01</v></c>)", {2, 2, "dos", other}},
      {R"(<c r="B2" t="s"><v>2</v></c>)", {2, 2, " tres\r\n", other}},
      {R"(<c r="B2" t="s"><v>3</v></c>)", {2, 2, "", other}},
      {R"(<c r="B2" t="s"/>)", {2, 2, "", other}},
      {R"(<c r="B2" t="inlineStr"><is><r><t>a</t></r><r><t xml:space="preserve"> b</t></r><rPh><t>z</t></rPh></is></c>)",
       {2, 2, "a b", other}},
      {R"(<c r="AA2"><v>12.5</v></c>)", {2, 27, "12.5", number}},
      {R"(<c r="B2" t="n"><v>-99</v></c>)", {2, 2, "-99", number}},
      {R"(<c r="B2" t="b"><v>1</v></c>)", {2, 2, "1", boolean}},
      {R"(<c r="B2" t="b"><f>TRUE()</f><v></v></c>)", {2, 2, "", boolean}},
      {R"(<c r="B2" t="str"><f>A1&amp;"x"</f><v>ax</v></c>)", {2, 2, "ax", other}},
      {R"(<c r="B2" t="e"><v>#DIV/0!</v></c>)", {2, 2, "#DIV/0!", other}},
      {R"(<c r="B2" t="d"><v>2024-03-05T00:00:00</v></c>)", {2, 2, "2024-03-05T00:00:00", other}},
      {R"(<c r="B2" s="3"/>)", {2, 2, "", number}},
  };
  for (const Case& c : cases) {
    const auto seen = stream(R"(<row r="2">)" + c.xml + "</row>", &strings);
    ASSERT_EQ(seen.size(), 1u) << c.xml;
    EXPECT_EQ(seen[0], c.cell) << c.xml;
  }
  // Without a table, a shared-string cell that names no string is an empty cell.
  EXPECT_EQ(stream(R"(<row r="2"><c r="B2" t="s"/></row>)", nullptr)[0], (Seen{2, 2, "", other}));
}

TEST(WorksheetStream, NumbersRowsAndColumnsThatHaveNoReference) {
  const auto seen = stream(
      R"(<row><c><v>1</v></c><c><v>2</v></c></row>)"
      R"(<row r="5"><c r="C5"><v>3</v></c><c><v>4</v></c><c r="A5"><v>5</v></c><c><v>6</v></c></row>)"
      R"(<row><c><v>7</v></c></row>)"
      // A row number's leading zeros are digits too.
      R"(<row r="08"><c><v>8</v></c><c r="XFD8"><v>9</v></c></row>)",
      nullptr);
  const auto n = CellKind::number;
  EXPECT_EQ(seen, (std::vector<Seen>{{1, 1, "1", n}, {1, 2, "2", n}, {5, 3, "3", n}, {5, 4, "4", n},
                                     {5, 1, "5", n}, {5, 2, "6", n}, {6, 1, "7", n}, {8, 1, "8", n},
                                     {8, 16384, "9", n}}));
}

// Spreadsheet programs put a row where its number says and a cell where its reference says,
// show an inline-string cell's string and any other cell's value; a sheet they would show
// otherwise than this reading is refused, naming what is at fault.
TEST(WorksheetStream, RefusesASheetThatSpreadsheetProgramsShowOtherwise) {
  const std::string other =
      " Otros programas leerían el libro de otra forma que Sarvel, así que Sarvel no abre el workbook; el archivo "
      "queda como estaba.";
  const std::string in = "La hoja PACIENTES_WIDE tiene ";
  const auto row2 = [](const std::string& cells) { return R"(<row r="1"/><row r="2">)" + cells + "</row>"; };
  const struct {
    std::string sheetData;
    std::string message;
  } cases[] = {
      {R"(<row r="2"/><row r="2"/>)", in + "dos veces la fila 2."},
      {R"(<row r="3"/><row r="2"/>)", in + "la fila 2 después de la fila 3."},
      {R"(<row r="2"/><row/><row r="3"/>)", in + "dos veces la fila 3."},  // the row without a number was 3
      {R"(<row r="1048577"/>)", in + "una fila 1048577, más allá de la última fila de una hoja (1048576)."},
      {R"(<row r="99999999999999999999"/>)",
       in + "una fila 99999999999999999999, más allá de la última fila de una hoja (1048576)."},
      {R"(<row r="1048576"/><row/>)", in + "una fila 1048577, más allá de la última fila de una hoja (1048576)."},
      {R"(<row r="0"/>)", in + "una fila numerada '0', que no es un número de fila."},
      {R"(<row r="-1"/>)", in + "una fila numerada '-1', que no es un número de fila."},
      {R"(<row r="2x"/>)", in + "una fila numerada '2x', que no es un número de fila."},
      {R"(<row r=""/>)", in + "una fila numerada '', que no es un número de fila."},
      {R"(<row r=" 2"/>)", in + "una fila numerada ' 2', que no es un número de fila."},
      {R"(<row r="+2"/>)", in + "una fila numerada '+2', que no es un número de fila."},
      {row2(R"(<c r="A2"/><c r="B5" t="inlineStr"><is><t>x</t></is></c>)"), in + "la celda B5 dentro de la fila 2."},
      {row2(R"(<c r="B0"/>)"), in + "la celda B0 dentro de la fila 2."},
      {R"(<row><c r="A2"/></row>)", in + "la celda A2 dentro de la fila 1."},
      {row2(R"(<c r="XFE2"/>)"), in + "en la fila 2 la celda XFE2, más allá de la última columna de una hoja (XFD)."},
      {row2(R"(<c r="AAAA2"/>)"), in + "en la fila 2 la celda AAAA2, más allá de la última columna de una hoja (XFD)."},
      {row2(R"(<c r="XFD2"/><c><v>1</v></c>)"),
       in + "en la fila 2 una celda, más allá de la última columna de una hoja (XFD)."},
      {row2(R"(<c r="$B$2"/>)"), in + "en la fila 2 una celda con la referencia '$B$2', que no nombra una celda."},
      {row2(R"(<c r="B"/>)"), in + "en la fila 2 una celda con la referencia 'B', que no nombra una celda."},
      {row2(R"(<c r="2"/>)"), in + "en la fila 2 una celda con la referencia '2', que no nombra una celda."},
      {row2(R"(<c r="B2x"/>)"), in + "en la fila 2 una celda con la referencia 'B2x', que no nombra una celda."},
      {row2(R"(<c r=""/>)"), in + "en la fila 2 una celda con la referencia '', que no nombra una celda."},
      {row2(R"(<c r="C2"><v>3</v><is><t>4</t></is></c>)"),
       "La celda C2 de la hoja PACIENTES_WIDE guarda a la vez un valor y un texto en línea."},
      {row2(R"(<c r="C2" t="inlineStr"><is><t>4</t></is><v>3</v></c>)"),
       "La celda C2 de la hoja PACIENTES_WIDE guarda a la vez un valor y un texto en línea."},
      {row2(R"(<c r="C2" t="b"><v>1</v><is><t>no</t></is></c>)"),
       "La celda C2 de la hoja PACIENTES_WIDE guarda a la vez un valor y un texto en línea."},
      {row2(R"(<c r="C2"><is><t>4</t></is></c>)"),
       "La celda C2 de la hoja PACIENTES_WIDE guarda un texto en línea, que su tipo de celda no lleva."},
      {row2(R"(<c r="C2" t="s"><is><t>4</t></is></c>)"),
       "La celda C2 de la hoja PACIENTES_WIDE guarda un texto en línea, que su tipo de celda no lleva."},
      {row2(R"(<c r="C2" t="inlineStr"><v>3</v></c>)"),
       "La celda C2 de la hoja PACIENTES_WIDE es de texto en línea y guarda un valor en lugar del texto."},
  };
  for (const auto& c : cases) {
    try {
      stream(c.sheetData, nullptr, "PACIENTES_WIDE");
      ADD_FAILURE() << c.sheetData << ": read";
    } catch (const XlsxAmbiguityError& e) {
      EXPECT_EQ(e.what(), c.message + other) << c.sheetData;
    }
  }
}

// A value the reader takes is taken only in its schema's exact form: programs differ on what
// they make of any other ("true" is TRUE to one, FALSE to another; " 1" a style to one, none
// to another), so a sheet holding one is refused, naming the cell and the value as written.
TEST(WorksheetStream, RefusesValuesNotInTheirExactForm) {
  const std::string other =
      ", fuera de la forma exacta que fija el formato. Otros programas leerían el libro de otra forma que Sarvel, "
      "así que Sarvel no abre el workbook; el archivo queda como estaba.";
  const SharedStringTable strings = SharedStringTable::parse(
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>uno</t></si></sst>)");
  const CellDateStyles dates = CellDateStyles::parse(
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cellXfs>)"
      R"(<xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)");
  const std::string in = "La hoja PACIENTES_WIDE escribe ";
  const struct {
    std::string cell;
    std::string message;
  } cases[] = {
      {R"(<c r="b2"/>)", in + "la referencia de una celda de la fila 2 como 'b2'"},
      {R"(<c r="B02"/>)", in + "la referencia de una celda de la fila 2 como 'B02'"},
      {R"(<c r="B2" t="S"><v>0</v></c>)", in + "el tipo de la celda B2 como 'S'"},
      {R"(<c r="B2" t="string"><v>0</v></c>)", in + "el tipo de la celda B2 como 'string'"},
      {R"(<c r="B2" t="s"><v>+0</v></c>)", in + "el índice de texto compartido de la celda B2 como '+0'"},
      {R"(<c r="B2" t="s"><v> 0</v></c>)", in + "el índice de texto compartido de la celda B2 como ' 0'"},
      {R"(<c r="B2" t="s"><v></v></c>)", in + "el índice de texto compartido de la celda B2 como ''"},
      {R"(<c r="B2" t="s"><v>4294967296</v></c>)",
       in + "el índice de texto compartido de la celda B2 como '4294967296'"},
      {R"(<c r="B2" t="b"><v>true</v></c>)", in + "el valor booleano de la celda B2 como 'true'"},
      {R"(<c r="B2" t="b"><v>2</v></c>)", in + "el valor booleano de la celda B2 como '2'"},
      {R"(<c r="B2" t="b"><v></v></c>)", in + "el valor booleano de la celda B2 como ''"},
      {R"(<c r="B2" s=" 1"><v>45000</v></c>)", in + "el estilo de la celda B2 como ' 1'"},
      {R"(<c r="B2" s="+1"><v>45000</v></c>)", in + "el estilo de la celda B2 como '+1'"},
  };
  struct Sink final : WorksheetSink {
    void beginRow(int64_t) override {}
    void cell(const SheetCell&) override {}
    void endRow() override {}
  } sink;
  for (const auto& c : cases) {
    try {
      WorksheetStream::parse(
          R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="2">)" +
              c.cell + "</row></sheetData></worksheet>",
          &strings, sink, "PACIENTES_WIDE", &dates);
      ADD_FAILURE() << c.cell << ": read";
    } catch (const XlsxAmbiguityError& e) {
      EXPECT_EQ(e.what(), c.message + other) << c.cell;
      EXPECT_EQ(e.kind(), XlsxAmbiguityError::Kind::lexicalForm) << c.cell;
    }
  }
  // The same forms read where they are exact; a style index is read only where dates are.
  const auto seen = stream(R"(<row r="2"><c r="B2" t="b"><v>0</v></c><c r="C2" s=" 1"><v>45000</v></c></row>)",
                           &strings);
  EXPECT_EQ(seen, (std::vector<Seen>{{2, 2, "0", CellKind::boolean}, {2, 3, "45000", CellKind::number}}));

  // A shared-string cell names an item of a table: with none read, what it shows is another
  // program's guess.
  try {
    stream(R"(<row r="2"><c r="B2" t="s"><v>0</v></c></row>)", nullptr);
    ADD_FAILURE() << "read without a table";
  } catch (const XlsxAmbiguityError& e) {
    EXPECT_EQ(std::string(e.what()),
              "La celda B2 de la hoja worksheet.xml es de texto compartido, pero el libro no tiene una tabla de textos "
              "compartidos que Sarvel lea. Otros programas leerían el libro de otra forma que Sarvel, así que Sarvel "
              "no abre el workbook; el archivo queda como estaba.");
  }
}

// Cells are read where SpreadsheetML puts them (worksheet > sheetData > row > c, a value, a
// formula and an inline string right inside the cell); markup of other namespaces, extension
// lists and compatibility alternatives around what is not read (form controls) are no cells
// and no values.
TEST(WorksheetStream, ReadsCellsOnlyWhereSpreadsheetMLPutsThem) {
  const std::string ns = R"( xmlns:g="urn:ghost" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
                         R"( xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main")";
  struct Sink final : WorksheetSink {
    std::vector<Seen> seen;
    int64_t row = 0;
    void beginRow(int64_t r) override { row = r; }
    void cell(const SheetCell& c) override { seen.push_back({row, c.column, std::string(c.text), c.kind}); }
    void endRow() override {}
  } sink;
  WorksheetStream::parse(
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")" + ns + ">" +
          R"(<row r="7"><c r="A7"><v>fuera</v></c></row>)"  // no row outside sheetData
          R"(<sheetData><row r="1"><c r="A1"><g:v>9</g:v><v>1</v></c>)"
          R"(<g:c r="B1"><v>2</v></g:c>)"
          R"(<c r="C1"><v>4</v></c>)"
          R"(<c r="D1" t="inlineStr"><is><t>a</t><g:t>b</g:t></is></c>)"
          R"(<c r="E1"><x14:wrap><v>5</v></x14:wrap></c></row>)"
          R"(<g:row r="2"><c r="A2"><v>6</v></c></g:row></sheetData>)"
          R"(<extLst><ext uri="{1}"><g:row r="5"><g:c r="A5"><g:v>GHOST</g:v></g:c></g:row>)"
          R"(<row r="6"><c r="A6"><v>GHOST</v></c></row></ext></extLst>)"
          R"(<controls><mc:AlternateContent><mc:Choice Requires="x14"><control shapeId="1025" name="Casilla">)"
          R"(<controlPr><anchor><from><g:col>1</g:col><g:row>8</g:row></from></anchor></controlPr></control>)"
          R"(</mc:Choice><mc:Fallback><control shapeId="1025" name="Casilla"/></mc:Fallback></mc:AlternateContent>)"
          R"(</controls></worksheet>)",
      nullptr, sink);
  const auto n = CellKind::number;
  EXPECT_EQ(sink.seen, (std::vector<Seen>{{1, 1, "1", n}, {1, 3, "4", n}, {1, 4, "a", CellKind::other}, {1, 5, "", n}}));
}

TEST(WorksheetStream, ReadsElementsWrittenWithANamespacePrefix) {
  struct Sink final : WorksheetSink {
    std::vector<std::string> texts;
    void beginRow(int64_t) override {}
    void cell(const SheetCell& c) override { texts.emplace_back(c.text); }
    void endRow() override {}
  } sink;
  WorksheetStream::parse(
      R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
      R"(<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>hola</x:t></x:is></x:c><x:c r="B1"><x:v>2</x:v></x:c>)"
      R"(</x:row></x:sheetData></x:worksheet>)",
      nullptr, sink);
  EXPECT_EQ(sink.texts, (std::vector<std::string>{"hola", "2"}));
}

TEST(WorksheetStream, RefusesADocumentTypeDeclaration) {
  struct Sink final : WorksheetSink {
    void beginRow(int64_t) override {}
    void cell(const SheetCell&) override {}
    void endRow() override {}
  } sink;
  const std::string bomb =
      R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">]>)"
      R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>)";
  EXPECT_THROW(WorksheetStream::parse(bomb, nullptr, sink), XlsxError);
}

}  // namespace
}  // namespace sarvel::storage
