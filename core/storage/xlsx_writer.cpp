#include "core/storage/xlsx_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "core/kernel/files.h"
#include "core/storage/full_calculation_on_load.h"
#include "core/storage/xlsx_package.h"
#include "core/storage/save_cleanup.h"
#include "core/storage/schema_sheet_renderer.h"
#include "core/storage/workbook_layout.h"
#include "core/storage/workbook_leftovers.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_error.h"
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
WriterError WriterError::unreadData(const std::vector<std::string>& sheetMessages) {
  std::string text;
  for (const auto& message : sheetMessages) text += (text.empty() ? "" : " ") + message;
  return WriterError(Kind::unreadData, text, text);
}
WriterError WriterError::duplicateVariables(const std::vector<kernel::Text>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : " ") + ("Duplicate variable '" + name.str() + "'.");
  return WriterError(Kind::duplicateVariable, text, text);
}
WriterError WriterError::readOnlyWorkbook(const std::string& fileName) {
  return WriterError(Kind::readOnlyWorkbook, fileName,
                     "El workbook " + fileName + " es de solo lectura; no se ha guardado nada.");
}

namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
// The highest same-second suffix a backup name carries ("-2" to "-9999").
constexpr int kMaxBackupAttempt = 9999;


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

namespace {
std::string localStamp(kernel::Clock::WallTime time) { return kernel::formatLocalTime(time, "%Y-%m-%d_%H-%M-%S"); }

// A backup is a workbook of the same kind as the one it copies, under the extension that kind
// requires: spreadsheet programs refuse a macro-enabled workbook or a template (.xltx, .xltm)
// named .xlsx.
std::string backupExtension(const fs::path& workbook) {
  std::string extension = workbook.extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const char* kept : {".xlsm", ".xltx", ".xltm"}) {
    if (extension == kept) return extension;
  }
  return ".xlsx";
}

fs::path backupName(const fs::path& workbook, const std::string& stamp, int attempt) {
  std::string name = workbook.stem().string() + ".bak." + stamp;
  if (attempt > 1) name += "-" + std::to_string(attempt);
  name += backupExtension(workbook);
  return workbook.parent_path() / name;
}
}  // namespace

fs::path XLSXWriter::backupURL(const fs::path& workbook, const kernel::Clock& clock, int attempt) {
  return backupName(workbook, localStamp(clock.now()), attempt);
}

namespace {

// Renames `from` to `to` unless something is already at `to`.
bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) fail("cannot rename to", to);
  // A file system without the no-replace rename: a hard link fails on a taken name too.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    fail("cannot create", to);
  }
  ::unlink(from.c_str());
  return true;
}

// "<stem>.bak.<yyyy-mm-dd_hh-mm-ss>[-<n>]<extension>": the stamp and the attempt of a backup
// name of this workbook, or nothing for any other name.
std::optional<std::pair<std::string, int>> backupStamp(const std::string& name, const std::string& stem,
                                                       const std::string& tail) {
  const std::string head = stem + ".bak.";
  constexpr std::size_t kStamp = 19;  // yyyy-mm-dd_hh-mm-ss
  if (name.size() < head.size() + kStamp + tail.size()) return std::nullopt;
  if (name.compare(0, head.size(), head) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
    return std::nullopt;
  }
  const std::string stamp = name.substr(head.size(), kStamp);
  static constexpr std::string_view kShape = "dddd-dd-dd_dd-dd-dd";
  for (std::size_t i = 0; i < kStamp; ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    if (kShape[i] == 'd' ? !digit : stamp[i] != kShape[i]) return std::nullopt;
  }
  const std::string rest = name.substr(head.size() + kStamp, name.size() - head.size() - kStamp - tail.size());
  if (rest.empty()) return std::make_pair(stamp, 1);
  if (rest.size() < 2 || rest.size() > 5 || rest[0] != '-' || rest[1] == '0') return std::nullopt;
  int attempt = 0;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
    attempt = attempt * 10 + (rest[i] - '0');
  }
  if (attempt < 2) return std::nullopt;
  return std::make_pair(stamp, attempt);
}

struct BackupName {
  fs::path path;
  std::string stamp;
  int attempt;
};

// The names beside the workbook that are its backups' names, whatever the files are. Only
// names with the extension its backups take count: a workbook "Estudio.xlsm" and another
// "Estudio.xlsx" (or a template "Estudio.xltx") beside it each keep their own backups.
std::vector<BackupName> backupNames(const fs::path& workbook) {
  const std::string stem = workbook.stem().string();
  const std::string extension = backupExtension(workbook);
  fs::path folder = workbook.parent_path();
  if (folder.empty()) folder = ".";
  std::vector<BackupName> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto stamp = backupStamp(it->path().filename().string(), stem, extension)) {
      names.push_back({it->path(), std::move(stamp->first), stamp->second});
    }
  }
  return names;
}

int64_t nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

fs::path XLSXWriter::makeBackupCopy(const fs::path& workbook, const kernel::Clock& clock) {
  const kernel::UniqueFd source = kernel::openRegularFile(workbook, kernel::LinkPolicy::follow);
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) fail("cannot read the attributes of", workbook);

  const kernel::Clock::WallTime now = clock.now();
  const std::string stamp = localStamp(now);
  // Within one second the suffixes only grow: a name that pruning freed is not taken again,
  // so that among backups of one stamp the higher suffix is always the later one.
  int firstAttempt = 1;
  for (const BackupName& taken : backupNames(workbook)) {
    if (taken.stamp == stamp) firstAttempt = std::max(firstAttempt, taken.attempt + 1);
  }

  // The copy is written under a hidden temporary name and renamed only once it is whole and
  // synced: a backup name never stands for part of a workbook, even after a kill.
  const fs::path temporary = WorkbookLeftovers::temporarySibling(workbook);
  fs::path folder = workbook.parent_path();
  if (folder.empty()) folder = ".";
  try {
    kernel::UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) fail("cannot create", temporary);
    copyContent(source.get(), out.get(), workbook);
    // The backup's modification time is the moment of the save, the same instant its name
    // gives in local time: pruning orders backups by it (see pruneBackups).
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(sinceEpoch / 1'000'000'000), static_cast<long>(sinceEpoch % 1'000'000'000)}};
    if (sinceEpoch >= 0 && ::futimens(out.get(), times) != 0) fail("cannot set the times of", temporary);
    if (::fchmod(out.get(), info.st_mode & 07777) != 0) fail("cannot set the mode of", temporary);
    if (::fsync(out.get()) != 0) fail("cannot sync", temporary);
    if (::close(out.release()) != 0) fail("cannot close", temporary);
    for (int attempt = firstAttempt; attempt <= kMaxBackupAttempt; ++attempt) {
      const fs::path backup = backupName(workbook, stamp, attempt);
      // Another name taken meanwhile is never overwritten: the next suffix serves.
      if (!renameWithoutReplacing(temporary, backup)) continue;
      kernel::syncDirectory(folder);
      return backup;
    }
    errno = EEXIST;
    fail("cannot create a backup beside", workbook);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

void XLSXWriter::pruneBackups(const fs::path& workbook, std::size_t keep, const fs::path& justWritten) {
  // Backups are ordered by when they were written, never by their names: a name's stamp is
  // local time, which runs backwards when the clocks go back in autumn, and the stamps of a
  // colleague's backups in a folder received from another time zone lie hours apart from ours.
  // When a backup was written is its modification time, unless that is later than its status
  // change time: writing a file moves both to the same moment, while a time set from outside
  // (an archive or a copy that keeps times, a touch) moves the status change time to the
  // moment it was set, which no program can choose. So the earlier of the two never claims
  // a backup is newer than the moment it reached this folder, and a received folder cannot
  // push the backups written here out. Equal times fall back to the stamp and the suffix.
  struct Backup {
    int64_t writtenNs;
    std::string stamp;
    int attempt;
    fs::path path;
  };
  std::vector<Backup> others;
  for (BackupName& name : backupNames(workbook)) {
    // The backup this save just wrote is never a candidate, whatever the others claim. (Both
    // are in the workbook's folder; the names alone tell them apart.)
    if (name.path.filename() == justWritten.filename()) continue;
    struct stat info {};
    // Only regular files: never a folder or a link that happens to carry such a name.
    if (::lstat(name.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    others.push_back({std::min(nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)), std::move(name.stamp),
                      name.attempt, std::move(name.path)});
  }
  const std::size_t keepOthers = keep > 0 ? keep - 1 : 0;
  if (others.size() <= keepOthers) return;
  std::sort(others.begin(), others.end(), [](const Backup& a, const Backup& b) {
    return std::tie(a.writtenNs, a.stamp, a.attempt) > std::tie(b.writtenNs, b.stamp, b.attempt);
  });
  for (std::size_t i = keepOthers; i < others.size(); ++i) {
    std::error_code ignored;
    fs::remove(others[i].path, ignored);
  }
}

namespace {

// The package of a workbook opened for a save, and the parts of its three managed sheets.
struct SavePackage {
  std::optional<XlsxPackage> package;
  std::string workbookPath;
  std::optional<std::string> sharedStringsPath;  // the table the reader reads, if any
  ManagedSheet sheets[3] = {{"DICCIONARIO", std::nullopt}, {"CATALOGOS", std::nullopt}, {"PACIENTES_WIDE", std::nullopt}};
};

// Opens `source` and finds its managed sheets' parts; throws when the package cannot be read
// or a managed sheet cannot be found or replaced.
void openForSave(SavePackage& save, const fs::path& source) {
  try {
    save.package.emplace(source);
  } catch (const ZipError&) {
    throw WriterError::cannotReadSource(source.filename().string());
  }
  const XlsxPackage& package = *save.package;
  const ZipArchive* archive = &package.archive();

  // The parts are found as the reader finds them, so that a workbook that loads and validates
  // also saves: the workbook part that the package's root relationships name (the usual
  // place when they name none), its sheets by their elements' local names, and relationship
  // targets resolved against the workbook part's folder, ".." included.
  const std::string workbookPath = package.partName(package.workbookPath().value_or(std::string(kWorkbookPart)));
  save.workbookPath = workbookPath;
  const std::string relsPath = XlsxPackage::relationshipsPath(workbookPath);
  for (const std::string& part : {workbookPath, relsPath}) {
    if (archive->find(part) == nullptr) throw WriterError::malformedWorkbook("Falta entrada " + part);
  }
  const XlsxPackage::Workbook workbook = package.workbook(workbookPath);
  save.sharedStringsPath = workbook.sharedStringsPath;

  // A package that other programs would read another way (a sheet name or a relationship id
  // given twice, two shared-string tables) was refused above, as the reader refuses it.
  for (ManagedSheet& sheet : save.sheets) {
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
  const ManagedSheet* sheets = save.sheets;
  for (std::size_t i = 0; i < std::size(save.sheets); ++i) {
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
}

// The package of `source` with the managed sheets regenerated, created at `destination` with
// permission bits `mode`.
void writePackage(const domain::Study& study, const fs::path& source, const fs::path& destination,
                  const kernel::Clock& clock, unsigned mode) {
  SavePackage save;
  openForSave(save, source);
  const ZipArchive* archive = &save.package->archive();
  const ManagedSheet* sheets = save.sheets;

  std::unordered_map<std::string, std::string> rendered;
  rendered.emplace(*sheets[0].path, SchemaSheetRenderer::renderDictionarySheet(study));
  rendered.emplace(*sheets[1].path, SchemaSheetRenderer::renderCatalogosSheet(study));
  rendered.emplace(*sheets[2].path, SchemaSheetRenderer::renderPatientsSheet(study, WorkbookLayout::kRecordIdHeader));
  // What the rewritten sheets leave behind in the rest of the package goes with them.
  std::vector<SaveCleanup::ManagedSheet> managed;
  for (const ManagedSheet& sheet : save.sheets) managed.push_back({sheet.name, *sheet.path});
  SaveCleanup::Plan cleanup = SaveCleanup::plan(*archive, save.workbookPath, managed, save.sharedStringsPath);
  for (auto& [path, content] : cleanup.replaced) rendered.emplace(path, std::move(content));
  FullCalculationOnLoad::set(*archive, save.workbookPath, rendered);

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
    if (cleanup.removed.count(entry.path) != 0) continue;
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
  refuseDuplicateVariables(study);
  writePackage(study, source, destination, clock, 0644);
}

void XLSXWriter::refuseReadOnly(const fs::path& workbook) {
  struct stat info {};
  if (::stat(workbook.c_str(), &info) != 0) {
    throw WriterError::cannotReadSource(workbook.filename().string());
  }
  // A file that grants no write permission is not replaced, even for a user (such as the
  // superuser) whom the system would let write it: someone made it read-only on purpose.
  const bool noWriteBits = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (noWriteBits || ::access(workbook.c_str(), W_OK) != 0) {
    throw WriterError::readOnlyWorkbook(workbook.filename().string());
  }
}

void XLSXWriter::refuseDuplicateVariables(const domain::Study& study) {
  const std::vector<kernel::Text> repeated = study.repeatedVariableNames();
  if (!repeated.empty()) throw WriterError::duplicateVariables(repeated);
}

void XLSXWriter::refuseUnreadData(const fs::path& workbook) {
  std::vector<std::string> unread;
  try {
    unread = WorkbookReader::readWithoutSubjectsSync(workbook).unreadData;
  } catch (const XlsxAmbiguityError&) {
    throw;  // other programs read it another way: nothing is written, whatever the study
  } catch (const StrictPackageError&) {
    throw;  // a save would mix two variants of the format
  } catch (const std::exception&) {
    // A package the reader cannot take is the writer's to report, with its own errors.
    return;
  }
  if (!unread.empty()) throw WriterError::unreadData(unread);
}

fs::path XLSXWriter::refuseBeforeWriting(const domain::Study& study, const fs::path& givenWorkbook,
                                         const SaveChecks& checks) {
  refuseDuplicateVariables(study);
  // A link is followed once: the backup goes beside the file it points to, the new package
  // replaces that file, and the link stays a link.
  const fs::path workbook = kernel::resolveReplaceTarget(givenWorkbook);
  refuseReadOnly(workbook);
  if (!checks.readWithoutUnreadCells || kernel::fileStamp(workbook) != checks.readWithoutUnreadCells) {
    refuseUnreadData(workbook);
  }
  return workbook;
}

void XLSXWriter::refuseUnwritable(const domain::Study& study, const fs::path& givenWorkbook, const SaveChecks& checks) {
  const fs::path workbook = refuseBeforeWriting(study, givenWorkbook, checks);
  SavePackage save;
  openForSave(save, workbook);
  SchemaSheetRenderer::checkPatientsSheet(study, WorkbookLayout::kRecordIdHeader);
}

fs::path XLSXWriter::writeInPlace(const domain::Study& study, const fs::path& givenWorkbook, const kernel::Clock& clock,
                                  const SaveChecks& checks) {
  // The patients sheet's own refusals come from the rendering below, before anything is
  // written.
  const fs::path workbook = refuseBeforeWriting(study, givenWorkbook, checks);
  WorkbookLeftovers::removeStale(workbook);
  fs::path backup;
  // The new package holds clinical data: only the owner may read it until it takes the
  // workbook's own mode at the rename.
  kernel::replaceFileAtomicallyByPath(workbook, [&](const fs::path& temporary) {
    writePackage(study, workbook, temporary, clock, 0600);
    if (checks.verify) checks.verify(temporary);
    // The backup is made once the package that will replace the workbook is whole and
    // checked, just before the swap: a save refused or failed before this point leaves the
    // folder as it found it, and its backups as they were.
    backup = makeBackupCopy(workbook, clock);
  });
  pruneBackups(workbook, kKeptBackups, backup);
  return backup;
}

}  // namespace sarvel::storage
