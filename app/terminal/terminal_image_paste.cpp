/*
 * Turns a pasted image into a PNG file and the quoted path the shell will read. The image is
 * encoded before any folder is made, the folders and file are checked with lstat so links are
 * refused, and the file is written atomically.
 */
#include "app/terminal/terminal_image_paste.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QLocale>
#include <cerrno>

#include "app/terminal/terminal_paste_text.h"
#include "core/kernel/files.h"

namespace sarvel::app {
namespace fs = std::filesystem;

namespace {

// A real folder at `path`, made when missing; never a link.
bool ensureFolder(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // EEXIST covers a folder made by someone else since the lstat above, and the lstat after it
  // confirms a real folder.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

QString TerminalImagePaste::fileName(const QDateTime& localTime) {
  return QStringLiteral("pasted-image-") + QLocale::c().toString(localTime, QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
         QStringLiteral(".png");
}

QString TerminalImagePaste::typedText(const fs::path& file) {
  QString path = TerminalPasteText::oneLine(QString::fromStdString(file.string()));
  // A quote is closed, escaped and reopened: it's becomes 'it'\''s'.
  path.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + path + QStringLiteral("' ");
}

TerminalImagePaste::Result TerminalImagePaste::write(const QImage& image, const fs::path& folder, const QDateTime& localTime) {
  if (image.isNull()) return {};
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding returns noImage, not failed, and touches no folder.
    if (!image.save(&buffer, "PNG") || png.isEmpty()) return {};
  }
  Result failed{Outcome::failed, {}};
  if (!ensureFolder(folder.parent_path()) || !ensureFolder(folder)) return failed;
  const fs::path file = folder / fileName(localTime).toStdString();
  struct stat st {};
  // A missing file passes; anything but a regular file, a link included, is refused.
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return failed;
  try {
    kernel::writeFileAtomically(file, std::string_view(png.constData(), static_cast<std::size_t>(png.size())), 0644);
  } catch (const std::exception&) {
    return failed;
  }
  return {Outcome::written, file};
}

}  // namespace sarvel::app
