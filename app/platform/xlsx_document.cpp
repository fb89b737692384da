/*
 * Reads a workbook file whole into an XLSXDocument, and turns each failure into an
 * XLSXDocumentReadError whose text is the message the user sees. The file is opened once, then
 * checked and read through that one descriptor. A directory or other non-regular file gets the
 * format message; any other failure gets the system's reason.
 */
#include "app/platform/xlsx_document.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/kernel/file_error_text.h"
#include "core/kernel/files.h"

namespace sarvel::app {
namespace {

std::string corruptMessage(const std::filesystem::path& file) {
  return "No se pudo abrir el archivo «" + file.filename().string() + "» porque no tiene el formato correcto.";
}

}  // namespace

const QStringList& XLSXDocument::readableContentTypes() {
  static const QStringList types{QString::fromLatin1(kContentTypeIdentifier)};
  return types;
}

QString XLSXDocument::openPanelFilter() { return QStringLiteral("Workbooks de Excel (*.xlsx)"); }

XLSXDocument XLSXDocument::read(const std::filesystem::path& file) {
  // Opened first and checked through the descriptor, so the file checked is the file read.
  const int raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (raw < 0) {
    // A directory refused by open() gets the same format message as the non-regular files refused
    // below.
    if (errno == EISDIR) throw XLSXDocumentReadError(corruptMessage(file));
    throw XLSXDocumentReadError("No se pudo abrir el archivo «" + file.filename().string() +
                                "»: " + kernel::describeFileError(errno) + ".");
  }
  kernel::UniqueFd fd(raw);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw XLSXDocumentReadError(corruptMessage(file));
  std::string data;
  // The size only sizes the buffer: the loop reads until end of file, so a file that changed since
  // fstat is still read whole.
  data.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is tried again, not reported as an error.
      if (errno == EINTR) continue;
      throw XLSXDocumentReadError("No se pudo abrir el archivo «" + file.filename().string() +
                                  "»: " + kernel::describeFileError(errno) + ".");
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return XLSXDocument(std::move(data));
}

}  // namespace sarvel::app
