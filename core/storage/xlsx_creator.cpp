/*
 * Builds a new study workbook and writes it over the destination. Each of the six sheets is
 * rendered to worksheet XML first. The package parts (content types, relationships, workbook,
 * styles and the sheets) are then listed as entries and handed to the packager through
 * replaceWithPackage. Validation and packaging failures both surface as CreateError, whose kind
 * tells them apart. The blueprint overload validates before anything else runs, so an invalid
 * blueprint never reaches the file system.
 */
#include "core/storage/xlsx_creator.h"

#include <utility>

#include "core/kernel/files.h"
#include "core/storage/ooxml_builder.h"
#include "core/storage/ooxml_packager.h"
#include "core/storage/package_replacement.h"
#include "core/storage/schema_sheet_renderer.h"

namespace sarvel::storage {

namespace fs = std::filesystem;
using domain::StudyBlueprint;

// Every description is joined into the message before the errors are moved into the exception. One
// error gives its description alone; three give three lines with two newlines between them.
CreateError CreateError::validation(std::vector<StudyBlueprint::ValidationError> errors) {
  std::string message;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) message += '\n';
    message += errors[i].description();
  }
  return CreateError(Kind::validation, std::move(errors), message);
}

CreateError CreateError::packaging(const std::string& text) { return CreateError(Kind::packaging, {}, text); }

namespace {

// A sheet's name in the workbook paired with its rendered worksheet XML. The array order decides
// both the workbook's sheet order and the sheetN.xml part each sheet lands in.
struct SheetSpec {
  std::string name;
  std::string xml;
};

// A worksheet of text cells, one row per list, the cells from column A.
std::string textSheet(const std::vector<std::vector<std::string>>& rows) {
  // Rows and columns are numbered from 1: the string at rows[1][2] becomes the cell at column 3 of
  // row 2. An empty inner list still yields a numbered row with no cells.
  std::vector<OOXMLBuilder::Row> built;
  built.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    OOXMLBuilder::Row row;
    row.number = static_cast<int64_t>(r + 1);
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      row.cells.push_back(OOXMLBuilder::renderHeaderCell(
          OOXMLBuilder::cellReference(static_cast<int64_t>(c + 1), row.number), rows[r][c]));
    }
    built.push_back(std::move(row));
  }
  return OOXMLBuilder::renderWorksheet(built);
}

std::string instructionsSheet(const domain::Study& study) {
  return textSheet({
      {"Sarvel \xE2\x80\x94 " + study.name().str()},
      {""},
      {"DICCIONARIO: una fila por variable, 19 columnas de metadatos."},
      {"CATALOGOS: enumeraciones, una columna por cat\xC3\xA1logo."},
      {"PACIENTES_WIDE: una fila por paciente (la primera columna es el record_id)."},
      {""},
      {"Missing codes:"},
      {"  -99  No aplica"},
      {"  -88  No recogido"},
      {"  -77  Rechazo del paciente"},
      {"  -66  Perdido en seguimiento"},
  });
}

std::string referencesSheet() { return textSheet({{"Referencias bibliogr\xC3\xA1" "ficas"}}); }

// The date is the clock's current time in UTC, so a fixed clock makes this sheet reproducible.
std::string changelogSheet(const domain::Study& study, const kernel::Clock& clock) {
  return textSheet({
      {"version", "date", "notes"},
      {"v1", kernel::formatUTCTime(clock.now(), "%Y-%m-%d"), "Estudio creado con Sarvel: " + study.name().str()},
  });
}

}  // namespace

fs::path XLSXCreator::create(const StudyBlueprint& blueprint, const fs::path& destination,
                             const kernel::Text& recordIdHeader, const kernel::Clock& clock) {
  // Validation comes first: on any problem the exception is thrown before a study is made or a
  // file is touched.
  auto errors = blueprint.validate();
  if (!errors.empty()) throw CreateError::validation(std::move(errors));
  return create(blueprint.makeStudy(), destination, recordIdHeader, clock);
}

fs::path XLSXCreator::create(const domain::Study& study, const fs::path& destination,
                             const kernel::Text& recordIdHeader, const kernel::Clock& clock) {
  const SheetSpec sheets[] = {
      {"INSTRUCCIONES", instructionsSheet(study)},
      {"DICCIONARIO", SchemaSheetRenderer::renderDictionarySheet(study)},
      {"CATALOGOS", SchemaSheetRenderer::renderCatalogosSheet(study)},
      {"PACIENTES_WIDE", SchemaSheetRenderer::renderPatientsSheet(study, recordIdHeader)},
      {"REFERENCIAS", referencesSheet()},
      {"CHANGELOG", changelogSheet(study, clock)},
  };
  // Must equal the number of entries in sheets. Content types and workbook relationships are
  // rendered for this count, while the sheet names and sheet parts come from the array.
  constexpr int64_t kSheetCount = 6;

  std::vector<std::string> names;
  for (const auto& sheet : sheets) names.push_back(sheet.name);
  std::vector<OOXMLPackage::Entry> entries;
  entries.push_back({"[Content_Types].xml", OOXMLBuilder::renderContentTypes(kSheetCount)});
  entries.push_back({"_rels/.rels", OOXMLBuilder::renderRootRels()});
  entries.push_back({"xl/workbook.xml", OOXMLBuilder::renderWorkbook(names)});
  entries.push_back({"xl/_rels/workbook.xml.rels", OOXMLBuilder::renderWorkbookRels(kSheetCount)});
  entries.push_back({"xl/styles.xml", OOXMLBuilder::renderStyles()});
  for (std::size_t i = 0; i < std::size(sheets); ++i) {
    // Sheet i is stored as sheet(i+1).xml, so INSTRUCCIONES is sheet1.xml and CHANGELOG is
    // sheet6.xml.
    entries.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i].xml});
  }

  // Built before the write so both catch paths can name the file the user chose rather than the
  // temporary one.
  const std::string cannotCreate = "No se pudo crear el archivo .xlsx: " + destination.filename().string();
  try {
    replaceWithPackage(destination, [&](const fs::path& temporary) { OOXMLPackager::write(entries, temporary, clock); });
  } catch (const OOXMLPackage::PackageError& e) {
    // The package is written under a hidden name beside the destination; the message names
    // the file the user chose.
    if (e.kind() == OOXMLPackage::PackageError::Kind::cannotCreate) throw CreateError::packaging(cannotCreate);
    throw CreateError::packaging(e.what());
  } catch (const kernel::FileError&) {
    throw CreateError::packaging(cannotCreate);
  }
  return destination;
}

}  // namespace sarvel::storage
