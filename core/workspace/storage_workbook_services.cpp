/*
 * Implements the workbook services on the storage layer, forwarding each call to the reader, the
 * writer, the validator or the read-back check. Validation reports are turned into plain
 * WorkbookCheck strings. Loading refuses unread cells before anything else. The stamp read with
 * the study is handed to the save's checks, so the save can lean on that refusal while the file is
 * unchanged. The digest streams the file through one fixed buffer.
 */
#include "core/workspace/storage_workbook_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/kernel/files.h"
#include "core/storage/read_back_check.h"
#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/stable_workbook_digest.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_repository.h"
#include "core/storage/xlsx_writer.h"

namespace sarvel::workspace {

namespace {
// Copies each error and warning as its string form, in the report's order; a report with no errors
// gives a valid check.
WorkbookCheck check(const storage::SarvelWorkbookValidationReport& report) {
  WorkbookCheck out;
  for (const auto& e : report.errors) out.errors.push_back(e.str());
  for (const auto& w : report.warnings) out.warnings.push_back(w.str());
  return out;
}
}  // namespace

WorkbookCheck StorageWorkbookServices::validateWorkbook(const std::filesystem::path& workbook) const {
  return check(storage::SarvelWorkbookValidator::validate(workbook));
}

WorkbookCheck StorageWorkbookServices::validateStudy(const domain::Study& study,
                                                     const std::filesystem::path& workbook) const {
  return check(storage::SarvelWorkbookValidator::validate(study, workbook));
}

WorkbookServices::LoadedStudy StorageWorkbookServices::loadStudy(const std::filesystem::path& workbook) const {
  // A patch ends in a save, which refuses a workbook holding cells the study does not carry:
  // say so before anything else happens.
  storage::WorkbookReader::Read read = storage::WorkbookReader::readSync(workbook);
  if (!read.unreadData.empty()) throw storage::WriterError::unreadData(read.unreadData);
  return {std::move(read.study), read.stamp};
}

std::filesystem::path StorageWorkbookServices::writeInPlace(const domain::Study& study,
                                                            const std::filesystem::path& workbook,
                                                            const WriteChecks& checks) const {
  // The save's timestamps come from the shared system clock; the verify callback and loaded stamp
  // pass through unchanged.
  return storage::XLSXWriter::writeInPlace(study, workbook, kernel::SystemClock::shared(),
                                           storage::SaveChecks{checks.verify, checks.loadedStamp});
}

void StorageWorkbookServices::refuseWrite(const domain::Study& study, const std::filesystem::path& workbook,
                                          const WriteChecks& checks) const {
  // No callback is given because nothing is written here; only the loaded stamp affects which
  // refusals run.
  storage::XLSXWriter::refuseUnwritable(study, workbook, storage::SaveChecks{nullptr, checks.loadedStamp});
}

domain::Study StorageWorkbookServices::readBack(const domain::Study& study, const domain::Study& basis) const {
  // The basis goes by address so that subjects the study still shares with it read back as they
  // were read.
  return storage::ReadBackCheck::readBack(study, &basis);
}

void StorageWorkbookServices::writeCopy(const domain::Study& study, const std::filesystem::path& workbook,
                                        const std::filesystem::path& destination) const {
  storage::XLSXWriter::write(study, workbook, destination);
}

std::array<uint8_t, 32> StorageWorkbookServices::digestFile(const std::filesystem::path& workbook) const {
  const kernel::UniqueFd fd = kernel::openRegularFile(workbook, kernel::LinkPolicy::follow);
  storage::StableWorkbookDigest digest;
  // One 1 MiB buffer (1 << 20 bytes) is reused for every read, so memory stays fixed whatever the
  // file's size.
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    // A read interrupted by a signal is retried instead of being reported as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw kernel::FileError("Cannot read " + workbook.string() + ": " + std::strerror(errno));
    // A read of zero bytes marks the end of the file, so the digest is finished only after every
    // byte was fed in.
    if (n == 0) break;
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return digest.finalize();
}

}  // namespace sarvel::workspace
