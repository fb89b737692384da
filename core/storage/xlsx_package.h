#pragma once
// An XLSX package open for reading: its workbooks, a workbook's managed worksheets with their
// part paths (in workbook order), its shared strings, and streaming of a worksheet's rows.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/cell_date_styles.h"
#include "core/storage/shared_string_table.h"
#include "core/storage/worksheet_stream.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

class XlsxPackage {
 public:
  struct Worksheet {
    std::optional<std::string> name;
    std::string path;
  };
  struct Workbook {
    std::string path;
    // The managed sheets, in workbook order: the sheet of each managed name, when its
    // relationship names a worksheet part. Sheets of other names are not listed.
    std::vector<Worksheet> worksheets;
    std::optional<std::string> sharedStringsPath;  // when the workbook declares one
    std::optional<std::string> stylesPath;         // when the workbook declares one
    bool date1904 = false;                         // serial day numbers count from 1904
  };

  // Throws ZipError when the file is not a readable ZIP archive.
  explicit XlsxPackage(const std::filesystem::path& file);

  const ZipArchive& archive() const { return archive_; }

  // The workbook part: the one that the package's root relationships name as the office
  // document, or none. Throws XlsxAmbiguityError when they name two, or give its relationship's
  // id to another relationship too, and StrictPackageError for a package of Strict Office
  // Open XML.
  std::optional<std::string> workbookPath() const;
  // Reads the content types part, when the package has one, for what is refused wherever it
  // stands: a name of Strict Office Open XML (StrictPackageError) and alternatives around its
  // Default and Override elements (XlsxAmbiguityError). Nothing else of it is read: a part that
  // is no content types part, or not well-formed, is copied by a save as it is.
  void checkContentTypes() const;
  // Reads a workbook part and its relationships, each name in the namespace that defines it
  // (r:id is the id of the relationships namespace; relationship types are compared whole).
  // Throws XlsxError when the workbook part is missing, not well-formed or not a workbook,
  // StrictPackageError for a relationship type of Strict Office Open XML, and
  // XlsxAmbiguityError for a package that other programs would read another way: a date1904
  // or TargetMode not written in its exact form; two sheets
  // whose names spreadsheet programs take for one where one of them bears a managed name, or
  // one such sheet named otherwise than the managed name ("pacientes_wide"); a relationship id
  // of a managed sheet, of the shared strings or of the styles that the relationships give to
  // more than one relationship; more than one shared-string table or style sheet; a managed
  // sheet's part that another sheet shows too (two managed sheets on one part, another sheet
  // with a managed sheet's relationship id, another relationship to a managed sheet's part).
  Workbook workbook(const std::string& path) const;
  // The shared-string table of a workbook, or none when it has none.
  std::optional<SharedStringTable> sharedStrings(const Workbook& workbook) const;
  // Which cell styles show dates or times; none does when the workbook has no style sheet.
  CellDateStyles dateStyles(const Workbook& workbook) const;
  // Streams a worksheet's rows; throws XlsxError when the part is missing or malformed, and
  // XlsxAmbiguityError naming `sheetName` for a sheet others would read another way
  // (WorksheetStream::read).
  void readWorksheet(const std::string& path, const SharedStringTable* sharedStrings, WorksheetSink& sink,
                     const CellDateStyles* dateStyles = nullptr, std::string_view sheetName = {}) const;

  // The name of the part `name` as the archive holds it (part names compare in either letter
  // case), or `name` itself when the package has no such part. Every part name this class
  // gives is so written, so that callers compare names as bytes.
  std::string partName(std::string name) const;

  // The part that a relationship target names, seen from the part `sourcePath`: a target
  // beginning with "/" is taken from the package root, any other from the source part's
  // folder; "." and ".." segments are resolved.
  static std::string resolveTarget(std::string_view sourcePath, std::string_view target);
  // The relationships part of a part: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
  static std::string relationshipsPath(std::string_view partPath);

 private:
  const ZipEntry& requireEntry(const std::string& path) const;
  ZipArchive archive_;
};

}  // namespace sarvel::storage
