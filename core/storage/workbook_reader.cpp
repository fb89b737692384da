/*
 * Turns a workbook file into a study. It opens the package, checks its content types and loads the
 * shared strings, then streams the dictionary and catalogs sheets through their parsers in the
 * workbook's sheet order. The patients sheet is only noted during that walk and parsed afterwards,
 * because its parser is built from the finished dictionary. The result also records what the study
 * leaves out: absent sheets, cells no parser carried, and whether the file stayed unchanged during
 * the read. readBack runs the same parsers over freshly rendered sheets instead of a file.
 */
#include "core/storage/workbook_reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/storage/catalog_parser.h"
#include "core/storage/dictionary_parser.h"
#include "core/storage/patients_parser.h"
#include "core/storage/read_limits.h"
#include "core/storage/schema_sheet_renderer.h"
#include "core/storage/unread_cells.h"
#include "core/storage/workbook_layout.h"
#include "core/storage/worksheet_stream.h"
#include "core/storage/xlsx_package.h"
#include "core/storage/xlsx_repository_error.h"

namespace sarvel::storage {

// Keeps only the study; the accounting in Read is discarded.
domain::Study WorkbookReader::loadStudySync(const std::filesystem::path& file) { return readSync(file).study; }

WorkbookReader::Read WorkbookReader::readSync(const std::filesystem::path& file) { return read(file, true); }

// Passing false makes the patients parser count rows without building subjects.
WorkbookReader::Read WorkbookReader::readWithoutSubjectsSync(const std::filesystem::path& file) {
  return read(file, false);
}

namespace {

// Streams one managed sheet; a read limit it goes beyond is named by the sheet.
void readSheet(const XlsxPackage& package, const XlsxPackage::Worksheet& sheet, const SharedStringTable* strings,
               WorksheetSink& sink, const CellDateStyles* dateStyles = nullptr) {
  // The sheet is labelled by its name, or by its package path when the workbook gives it no name.
  try {
    package.readWorksheet(sheet.path, strings, sink, dateStyles, sheet.name.value_or(sheet.path));
  } catch (const XlsxLimitError& e) {
    // Rethrows the limit error with the sheet named in it, so the message says which sheet went
    // beyond the limit.
    throw e.forSheet(sheet.name.value_or(sheet.path));
  }
}

}  // namespace

WorkbookReader::Read WorkbookReader::read(const std::filesystem::path& file, bool buildSubjects) {
  // Taken before the package is opened and compared again once every sheet has been read, so that
  // any change in between leaves the stamp empty.
  const std::optional<kernel::FileStamp> before = kernel::fileStamp(file);
  std::optional<XlsxPackage> package;
  try {
    package.emplace(file);
  } catch (const DamagedZipError&) {
    throw;  // names the entry at fault
  } catch (const ZipError&) {
    throw XLSXRepositoryError::cannotOpenFile(file);
  }
  const std::optional<std::string> workbookPath = package->workbookPath();
  // A package without a workbook part is treated as a file that cannot be opened.
  if (!workbookPath) throw XLSXRepositoryError::cannotOpenFile(file);
  package->checkContentTypes();
  const XlsxPackage::Workbook workbook = package->workbook(*workbookPath);
  std::optional<SharedStringTable> sharedStrings;
  try {
    // The shared strings are optional; a missing table reaches the parsers as a null pointer.
    sharedStrings = package->sharedStrings(workbook);
  } catch (const XlsxLimitError& e) {
    throw e.forSharedStrings();
  }
  const SharedStringTable* strings = sharedStrings ? &*sharedStrings : nullptr;
  // A workbook with no sheets at all gets the same error as one without a dictionary sheet.
  if (workbook.worksheets.empty()) throw XLSXRepositoryError::missingSheet(std::string(WorkbookLayout::kDictionarySheet));

  bool sawDictionary = false;
  bool sawCatalogs = false;
  UnreadCells unreadDictionary;
  UnreadCells unreadCatalogs;
  UnreadCells unreadPatients;
  std::vector<domain::VariableDef> dictionary;
  std::vector<domain::Catalog> catalogs;
  const XlsxPackage::Worksheet* patientsSheet = nullptr;
  // Unnamed sheets are skipped. A later sheet with a managed name replaces the earlier one's
  // results, and for the patients sheet the last one wins.
  for (const XlsxPackage::Worksheet& sheet : workbook.worksheets) {
    if (!sheet.name) continue;
    if (*sheet.name == WorkbookLayout::kDictionarySheet) {
      DictionaryParser parser;
      readSheet(*package, sheet, strings, parser);
      dictionary = parser.finish();
      unreadDictionary = parser.unreadCells();
      sawDictionary = true;
    } else if (*sheet.name == WorkbookLayout::kCatalogsSheet) {
      CatalogParser parser;
      readSheet(*package, sheet, strings, parser);
      catalogs = parser.finish();
      unreadCatalogs = parser.unreadCells();
      sawCatalogs = true;
    } else if (*sheet.name == WorkbookLayout::kPatientsSheet) {
      // Only remembered here; parsing waits until the dictionary is complete, whichever order the
      // sheets come in.
      patientsSheet = &sheet;
    }
  }
  if (!sawDictionary) throw XLSXRepositoryError::missingSheet(std::string(WorkbookLayout::kDictionarySheet));

  // The timepoints never come from the workbook; header suffixes are matched against this fixed
  // list.
  const std::vector<domain::Timepoint>& timepoints = domain::Timepoint::standard();
  std::vector<domain::Subject> subjects;
  std::size_t subjectCount = 0;
  if (patientsSheet != nullptr) {
    // A number cell of any column reads as the date or time its style shows. A read that only
    // accounts for the sheet's cells reads the style sheet too, so that it fails where a load
    // fails.
    const CellDateStyles dateStyles = package->dateStyles(workbook);
    // date1904 shifts how date-styled numbers are read; with buildSubjects false, finish() gives
    // no subjects while subjectRows() still counts them.
    PatientsParser parser(dictionary, timepoints, workbook.date1904, buildSubjects);
    readSheet(*package, *patientsSheet, strings, parser, &dateStyles);
    subjects = parser.finish();
    subjectCount = parser.subjectRows();
    unreadPatients = parser.unreadCells();
  }
  // Each read gets a new random identity; the name is the stem, so "trial.v2.xlsx" gives
  // "trial.v2".
  Read read{domain::Study(kernel::Uuid::random(), kernel::Text(file.stem().string()), std::move(dictionary),
                          std::move(catalogs), timepoints, std::move(subjects)),
            {},
            std::nullopt,
            subjectCount,
            {}};
  // The stamp is kept only when both samples exist and are equal; a file whose stamp cannot be
  // taken has none.
  if (before && before == kernel::fileStamp(file)) read.stamp = before;
  if (!sawCatalogs) read.absentSheets.emplace_back(WorkbookLayout::kCatalogsSheet);
  if (patientsSheet == nullptr) read.absentSheets.emplace_back(WorkbookLayout::kPatientsSheet);
  // This fixed order gives unreadData its documented order, whatever order the sheets have in the
  // workbook.
  const std::pair<std::string_view, const UnreadCells*> sheets[] = {
      {WorkbookLayout::kDictionarySheet, &unreadDictionary},
      {WorkbookLayout::kCatalogsSheet, &unreadCatalogs},
      {WorkbookLayout::kPatientsSheet, &unreadPatients}};
  for (const auto& [sheet, cells] : sheets) {
    if (!cells->empty()) read.unreadData.push_back(cells->message(sheet));
  }
  return read;
}

// The dictionary is parsed first because the patients parser is built from the dictionary that was
// read back, not from the study's own.
domain::Study WorkbookReader::readBack(const domain::Study& study) {
  DictionaryParser dictionaryParser;
  WorksheetStream::parse(SchemaSheetRenderer::renderDictionarySheet(study), nullptr, dictionaryParser);
  std::vector<domain::VariableDef> dictionary = dictionaryParser.finish();
  CatalogParser catalogParser;
  WorksheetStream::parse(SchemaSheetRenderer::renderCatalogosSheet(study), nullptr, catalogParser);
  // Under the record-id header a save writes (XLSXWriter).
  const std::vector<domain::Timepoint>& timepoints = domain::Timepoint::standard();
  PatientsParser patientsParser(dictionary, timepoints);
  WorksheetStream::parse(SchemaSheetRenderer::renderPatientsSheet(study, WorkbookLayout::kRecordIdHeader), nullptr,
                         patientsParser);
  // Unlike read, this keeps the given study's identity and name instead of making new ones.
  return domain::Study(study.id(), study.name(), std::move(dictionary), catalogParser.finish(), timepoints,
                       patientsParser.finish());
}

}  // namespace sarvel::storage
