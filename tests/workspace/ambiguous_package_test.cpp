// A workbook package that other programs read one way and Sarvel could read another (a
// relationship id or a sheet name given twice, two tables of one kind, a part two sheets show,
// a managed sheet's rows or cells placed otherwise than spreadsheet programs place them) is
// refused, naming what is ambiguous: validation says so, and a patch or a save writes nothing,
// no backup and no commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/storage/ooxml_packager.h"
#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/xlsx_writer.h"
#include "core/storage/zip_archive.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "tests/workspace/real_workbook_folder.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace {
namespace {

using namespace sarvel::workspace::testing;
using domain::FieldType;
using domain::ObservationValue;
using kernel::Text;
using nlohmann::json;

const std::string kRelationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string kOtherReading =
    " Otros programas leerían el libro de otra forma que Sarvel, así que Sarvel no abre el workbook; el archivo "
    "queda como estaba.";

std::string relationship(const std::string& id, const std::string& type, const std::string& target) {
  return R"(<Relationship Id=")" + id + R"(" Type=")" + kRelationshipType + type + R"(" Target=")" + target + R"("/>)";
}
std::string sheet(const std::string& name, const std::string& id) {
  return R"(<sheet name=")" + name + R"(" sheetId="9)" + id.substr(3) + R"(" r:id=")" + id + R"("/>)";
}

// The package's parts by path, in the package's order; a part added goes last.
class Parts {
 public:
  explicit Parts(const fs::path& file) {
    const storage::ZipArchive archive(file);
    for (const storage::ZipEntry& entry : archive.entries()) entries_.push_back({entry.path, archive.readAll(entry)});
  }
  std::string& operator[](const std::string& path) {
    for (auto& entry : entries_) {
      if (entry.path == path) return entry.data;
    }
    entries_.push_back({path, {}});
    return entries_.back().data;
  }
  // `text` inserted where `before` first stands in the part.
  void insert(const std::string& path, const std::string& before, const std::string& text) {
    std::string& data = (*this)[path];
    const auto at = data.find(before);
    ASSERT_NE(at, std::string::npos) << path << " holds no " << before;
    data.insert(at, text);
  }
  void write(const fs::path& file) const { storage::OOXMLPackager::write(entries_, file); }

 private:
  std::vector<storage::OOXMLPackage::Entry> entries_;
};

class AmbiguousPackageTest : public RealWorkbookFolderTest {
 protected:
  AmbiguousPackageTest() : RealWorkbookFolderTest("sarvel-ambiguous-package") {}
  domain::Study startingStudy() const override {
    auto nota = variable("nota", FieldType::text);
    return domain::Study(kernel::Uuid::random(), "estudio", {variable("edad", FieldType::numeric), nota},
                         {domain::Catalog{"SEXO", {"Hombre", "Mujer"}}}, domain::Timepoint::standard(),
                         {domain::Subject(domain::RecordID(Text("P1")),
                                          {{Text("edad"), ObservationValue::numeric(40)},
                                           {Text("nota"), ObservationValue::text(Text("texto libre"))}},
                                          {})});
  }

  WriteTrace trace() const { return WriteTrace::of(workbook); }
};

// The workbook the creator writes names its sheets INSTRUCCIONES, DICCIONARIO, CATALOGOS,
// PACIENTES_WIDE, REFERENCIAS and CHANGELOG, rId1 to rId6, parts sheet1.xml to sheet6.xml.
TEST_F(AmbiguousPackageTest, IsRefusedNamingWhatIsGivenTwiceAndNothingIsWritten) {
  const std::string rels = "xl/_rels/workbook.xml.rels";
  const std::string patients = "xl/worksheets/sheet4.xml";
  const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  const std::string notas = storage::OOXMLBuilder::renderWorksheet({});
  const struct Case {
    const char* name;
    std::function<void(Parts&)> edit;
    std::string message;  // empty: the package reads as it should
  } cases[] = {
      {"a fourth sheet NOTAS whose relationship reuses the patients sheet's id",
       [&](Parts& p) {
         p.insert("xl/workbook.xml", "</sheets>", sheet("NOTAS", "rId4"));
         p.insert(rels, "</Relationships>", relationship("rId4", "worksheet", "worksheets/notas.xml"));
         p["xl/worksheets/notas.xml"] = notas;
       },
       "La parte " + rels + " del libro da el identificador de relación 'rId4' a más de una relación." + kOtherReading},
      {"the dictionary's id given first to another part",
       [&](Parts& p) { p.insert(rels, R"(<Relationship Id="rId1")", relationship("rId2", "worksheet", "worksheets/notas.xml"));
       },
       "La parte " + rels + " del libro da el identificador de relación 'rId2' a más de una relación." + kOtherReading},
      {"the shared strings under the id of a sheet that is not managed",
       [&](Parts& p) {
         p.insert(rels, "</Relationships>", relationship("rId5", "sharedStrings", "sharedStrings.xml"));
       },
       "La parte " + rels + " del libro da el identificador de relación 'rId5' a más de una relación." + kOtherReading},
      {"the shared strings and the styles under one id",
       [&](Parts& p) {
         p.insert(rels, "</Relationships>",
                  relationship("rId7", "styles", "styles.xml") + relationship("rId7", "sharedStrings", "ss.xml"));
       },
       "La parte " + rels + " del libro da el identificador de relación 'rId7' a más de una relación." + kOtherReading},
      {"the patients sheet named twice",
       [&](Parts& p) {
         p.insert("xl/workbook.xml", "</sheets>", sheet("PACIENTES_WIDE", "rId7"));
         p.insert(rels, "</Relationships>", relationship("rId7", "worksheet", "worksheets/notas.xml"));
         p["xl/worksheets/notas.xml"] = notas;
       },
       "El libro tiene dos hojas llamadas 'PACIENTES_WIDE'." + kOtherReading},
      {"a sheet whose name differs only in letter case, before the managed one",
       [&](Parts& p) { p.insert("xl/workbook.xml", "<sheet ", sheet("pacientes_Wide", "rId7")); },
       "El libro tiene dos hojas de un mismo nombre, 'pacientes_Wide' y 'PACIENTES_WIDE': los nombres de hoja no "
       "distinguen mayúsculas." +
           kOtherReading},
      {"a name that folds to a managed one (long s)",
       [&](Parts& p) { p.insert("xl/workbook.xml", "</sheets>", sheet("Catalogo\u017F", "rId7")); },
       "El libro tiene dos hojas de un mismo nombre, 'CATALOGOS' y 'Catalogo\u017F': los nombres de hoja no "
       "distinguen mayúsculas." +
           kOtherReading},
      {"two shared-string tables",
       [&](Parts& p) {
         p.insert(rels, "</Relationships>",
                  relationship("rId7", "sharedStrings", "sharedStrings.xml") +
                      relationship("rId8", "sharedStrings", "sharedStrings2.xml"));
       },
       "La parte " + rels + " del libro declara más de una tabla de textos compartidos." + kOtherReading},
      {"two style sheets",
       [&](Parts& p) {
         p.insert(rels, "</Relationships>",
                  relationship("rId7", "styles", "styles.xml") + relationship("rId8", "styles", "styles2.xml"));
       },
       "La parte " + rels + " del libro declara más de una hoja de estilos." + kOtherReading},
      {"two workbooks in the package",
       [&](Parts& p) {
         p.insert("_rels/.rels", "</Relationships>", relationship("rId2", "officeDocument", "xl/workbook2.xml"));
       },
       "La parte _rels/.rels del libro declara más de un libro principal." + kOtherReading},
      {"a sheet whose name LibreOffice takes for the patients sheet (dotless i)",
       [&](Parts& p) { p.insert("xl/workbook.xml", "</sheets>", sheet("PAC\u0131ENTES_WIDE", "rId7")); },
       "El libro tiene dos hojas de un mismo nombre, 'PACIENTES_WIDE' y 'PAC\u0131ENTES_WIDE': los nombres de hoja no "
       "distinguen mayúsculas." +
           kOtherReading},
      {"the only patients sheet named in lower case",
       [&](Parts& p) { replace(p["xl/workbook.xml"], R"(name="PACIENTES_WIDE")", R"(name="pacientes_wide")"); },
       "El libro tiene la hoja 'pacientes_wide', que otros programas toman por la hoja PACIENTES_WIDE: los nombres de "
       "hoja no distinguen mayúsculas." +
           kOtherReading},
      {"two managed sheets on one part",
       [&](Parts& p) { replace(p[rels], "worksheets/sheet4.xml", "worksheets/sheet3.xml"); },
       "Las hojas 'CATALOGOS' y 'PACIENTES_WIDE' del libro muestran la misma parte xl/worksheets/sheet3.xml." +
           kOtherReading},
      {"another sheet under the patients sheet's relationship",
       [&](Parts& p) { p.insert("xl/workbook.xml", "</sheets>", sheet("NOTAS", "rId4")); },
       "Las hojas 'PACIENTES_WIDE' y 'NOTAS' del libro muestran la misma parte xl/worksheets/sheet4.xml." +
           kOtherReading},
      {"another relationship to the patients sheet's part, its name in other letter case",
       [&](Parts& p) {
         p.insert("xl/workbook.xml", "<sheet ", sheet("NOTAS", "rId7"));
         p.insert(rels, "</Relationships>", relationship("rId7", "worksheet", "Worksheets/SHEET4.xml"));
       },
       "La parte " + rels + " del libro da la parte xl/worksheets/sheet4.xml de la hoja PACIENTES_WIDE también a la "
       "relación 'rId7'." +
           kOtherReading},
      {"a patients row numbered twice",
       [&](Parts& p) { p.insert(patients, "</sheetData>", R"(<row r="2"><c r="A2" t="inlineStr"><is><t>P9</t></is></c></row>)"); },
       "La hoja PACIENTES_WIDE tiene dos veces la fila 2." + kOtherReading},
      {"a cell named in another row",
       [&](Parts& p) {
         p.insert(patients, "</sheetData>",
                  R"(<row r="3"><c r="A3" t="inlineStr"><is><t>P9</t></is></c><c r="B5"><v>50</v></c></row>)");
       },
       "La hoja PACIENTES_WIDE tiene la celda B5 dentro de la fila 3." + kOtherReading},
      {"a row past the last row",
       [&](Parts& p) {
         p.insert(patients, "</sheetData>",
                  R"(<row r="1048577"><c r="A1048577" t="inlineStr"><is><t>P9</t></is></c></row>)");
       },
       "La hoja PACIENTES_WIDE tiene una fila 1048577, más allá de la última fila de una hoja (1048576)." +
           kOtherReading},
      {"a cell past the last column",
       [&](Parts& p) {
         p.insert(patients, "</sheetData>",
                  R"(<row r="3"><c r="A3" t="inlineStr"><is><t>P9</t></is></c><c r="XFE3"><v>50</v></c></row>)");
       },
       "La hoja PACIENTES_WIDE tiene en la fila 3 la celda XFE3, más allá de la última columna de una hoja (XFD)." +
           kOtherReading},
      {"a number cell holding a value and an inline string",
       [&](Parts& p) {
         p.insert(patients, "</sheetData>",
                  R"(<row r="3"><c r="A3" t="inlineStr"><is><t>P9</t></is></c><c r="B3"><v>3</v><is><t>4</t></is></c></row>)");
       },
       "La celda B3 de la hoja PACIENTES_WIDE guarda a la vez un valor y un texto en línea." + kOtherReading},
      {"a dictionary row numbered twice",
       [&](Parts& p) { p.insert("xl/worksheets/sheet2.xml", R"(<row r="3")", R"(<row r="2"/>)"); },
       "La hoja DICCIONARIO tiene dos veces la fila 2." + kOtherReading},
      // What is not ambiguous still reads: a fourth sheet with an id of its own, a name that
      // only resembles a managed one, one table of each kind, an id repeated where no
      // relationship Sarvel reads has it.
      {"nothing given twice",
       [&](Parts& p) {
         p.insert("xl/workbook.xml", "</sheets>", sheet("NOTAS", "rId7") + sheet("PACIENTES_WIDE2", "rId8"));
         p.insert(rels, "</Relationships>",
                  relationship("rId7", "worksheet", "worksheets/notas.xml") +
                      relationship("rId8", "worksheet", "worksheets/notas.xml") +
                      relationship("rId9", "styles", "styles.xml") + relationship("rId10", "hyperlink", "a") +
                      relationship("rId10", "hyperlink", "b"));
         p["xl/worksheets/notas.xml"] = notas;
       },
       ""},
  };
  const json catalogOnly = {
      {"operations", json::array({{{"op", "upsertCatalog"}, {"catalog", {{"name", "NUEVO"}, {"values", {"a"}}}}}})}};
  writeText(patchFile, catalogOnly.dump());
  const domain::Study study = storage::WorkbookReader::loadStudySync(workbook);
  const fs::path created = temp.path() / "created.xlsx";
  fs::copy_file(workbook, created);
  SarvelGitWorkspace(workbook, services).checkpoint(workbook, "sarvel: save workbook");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts(created);
    c.edit(parts);
    parts.write(workbook);
    const storage::SarvelWorkbookValidationReport report = storage::SarvelWorkbookValidator::validate(workbook);
    if (c.message.empty()) {
      EXPECT_TRUE(report.isValid()) << (report.errors.empty() ? "" : report.errors.front().str());
      const domain::Study read = storage::WorkbookReader::loadStudySync(workbook);
      EXPECT_EQ(read.dictionary(), study.dictionary());
      EXPECT_EQ(read.subjects(), study.subjects());
      EXPECT_FALSE(service.apply(workbook, patchFile, "sarvel: catalog").unchanged);
      continue;
    }
    EXPECT_EQ(report.errors, std::vector<Text>{Text(c.message)});
    const WriteTrace before = trace();
    const SarvelWorkbookPatchReport checked = service.validate(workbook, patchFile);
    EXPECT_FALSE(checked.isValid);
    EXPECT_EQ(checked.errors, std::vector<std::string>{c.message});
    try {
      service.apply(workbook, patchFile, "sarvel: catalog");
      ADD_FAILURE() << "applied";
    } catch (const storage::XlsxAmbiguityError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    try {
      storage::XLSXWriter::writeInPlace(study, workbook);
      ADD_FAILURE() << "saved";
    } catch (const storage::XlsxAmbiguityError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_TRUE(trace() == before) << "a refused write left something behind";
    EXPECT_TRUE(fs::is_empty(tmpdir));
  }
}

}  // namespace
}  // namespace sarvel::workspace
