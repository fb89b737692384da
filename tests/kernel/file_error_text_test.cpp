/*
 * Tests that describeFileError turns an errno value, given as an int or as a generic error_code,
 * into a Spanish phrase, and gives strerror's text for values it does not map. An error code that
 * the filesystem library reports for a missing file must map to the same phrase. The workbook
 * digest and the ZIP writer must put that phrase into their own Spanish messages.
 */
#include "core/kernel/file_error_text.h"

#include "core/kernel/files.h"
#include "core/storage/stable_workbook_digest.h"
#include "core/storage/zip_archive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace sarvel::kernel {
namespace {

TEST(DescribeFileError, CommonFileErrorsInSpanishOthersInTheSystemsWords) {
  // EACCES and EPERM share one phrase, as do ENOSPC and EDQUOT.
  const std::pair<int, const char*> cases[] = {
      {ENOENT, "el archivo o la carpeta no existe"},
      {EACCES, "no hay permiso para acceder a él"},
      {EPERM, "no hay permiso para acceder a él"},
      {EISDIR, "es una carpeta, no un archivo"},
      {ENOTDIR, "una parte de la ruta no es una carpeta"},
      {ENOSPC, "no queda espacio en el disco"},
      {EDQUOT, "no queda espacio en el disco"},
      {EROFS, "el sistema de archivos es de solo lectura"},
      {EIO, "el disco dio un error de lectura o escritura"},
      {EFBIG, "el archivo es demasiado grande para el disco"},
  };
  for (const auto& [errnum, text] : cases) {
    EXPECT_EQ(describeFileError(errnum), text) << errnum;
    EXPECT_EQ(describeFileError(std::error_code(errnum, std::generic_category())), text) << errnum;
  }
  // EMFILE has no phrase of its own, so its text must equal strerror's.
  EXPECT_EQ(describeFileError(EMFILE), std::string(std::strerror(EMFILE)));
}

TEST(DescribeFileError, AFilesystemErrorCodeOfAMissingFile) {
  std::error_code error;
  // The error_code overload reports the failure through error instead of throwing.
  [[maybe_unused]] const auto size = std::filesystem::file_size("/nonexistent-sarvel-folder/x.xlsx", error);
  ASSERT_TRUE(error);
  EXPECT_EQ(describeFileError(error), "el archivo o la carpeta no existe");
}

// Messages that are Spanish sentences carry the reason in Spanish too.
TEST(DescribeFileError, SpanishSentencesOfTheWorkbookFilesCarryASpanishReason) {
  const std::filesystem::path missing = std::filesystem::temp_directory_path() / "sarvel-no-such-folder" / "Registro.xlsx";
  try {
    storage::StableWorkbookDigest::fingerprint(missing);
    // ADD_FAILURE lets the test go on, so the ZIP check still runs.
    ADD_FAILURE() << "a missing file was read";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), "No se pudo leer el archivo Registro.xlsx: el archivo o la carpeta no existe");
  }
  try {
    storage::ZipArchiveWriter writer(missing);
    ADD_FAILURE() << "an archive was created in a missing folder";
  } catch (const storage::ZipError& error) {
    // The messages name only the file, not its folder, and this one ends with a period that the
    // digest's message lacks.
    EXPECT_EQ(std::string(error.what()),
              "No se pudo crear el archivo ZIP Registro.xlsx: el archivo o la carpeta no existe.");
  }
}

}  // namespace
}  // namespace sarvel::kernel
