#include "core/storage/xlsx_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/kernel/files.h"
#include "core/storage/xlsx_package.h"
#include "core/storage/schema_sheet_renderer.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

namespace fs = std::filesystem;

WriterError WriterError::cannotReadSource(const std::string& fileName) {
  return WriterError(Kind::cannotReadSource, fileName, "No se pudo leer el archivo origen: " + fileName);
}
WriterError WriterError::cannotCreateDestination(const std::string& fileName) {
  return WriterError(Kind::cannotCreateDestination, fileName, "No se pudo crear el archivo destino: " + fileName);
}
WriterError WriterError::missingSheet(const std::string& sheet) {
  return WriterError(Kind::missingSheet, sheet, "El workbook no contiene la hoja " + sheet + ".");
}
WriterError WriterError::malformedWorkbook(const std::string& detail) {
  return WriterError(Kind::malformedWorkbook, detail, "Workbook con estructura inesperada: " + detail);
}
WriterError WriterError::missingPatientsSheet() {
  return WriterError(Kind::missingPatientsSheet, "", "El workbook no contiene la hoja PACIENTES_WIDE.");
}

namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr int kMaxBackupAttempts = 1000;


[[noreturn]] void fail(const std::string& what, const fs::path& path) {
  throw kernel::FileError(what + " " + path.string() + ": " + std::strerror(errno));
}

void copyContent(int from, int to, const fs::path& source) {
  bool useCopyRange = true;
  for (;;) {
    if (useCopyRange) {
      const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
      if (n > 0) continue;
      if (n == 0) return;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) fail("cannot copy", source);
      useCopyRange = false;
    }
    std::array<char, 1 << 16> buffer;
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read", source);
    }
    if (n == 0) return;
    kernel::FileSink(to).write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

struct ManagedSheet {
  const char* name;
  std::optional<std::string> path;
};

}  // namespace

fs::path XLSXWriter::backupURL(const fs::path& workbook, const kernel::Clock& clock, int attempt) {
  std::string name = workbook.stem().string() + ".bak." + kernel::formatLocalTime(clock.now(), "%Y-%m-%d_%H-%M-%S");
  if (attempt > 1) name += "-" + std::to_string(attempt);
  name += ".xlsx";
  return workbook.parent_path() / name;
}

fs::path XLSXWriter::makeBackupCopy(const fs::path& workbook, const kernel::Clock& clock) {
  kernel::UniqueFd source(::open(workbook.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) fail("cannot open", workbook);
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) fail("cannot read the attributes of", workbook);

  for (int attempt = 1; attempt <= kMaxBackupAttempts; ++attempt) {
    const fs::path backup = backupURL(workbook, clock, attempt);
    kernel::UniqueFd out(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) {
      // Two saves within one second find the first name taken: the next suffix serves, and
      // the older backup is never overwritten.
      if (errno == EEXIST) continue;
      fail("cannot create", backup);
    }
    try {
      copyContent(source.get(), out.get(), workbook);
      if (::fsync(out.get()) != 0) fail("cannot sync", backup);
      if (::fchmod(out.get(), info.st_mode & 07777) != 0) fail("cannot set the mode of", backup);
      if (::close(out.release()) != 0) fail("cannot close", backup);
    } catch (...) {
      ::unlink(backup.c_str());
      throw;
    }
    fs::path folder = backup.parent_path();
    kernel::syncDirectory(folder.empty() ? fs::path(".") : folder);
    return backup;
  }
  errno = EEXIST;
  fail("cannot create a backup beside", workbook);
}

namespace {
// The package of `source` with the managed sheets regenerated, created at `destination` with
// permission bits `mode`.
void writePackage(const domain::Study& study, const fs::path& source, const fs::path& destination,
                  const kernel::Clock& clock, unsigned mode) {
  std::optional<XlsxPackage> package;
  try {
    package.emplace(source);
  } catch (const ZipError&) {
    throw WriterError::cannotReadSource(source.filename().string());
  }
  const ZipArchive* archive = &package->archive();

  // The parts are found as the reader finds them, so that a workbook that loads and validates
  // also saves: the workbook part that the package's root relationships name (the usual
  // place when they name none), its sheets by their elements' local names, and relationship
  // targets resolved against the workbook part's folder, ".." included.
  const std::vector<std::string> workbooks = package->workbookPaths();
  const std::string workbookPath = workbooks.empty() ? std::string(kWorkbookPart) : workbooks.front();
  const std::string relsPath = XlsxPackage::relationshipsPath(workbookPath);
  for (const std::string& part : {workbookPath, relsPath}) {
    if (archive->find(part) == nullptr) throw WriterError::malformedWorkbook("Falta entrada " + part);
  }
  const XlsxPackage::Workbook workbook = package->workbook(workbookPath);

  ManagedSheet sheets[] = {{"DICCIONARIO", std::nullopt}, {"CATALOGOS", std::nullopt}, {"PACIENTES_WIDE", std::nullopt}};
  for (auto& sheet : sheets) {
    // A later sheet of the same name is the one the reader keeps.
    for (const XlsxPackage::Worksheet& w : workbook.worksheets) {
      if (w.name && *w.name == sheet.name) sheet.path = w.path;
    }
    if (!sheet.path) {
      if (std::string_view(sheet.name) == "PACIENTES_WIDE") throw WriterError::missingPatientsSheet();
      throw WriterError::missingSheet(sheet.name);
    }
  }
  // A managed sheet whose part is not in the package, or two managed sheets sharing one part,
  // would be saved without their new content: refuse before anything is written.
  for (std::size_t i = 0; i < std::size(sheets); ++i) {
    if (archive->find(*sheets[i].path) == nullptr) {
      throw WriterError::malformedWorkbook("Falta entrada " + *sheets[i].path + " de la hoja " + sheets[i].name);
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (*sheets[j].path == *sheets[i].path) {
        throw WriterError::malformedWorkbook(std::string("las hojas ") + sheets[j].name + " y " + sheets[i].name +
                                             " apuntan a la misma entrada " + *sheets[i].path);
      }
    }
  }

  std::unordered_map<std::string, std::string> rendered;
  rendered.emplace(*sheets[0].path, SchemaSheetRenderer::renderDictionarySheet(study));
  rendered.emplace(*sheets[1].path, SchemaSheetRenderer::renderCatalogosSheet(study));
  rendered.emplace(*sheets[2].path, SchemaSheetRenderer::renderPatientsSheet(study, "record_id"));

  std::error_code ignored;
  fs::remove(destination, ignored);
  std::optional<ZipArchiveWriter> writer;
  try {
    writer.emplace(destination, mode);
  } catch (const ZipError&) {
    throw WriterError::cannotCreateDestination(destination.filename().string());
  }
  const std::time_t now = std::chrono::system_clock::to_time_t(clock.now());
  for (const ZipEntry& entry : archive->entries()) {
    const auto found = rendered.find(entry.path);
    if (found != rendered.end()) {
      writer->addFileView(entry.path, found->second, now);
    } else {
      writer->addCopy(*archive, entry, now);
    }
  }
  writer->finish();
}
}  // namespace

void XLSXWriter::write(const domain::Study& study, const fs::path& source, const fs::path& destination,
                       const kernel::Clock& clock) {
  writePackage(study, source, destination, clock, 0644);
}

fs::path XLSXWriter::writeInPlace(const domain::Study& study, const fs::path& workbook, const kernel::Clock& clock) {
  const fs::path backup = makeBackupCopy(workbook, clock);
  // The new package holds clinical data: only the owner may read it until it takes the
  // workbook's own mode at the rename.
  kernel::replaceFileAtomicallyByPath(workbook,
                     [&](const fs::path& temporary) { writePackage(study, workbook, temporary, clock, 0600); });
  return backup;
}

}  // namespace sarvel::storage
