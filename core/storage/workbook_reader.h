#pragma once
// Reads a study from a workbook file: the dictionary sheet (required), the catalogs sheet and
// the patients sheet (both optional), each streamed once; other sheets are never decoded.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/study.h"
#include "core/kernel/files.h"

namespace sarvel::storage {

class WorkbookReader {
 public:
  WorkbookReader() = delete;

  // A new study (new identity) named after the file without its last extension, with the
  // standard timepoints. Throws XLSXRepositoryError (cannot open, missing dictionary sheet,
  // missing required header, unknown field type), or the XLSX layer's XlsxError/ZipError for
  // a damaged package; a workbook beyond the read limits (ReadLimits) throws XlsxLimitError
  // naming the sheet, before memory grows. The file is never written.
  static domain::Study loadStudySync(const std::filesystem::path& file);

  struct Read {
    domain::Study study;
    // One message per managed sheet that holds non-empty cells the study does not carry
    // (UnreadCells), in the order DICCIONARIO, CATALOGOS, PACIENTES_WIDE; empty when every
    // cell reaches the study. A save would drop those cells.
    std::vector<std::string> unreadData;
    // The file's stamp as it was read; none when it changed while it was being read.
    std::optional<kernel::FileStamp> stamp;
    // The patients sheet's rows read as subjects.
    std::size_t subjectCount = 0;
    // The managed sheets that the workbook lacks, of "CATALOGOS" and "PACIENTES_WIDE" in this
    // order: a read needs only the dictionary, a save needs all three.
    std::vector<std::string> absentSheets;
  };
  // The load above, keeping account of the cells that do not reach the study.
  static Read readSync(const std::filesystem::path& file);
  // The same reading of the three managed sheets, with the subjects counted but not built: the
  // study holds none (what a save checks before it replaces a workbook, and validation, need
  // no values). Throws as loadStudySync.
  static Read readWithoutSubjectsSync(const std::filesystem::path& file);

  // The study that a save of `study` followed by a load gives back, found in memory: its
  // managed sheets rendered and read by the same rules (texts of variables trimmed, numbers
  // read from text, the standard timepoints, ...). Keeps the study's identity and name.
  // Throws SheetRenderError when the study cannot be saved at all.
  static domain::Study readBack(const domain::Study& study);

 private:
  static Read read(const std::filesystem::path& file, bool buildSubjects);
};

}  // namespace sarvel::storage
