#include "app/updates/update_installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/updates/software_updater.h"
#include "app/updates/update_feed.h"

namespace sarvel::app {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const QString& message) { throw UpdaterError(message.toStdString()); }

// Removes a folder tree on every way out unless released.
class FolderGuard {
 public:
  explicit FolderGuard(fs::path path) : path_(std::move(path)) {}
  ~FolderGuard() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

// An entry's path, relative and without any "..", "." or empty part; empty when unsafe.
fs::path safeRelativePath(const char* name) {
  if (!name || !*name) return {};
  const fs::path path(name);
  if (path.is_absolute()) return {};
  fs::path clean;
  for (const fs::path& part : path) {
    const std::string text = part.string();
    if (text == "..") return {};
    if (text.empty() || text == ".") continue;
    clean /= part;
  }
  return clean;
}

// Whether a link stored at `entry` (relative to the destination) with `target` stays inside.
bool linkStaysInside(const fs::path& entry, const char* target) {
  if (!target || !*target) return false;
  const fs::path link(target);
  if (link.is_absolute()) return false;
  int depth = 0;
  for (const fs::path& part : entry.parent_path()) {
    if (!part.empty()) ++depth;
  }
  for (const fs::path& part : link) {
    const std::string text = part.string();
    if (text == "..") {
      if (--depth < 0) return false;
    } else if (!text.empty() && text != ".") {
      ++depth;
    }
  }
  return true;
}

void checkArchive(const QString& archivePath, qint64 expectedSize, const QByteArray& sha256,
                  const QByteArray& signature, const QByteArray& publicKey) {
  QFile file(archivePath);
  if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("The downloaded update could not be read."));
  if (file.size() != expectedSize)
    fail(QStringLiteral("The downloaded update has %1 bytes instead of %2; nothing was installed.")
             .arg(file.size())
             .arg(expectedSize));
  const QByteArray bytes = file.readAll();
  if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != sha256)
    fail(QStringLiteral("The downloaded update does not match its checksum; nothing was installed."));
  if (!verifyEd25519(publicKey, bytes, signature))
    fail(QStringLiteral("The downloaded update's signature does not verify; nothing was installed."));
}

void extractInto(const QString& archivePath, const fs::path& destination, const std::function<void(double)>& progress,
                 qint64 archiveSize) {
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
    fail(QStringLiteral("The downloaded update is not an archive: %1")
             .arg(QString::fromUtf8(archive_error_string(reader.get()))));
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname(entry);
    const fs::path relative = safeRelativePath(name);
    if (relative.empty()) {
      if (name && (std::string(name) == "." || std::string(name) == "./")) continue;
      fail(QStringLiteral("The update archive holds an unsafe entry \"%1\"; nothing was installed.")
               .arg(QString::fromUtf8(name ? name : "")));
    }
    const fs::path target = destination / relative;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) fail(QStringLiteral("The update could not be extracted: %1").arg(QString::fromStdString(error.message())));
    const mode_t mode = archive_entry_perm(entry) & 0755;
    if (archive_entry_hardlink(entry)) {
      fail(QStringLiteral("The update archive holds a hard link \"%1\"; nothing was installed.")
               .arg(QString::fromUtf8(name)));
    }
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR:
        fs::create_directories(target, error);
        if (error || ::chmod(target.c_str(), mode | 0700) != 0)
          fail(QStringLiteral("The update could not be extracted into %1.").arg(QString::fromStdString(target.string())));
        break;
      case AE_IFLNK: {
        const char* linkTarget = archive_entry_symlink(entry);
        if (!linkStaysInside(relative, linkTarget))
          fail(QStringLiteral("The update archive holds a link \"%1\" that leaves its folder; nothing was installed.")
                   .arg(QString::fromUtf8(name)));
        if (::symlink(linkTarget, target.c_str()) != 0)
          fail(QStringLiteral("The update could not be extracted into %1.").arg(QString::fromStdString(target.string())));
        break;
      }
      case AE_IFREG: {
        // O_EXCL and O_NOFOLLOW: an entry never writes through a link or over an earlier entry.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode | 0600);
        if (fd < 0)
          fail(QStringLiteral("The update could not be extracted into %1.").arg(QString::fromStdString(target.string())));
        const int copied = archive_read_data_into_fd(reader.get(), fd);
        const bool closed = ::close(fd) == 0;
        if (copied != ARCHIVE_OK || !closed)
          fail(QStringLiteral("The update could not be extracted: %1")
                   .arg(QString::fromUtf8(archive_error_string(reader.get()))));
        break;
      }
      default:
        fail(QStringLiteral("The update archive holds an entry of an unsupported kind \"%1\"; nothing was installed.")
                 .arg(QString::fromUtf8(name)));
    }
    if (progress && archiveSize > 0) {
      const double done = static_cast<double>(archive_filter_bytes(reader.get(), -1)) / static_cast<double>(archiveSize);
      progress(std::min(done, 1.0));
    }
  }
  if (status != ARCHIVE_EOF)
    fail(QStringLiteral("The update could not be extracted: %1")
             .arg(QString::fromUtf8(archive_error_string(reader.get()))));
}

}  // namespace

UpdateInstallation UpdateInstallation::locate(const QString& applicationDirPath) {
  const QString packageManager = QStringLiteral("Updates for this installation come from the system's package manager.");
  const QDir binDir(QFileInfo(applicationDirPath).canonicalFilePath());
  QDir versionDir = binDir;
  if (binDir.dirName() != QLatin1String("bin") || !versionDir.cdUp()) fail(packageManager);
  QDir rootDir = versionDir;
  if (!rootDir.cdUp()) fail(packageManager);
  const QFileInfo current(rootDir.filePath(QStringLiteral("current")));
  if (!current.isSymLink() || !isPlainVersion(versionDir.dirName())) fail(packageManager);
  if (::access(QFile::encodeName(rootDir.absolutePath()).constData(), W_OK) != 0) fail(packageManager);
  return UpdateInstallation{rootDir.absolutePath()};
}

QString UpdateInstallation::extractVersion(const QString& archivePath, const QString& version, qint64 expectedSize,
                                           const QByteArray& sha256, const QByteArray& signature,
                                           const QByteArray& publicKey, const std::function<void(double)>& progress) const {
  if (!isPlainVersion(version)) fail(QStringLiteral("The update's version \"%1\" is not valid.").arg(version));
  checkArchive(archivePath, expectedSize, sha256, signature, publicKey);
  const fs::path rootPath(QFile::encodeName(root).toStdString());
  const fs::path finalPath = rootPath / version.toStdString();
  std::error_code error;
  if (fs::exists(fs::symlink_status(finalPath, error)))
    fail(QStringLiteral("The folder of version %1 exists already; nothing was installed.").arg(version));
  const fs::path staging =
      rootPath / (".sarvel-update-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
  if (!fs::create_directory(staging, error) || ::chmod(staging.c_str(), 0755) != 0)
    fail(QStringLiteral("The update could not be extracted into %1.").arg(root));
  FolderGuard guard(staging);
  extractInto(archivePath, staging, progress, expectedSize);
  if (::rename(staging.c_str(), finalPath.c_str()) != 0)
    fail(QStringLiteral("The update could not be moved into place; nothing was installed."));
  guard.release();
  return QString::fromStdString(finalPath.string());
}

void UpdateInstallation::switchCurrent(const QString& version) const {
  const fs::path rootPath(QFile::encodeName(root).toStdString());
  const fs::path fresh =
      rootPath / (".current-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
  if (::symlink(version.toStdString().c_str(), fresh.c_str()) != 0)
    fail(QStringLiteral("The new version could not be made current."));
  if (::rename(fresh.c_str(), (rootPath / "current").c_str()) != 0) {
    ::unlink(fresh.c_str());
    fail(QStringLiteral("The new version could not be made current."));
  }
}

QString UpdateInstallation::currentApplicationPath() const {
  return QDir(root).filePath(QStringLiteral("current/bin/sarvel-app"));
}

}  // namespace sarvel::app
