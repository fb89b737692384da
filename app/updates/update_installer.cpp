#include "app/updates/update_installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/updates/software_updater.h"
#include "app/updates/update_feed.h"

namespace sarvel::app {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const QString& message) { throw UpdaterError(message.toStdString()); }

// Every entry an install makes beside the versions before it is finished starts so: a new
// version while it is extracted, a version set aside while it is replaced, a new `current`
// link before it is renamed over the old one.
constexpr std::string_view kScratchPrefix = ".sarvel-update-";

fs::path scratchPath(const fs::path& root) {
  return root / (std::string(kScratchPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
}

fs::path encodedPath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

// Where the installation layout puts a version's program, relative to its folder.
constexpr char kProgram[] = "bin/sarvel-app";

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

// An entry's parts, relative and without any "..", "." or empty part; empty when unsafe.
std::vector<std::string> safeRelativeParts(const char* name) {
  if (!name || !*name) return {};
  const fs::path path(name);
  if (path.is_absolute()) return {};
  std::vector<std::string> parts;
  for (const fs::path& part : path) {
    const std::string text = part.string();
    if (text == "..") return {};
    if (text.empty() || text == ".") continue;
    parts.push_back(text);
  }
  return parts;
}

// Whether a link stored at `parts` (relative to the destination) with `target` stays inside,
// judged on the link's own text.
bool linkTextStaysInside(const std::vector<std::string>& parts, const char* target) {
  if (!target || !*target) return false;
  const fs::path link(target);
  if (link.is_absolute()) return false;
  auto depth = static_cast<std::ptrdiff_t>(parts.size()) - 1;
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

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Held while an install changes ROOT: a second install of the same installation (another
// Sarvel of another user sharing it) fails at once instead of taking this one's scratch
// entries for leftovers.
class InstallationLock {
 public:
  explicit InstallationLock(const fs::path& root) : folder_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (folder_.get() < 0)
      fail(QStringLiteral("The installation folder %1 could not be opened; nothing was installed.")
               .arg(QFile::decodeName(root.c_str())));
    if (::flock(folder_.get(), LOCK_EX | LOCK_NB) != 0)
      fail(QStringLiteral("Another update of this installation is under way; nothing was installed."));
  }

 private:
  Fd folder_;  // closing it releases the lock
};

// Removes what an interrupted install left in ROOT. Only called under the lock.
void reclaimScratch(const fs::path& root) {
  std::error_code error;
  std::vector<fs::path> leftovers;
  for (const fs::directory_entry& entry : fs::directory_iterator(root, error))
    if (entry.path().filename().string().starts_with(kScratchPrefix)) leftovers.push_back(entry.path());
  for (const fs::path& leftover : leftovers) fs::remove_all(leftover, error);
}

bool isLink(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Every entry is created relative to the staging folder, one path part at a time, and no part
// is ever followed when it is a link (O_NOFOLLOW): an entry can neither be written through a
// link that an earlier entry made nor land outside the folder.
class StagingWriter {
 public:
  explicit StagingWriter(const fs::path& staging)
      : root_(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
    if (root_.get() < 0) fail(QStringLiteral("The update could not be extracted into its temporary folder."));
  }

  // The folder that holds the entry's last part, made as needed.
  Fd openParent(const std::vector<std::string>& parts, const QString& name) const {
    Fd folder(::dup(root_.get()));
    for (size_t i = 0; i + 1 < parts.size(); ++i) folder = openFolder(folder.get(), parts[i], name, true);
    return folder;
  }

  Fd openFolder(int parent, const std::string& part, const QString& name, bool create) const {
    int fd = ::openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(parent, part.c_str(), 0755) != 0 && errno != EEXIST) unwritable(name, errno);
      fd = ::openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      const int error = errno;
      if (isLink(parent, part)) throughLink(name);
      unwritable(name, error);
    }
    return Fd(fd);
  }

  // Follows the links of the finished tree the way the system would: true when `parts`
  // (relative to the staging folder) never climbs above it.
  bool resolvesInside(std::vector<std::string> parts) const {
    std::vector<std::string> resolved;  // every part a real folder (or missing), never a link
    std::vector<std::string> pending(parts.rbegin(), parts.rend());
    int hops = 0;
    while (!pending.empty()) {
      const std::string part = pending.back();
      pending.pop_back();
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (resolved.empty()) return false;
        resolved.pop_back();
        continue;
      }
      fs::path here;
      for (const std::string& p : resolved) here /= p;
      here /= part;
      struct stat info {};
      if (::fstatat(root_.get(), here.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        if (++hops > 40) return false;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(root_.get(), here.c_str(), target.data(), target.size());
        if (length <= 0) return false;
        target.resize(static_cast<size_t>(length));
        if (target.front() == '/') return false;
        std::vector<std::string> targetParts;
        for (const fs::path& p : fs::path(target)) targetParts.push_back(p.string());
        pending.insert(pending.end(), targetParts.rbegin(), targetParts.rend());
        continue;
      }
      resolved.push_back(part);
    }
    return true;
  }

  int root() const { return root_.get(); }

  [[noreturn]] static void throughLink(const QString& name) {
    fail(QStringLiteral("The update archive writes \"%1\" through a link; nothing was installed.").arg(name));
  }
  [[noreturn]] static void unwritable(const QString& name, int error) {
    fail(QStringLiteral("The update could not be extracted: \"%1\" could not be created (%2).")
             .arg(name, QString::fromLocal8Bit(std::strerror(error))));
  }

 private:
  Fd root_;
};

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
  StagingWriter writer(destination);
  std::vector<std::vector<std::string>> links;
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    const char* rawName = archive_entry_pathname(entry);
    const QString name = QString::fromUtf8(rawName ? rawName : "");
    const std::vector<std::string> parts = safeRelativeParts(rawName);
    if (parts.empty()) {
      if (name == QLatin1String(".") || name == QLatin1String("./")) continue;
      fail(QStringLiteral("The update archive holds an unsafe entry \"%1\"; nothing was installed.").arg(name));
    }
    if (archive_entry_hardlink(entry))
      fail(QStringLiteral("The update archive holds a hard link \"%1\"; nothing was installed.").arg(name));
    const mode_t mode = archive_entry_perm(entry) & 0755;
    const Fd parent = writer.openParent(parts, name);
    const std::string& last = parts.back();
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR: {
        const Fd folder = writer.openFolder(parent.get(), last, name, true);
        if (::fchmod(folder.get(), mode | 0700) != 0) StagingWriter::unwritable(name, errno);
        break;
      }
      case AE_IFLNK: {
        const char* linkTarget = archive_entry_symlink(entry);
        if (!linkTextStaysInside(parts, linkTarget))
          fail(QStringLiteral("The update archive holds a link \"%1\" that leaves its folder; nothing was installed.")
                   .arg(name));
        if (::symlinkat(linkTarget, parent.get(), last.c_str()) != 0) StagingWriter::unwritable(name, errno);
        links.push_back(parts);
        break;
      }
      case AE_IFREG: {
        // O_EXCL and O_NOFOLLOW: an entry never writes through a link or over an earlier entry.
        const Fd file(::openat(parent.get(), last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               mode | 0600));
        if (file.get() < 0) {
          const int error = errno;
          if (isLink(parent.get(), last)) StagingWriter::throughLink(name);
          StagingWriter::unwritable(name, error);
        }
        if (archive_read_data_into_fd(reader.get(), file.get()) != ARCHIVE_OK)
          fail(QStringLiteral("The update could not be extracted: %1")
                   .arg(QString::fromUtf8(archive_error_string(reader.get()))));
        break;
      }
      default:
        fail(QStringLiteral("The update archive holds an entry of an unsupported kind \"%1\"; nothing was installed.")
                 .arg(name));
    }
    if (progress && archiveSize > 0) {
      const double done = static_cast<double>(archive_filter_bytes(reader.get(), -1)) / static_cast<double>(archiveSize);
      progress(std::min(done, 1.0));
    }
  }
  if (status != ARCHIVE_EOF)
    fail(QStringLiteral("The update could not be extracted: %1")
             .arg(QString::fromUtf8(archive_error_string(reader.get()))));
  // Each link's text stayed inside on its own; followed together with the other links of the
  // finished tree, every one must still end inside.
  for (const std::vector<std::string>& link : links) {
    if (!writer.resolvesInside(link)) {
      QStringList shown;
      for (const std::string& part : link) shown << QString::fromStdString(part);
      fail(QStringLiteral("The update archive holds a link \"%1\" that leaves its folder; nothing was installed.")
               .arg(shown.join(QLatin1Char('/'))));
    }
  }
}

// Throws, saying why, unless `folder` holds the program of `version` where the installation
// layout puts it, as a regular executable file that answers `--version` with `version` in time.
// The program runs on an environment of its own, with no display and with home, runtime and
// settings folders of its own, so a program that ignores `--version` can neither show a window
// nor hand anything to the running Sarvel; it is stopped when the time is up.
void checkProgramStarts(const fs::path& folder, const QString& version, std::chrono::milliseconds timeout) {
  const QString refused = QStringLiteral("Version %1 was not installed: ").arg(version);
  const fs::path program = folder / kProgram;
  struct stat info {};
  if (::lstat(program.c_str(), &info) != 0)
    fail(refused + QStringLiteral("the update holds no program at %1.").arg(QLatin1String(kProgram)));
  if (S_ISLNK(info.st_mode))
    fail(refused + QStringLiteral("its program %1 is a link, not the program itself.").arg(QLatin1String(kProgram)));
  if (!S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)
    fail(refused + QStringLiteral("its program %1 is not an executable file.").arg(QLatin1String(kProgram)));

  // Its environment is built from nothing: the running Sarvel's own (the desktop session, the
  // display, home and settings folders, variables that change what a program loads) never
  // reaches a program that may still turn out to be no Sarvel.
  const QTemporaryDir ownFolders;
  if (!ownFolders.isValid()) fail(refused + QStringLiteral("no private folder could be made to start its program in."));
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
  environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  for (const char* folder : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    environment.insert(QLatin1String(folder), ownFolders.path());
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(QFile::decodeName(folder.c_str()));
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.setReadChannel(QProcess::StandardOutput);
  const QDeadlineTimer deadline(timeout);
  process.start(QFile::decodeName(program.c_str()), {QStringLiteral("--version")});
  if (!process.waitForStarted(static_cast<int>(deadline.remainingTime())))
    fail(refused + QStringLiteral("its program could not be started (%1).").arg(process.errorString()));
  // The answer is one short line; more than this is no answer.
  constexpr qsizetype kAnswerLimit = 4096;
  QByteArray answer;
  while (answer.size() <= kAnswerLimit && !deadline.hasExpired()) {
    if (!process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      // Ended, or closed its output: what is left is to end in time.
      process.waitForFinished(static_cast<int>(deadline.remainingTime()));
      break;
    }
    answer += process.readAll();
  }
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(5000);
    if (answer.size() > kAnswerLimit)
      fail(refused + QStringLiteral("its program answered --version with more than %1 bytes.").arg(kAnswerLimit));
    fail(refused + QStringLiteral("its program did not answer --version within %1 seconds.")
                       .arg(static_cast<double>(timeout.count()) / 1000.0));
  }
  answer += process.readAll();
  if (process.exitStatus() != QProcess::NormalExit)
    fail(refused + QStringLiteral("its program crashed when asked for its version."));
  if (process.exitCode() != 0)
    fail(refused + QStringLiteral("its program ended with exit code %1 when asked for its version.")
                       .arg(process.exitCode()));
  // "Sarvel 0.11.0": the version is the first line's last word.
  const QString firstLine = QString::fromUtf8(answer.left(kAnswerLimit)).section(QLatin1Char('\n'), 0, 0).simplified();
  if (firstLine.section(QLatin1Char(' '), -1) != version)
    fail(refused + QStringLiteral("its program answers \"%1\" to --version.").arg(firstLine.left(80)));
}

bool versionStarts(const fs::path& folder, const QString& version, std::chrono::milliseconds timeout) {
  try {
    checkProgramStarts(folder, version, timeout);
    return true;
  } catch (const UpdaterError&) {
    return false;
  }
}

}  // namespace

bool userCanWrite(const QString& folder) {
  // Writing and searching: entries are made, renamed and removed inside it.
  return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

UpdateInstallation UpdateInstallation::locate(const QString& applicationDirPath) {
  const QString packageManager = QStringLiteral("Updates for this installation come from the system's package manager.");
  const QDir binDir(QFileInfo(applicationDirPath).canonicalFilePath());
  QDir versionDir = binDir;
  if (binDir.dirName() != QLatin1String("bin") || !versionDir.cdUp()) fail(packageManager);
  QDir rootDir = versionDir;
  if (!rootDir.cdUp()) fail(packageManager);
  const QFileInfo current(rootDir.filePath(QStringLiteral("current")));
  if (!current.isSymLink() || !isPlainVersion(versionDir.dirName())) fail(packageManager);
  return UpdateInstallation{rootDir.absolutePath()};
}

void UpdateInstallation::requireWritable(const FolderWritable& writable) const {
  if (!writable(root))
    fail(QStringLiteral("This installation's folder %1 cannot be written, so updates cannot be installed into it; "
                        "nothing was downloaded.")
             .arg(QDir::toNativeSeparators(root)));
}

void UpdateInstallation::refuseInstalledVersion(const QString& version) const {
  if (!isPlainVersion(version)) fail(QStringLiteral("The update's version \"%1\" is not valid.").arg(version));
  const QString folder = QDir(root).filePath(version);
  if (versionStarts(encodedPath(folder), version, programAnswerTimeout))
    fail(QStringLiteral("Version %1 is installed already, in %2; nothing was downloaded.")
             .arg(version, QDir::toNativeSeparators(folder)));
}

QString UpdateInstallation::extractVersion(const QString& archivePath, const QString& version, qint64 expectedSize,
                                           const QByteArray& sha256, const QByteArray& signature,
                                           const QByteArray& publicKey, const std::function<void(double)>& progress) const {
  if (!isPlainVersion(version)) fail(QStringLiteral("The update's version \"%1\" is not valid.").arg(version));
  checkArchive(archivePath, expectedSize, sha256, signature, publicKey);
  const fs::path rootPath = encodedPath(root);
  const fs::path finalPath = rootPath / version.toStdString();
  const InstallationLock lock(rootPath);
  reclaimScratch(rootPath);
  const fs::path staging = scratchPath(rootPath);
  std::error_code error;
  if (!fs::create_directory(staging, error) || ::chmod(staging.c_str(), 0755) != 0)
    fail(QStringLiteral("The update could not be extracted into %1.").arg(root));
  FolderGuard guard(staging);
  extractInto(archivePath, staging, progress, expectedSize);
  checkProgramStarts(staging, version, programAnswerTimeout);
  // A folder of this version that does not start is what a failed install left: it gives way,
  // set aside until the new one is in place. One that starts is never replaced.
  std::optional<fs::path> aside;
  if (fs::exists(fs::symlink_status(finalPath, error))) {
    if (versionStarts(finalPath, version, programAnswerTimeout))
      fail(QStringLiteral("Version %1 is installed already, in %2; nothing was installed.")
               .arg(version, QFile::decodeName(finalPath.c_str())));
    aside = scratchPath(rootPath);
    if (::rename(finalPath.c_str(), aside->c_str()) != 0)
      fail(QStringLiteral("The folder %1, left by an earlier install, could not be moved away; nothing was installed.")
               .arg(QFile::decodeName(finalPath.c_str())));
  }
  if (::rename(staging.c_str(), finalPath.c_str()) != 0) {
    if (aside) ::rename(aside->c_str(), finalPath.c_str());
    fail(QStringLiteral("The update could not be moved into place; nothing was installed."));
  }
  guard.release();
  if (aside) fs::remove_all(*aside, error);
  return QString::fromStdString(finalPath.string());
}

void UpdateInstallation::switchCurrent(const QString& version) const {
  const fs::path rootPath = encodedPath(root);
  const InstallationLock lock(rootPath);
  const fs::path fresh = scratchPath(rootPath);
  if (::symlink(version.toStdString().c_str(), fresh.c_str()) != 0)
    fail(QStringLiteral("The new version could not be made current."));
  if (::rename(fresh.c_str(), (rootPath / "current").c_str()) != 0) {
    ::unlink(fresh.c_str());
    fail(QStringLiteral("The new version could not be made current."));
  }
}

QString UpdateInstallation::currentApplicationPath() const {
  return QDir(root).filePath(QStringLiteral("current/") + QLatin1String(kProgram));
}

}  // namespace sarvel::app
