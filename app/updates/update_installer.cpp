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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/updates/guarded_run.h"
#include "app/updates/software_updater.h"
#include "app/updates/update_feed.h"
#include "core/kernel/file_error_text.h"
#include "core/kernel/files.h"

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

// The mark of a version on trial, beside `current`.
constexpr char kTrialMark[] = ".sarvel-relaunch-trial";

QString fileReason(int error) { return QString::fromStdString(kernel::describeFileError(error)); }
QString shown(const fs::path& path) { return QFile::decodeName(path.c_str()); }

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
//
// An install fails at once when another holds the lock; the short steps of a trial (marking,
// confirming, abandoning) wait a few seconds for it instead.
class InstallationLock {
 public:
  enum class Wait { no, briefly };
  explicit InstallationLock(const fs::path& root, Wait wait = Wait::no)
      : folder_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (folder_.get() < 0)
      fail(QStringLiteral("No se pudo abrir la carpeta de la instalación %1 (%2); no se instaló nada.")
               .arg(shown(root), fileReason(errno)));
    for (int attempt = 0; ::flock(folder_.get(), LOCK_EX | LOCK_NB) != 0; ++attempt) {
      if (wait == Wait::no || attempt >= 100)
        fail(QStringLiteral("Ya hay otra actualización de esta instalación en curso; no se instaló nada."));
      QThread::msleep(50);
    }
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

// Flushes a folder's entries to disk. A file system that cannot sync folders says EINVAL.
void syncFolder(const UpdateInstallation& installation, const fs::path& folder) {
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 || (installation.sync(fd.get()) != 0 && errno != EINVAL))
    fail(QStringLiteral("La carpeta %1 no se pudo guardar en el disco (%2).").arg(shown(folder), fileReason(errno)));
}

// Where ROOT/current points, as written in the link.
std::optional<std::string> currentTarget(const fs::path& root) {
  std::error_code error;
  const fs::path target = fs::read_symlink(root / "current", error);
  if (error) return std::nullopt;
  std::string text = target.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool isCurrent(const fs::path& root, const QString& version) {
  return currentTarget(root) == version.toStdString();
}

// Points ROOT/current at `version` by renaming a new link over it; the caller holds the lock.
void switchCurrentLocked(const UpdateInstallation& installation, const fs::path& root, const QString& version) {
  const fs::path fresh = scratchPath(root);
  if (::symlink(version.toStdString().c_str(), fresh.c_str()) != 0)
    fail(QStringLiteral("La versión %1 no se pudo poner en uso (%2).").arg(version, fileReason(errno)));
  if (::rename(fresh.c_str(), (root / "current").c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    fail(QStringLiteral("La versión %1 no se pudo poner en uso (%2).").arg(version, fileReason(error)));
  }
  syncFolder(installation, root);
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
    if (root_.get() < 0)
      fail(QStringLiteral("No se pudo extraer la actualización en su carpeta temporal (%1); no se instaló nada.")
               .arg(fileReason(errno)));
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
    fail(QStringLiteral("La actualización escribe «%1» a través de un enlace; no se instaló nada.").arg(name));
  }
  [[noreturn]] static void unwritable(const QString& name, int error) {
    fail(QStringLiteral("No se pudo extraer la actualización: «%1» no se pudo crear (%2); no se instaló nada.")
             .arg(name, fileReason(error)));
  }

 private:
  Fd root_;
};

void checkArchive(const QString& archivePath, qint64 expectedSize, const QByteArray& sha256,
                  const QByteArray& signature, const QByteArray& publicKey) {
  QFile file(archivePath);
  if (!file.open(QIODevice::ReadOnly))
    fail(QStringLiteral("No se pudo leer la actualización descargada; no se instaló nada."));
  if (file.size() != expectedSize)
    fail(QStringLiteral("La actualización descargada tiene %1 bytes en lugar de %2; no se instaló nada.")
             .arg(file.size())
             .arg(expectedSize));
  const QByteArray bytes = file.readAll();
  if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != sha256)
    fail(QStringLiteral("La actualización descargada no coincide con su suma de comprobación; no se instaló nada."));
  if (!verifyEd25519(publicKey, bytes, signature))
    fail(QStringLiteral("La firma de la actualización descargada no es válida; no se instaló nada."));
}

// The reason an extraction step failed: a file error of the system in its own words, else the
// archive is damaged (libarchive's own text is English).
QString extractionFailure(archive* reader) {
  const int error = archive_errno(reader);
  if (error == ENOSPC || error == EDQUOT || error == EROFS || error == EACCES || error == EPERM || error == EIO)
    return QStringLiteral("No se pudo extraer la actualización (%1); no se instaló nada.").arg(fileReason(error));
  return QStringLiteral("No se pudo extraer la actualización: el archivo descargado está dañado; no se instaló nada.");
}

void extractInto(const UpdateInstallation& installation, const QString& archivePath, const fs::path& destination,
                 const std::function<void(double)>& progress, qint64 archiveSize) {
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
    fail(QStringLiteral("La actualización descargada no es un archivo comprimido que Sarvel sepa leer; no se instaló "
                        "nada."));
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
      fail(QStringLiteral("La actualización contiene una entrada insegura «%1»; no se instaló nada.").arg(name));
    }
    if (archive_entry_hardlink(entry))
      fail(QStringLiteral("La actualización contiene un enlace duro «%1»; no se instaló nada.").arg(name));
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
          fail(QStringLiteral("La actualización contiene un enlace «%1» que sale de su carpeta; no se instaló nada.")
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
        if (archive_read_data_into_fd(reader.get(), file.get()) != ARCHIVE_OK) fail(extractionFailure(reader.get()));
        // On disk before the version can be placed: a power cut must not leave `current`
        // naming a program whose bytes never reached the disk.
        if (installation.sync(file.get()) != 0)
          fail(QStringLiteral("No se pudo guardar «%1» en el disco (%2); no se instaló nada.").arg(name, fileReason(errno)));
        break;
      }
      default:
        fail(QStringLiteral("La actualización contiene una entrada de un tipo no admitido «%1»; no se instaló nada.")
                 .arg(name));
    }
    if (progress && archiveSize > 0) {
      const double done = static_cast<double>(archive_filter_bytes(reader.get(), -1)) / static_cast<double>(archiveSize);
      progress(std::min(done, 1.0));
    }
  }
  if (status != ARCHIVE_EOF) fail(extractionFailure(reader.get()));
  // Each link's text stayed inside on its own; followed together with the other links of the
  // finished tree, every one must still end inside.
  for (const std::vector<std::string>& link : links) {
    if (!writer.resolvesInside(link)) {
      QStringList parts;
      for (const std::string& part : link) parts << QString::fromStdString(part);
      fail(QStringLiteral("La actualización contiene un enlace «%1» que sale de su carpeta; no se instaló nada.")
               .arg(parts.join(QLatin1Char('/'))));
    }
  }
  // Every folder's entries too, the tree's own folder last.
  std::error_code error;
  for (fs::recursive_directory_iterator it(destination, error), end; !error && it != end; it.increment(error))
    if (it->is_directory(error) && !it->is_symlink(error)) syncFolder(installation, it->path());
  syncFolder(installation, destination);
}

// The reason a program could not be started, in Spanish.
QString startFailure(int error) {
  if (error == ENOEXEC) return QStringLiteral("no es un programa que este sistema pueda ejecutar");
  return fileReason(error);
}

// Throws, saying why, unless `folder` holds the program of `version` where the installation
// layout puts it, as a regular executable file that answers `--version` with `version` in time.
// The program runs on an environment of its own, with no display and with home, runtime and
// settings folders of its own, so a program that ignores `--version` can neither show a window
// nor hand anything to the running Sarvel. It runs in a process group of its own that is ended
// whole once the answer is in or the time is up: nothing it started is left running.
void checkProgramStarts(const fs::path& folder, const QString& version, std::chrono::milliseconds timeout,
                        const QString& temporaryFolder) {
  const QString refused = QStringLiteral("La versión %1 no se instaló: ").arg(version);
  const fs::path program = folder / kProgram;
  struct stat info {};
  if (::lstat(program.c_str(), &info) != 0)
    fail(refused + QStringLiteral("la actualización no contiene ningún programa en %1.").arg(QLatin1String(kProgram)));
  if (S_ISLNK(info.st_mode))
    fail(refused + QStringLiteral("su programa %1 es un enlace, no el programa.").arg(QLatin1String(kProgram)));
  if (!S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)
    fail(refused + QStringLiteral("su programa %1 no es un archivo ejecutable.").arg(QLatin1String(kProgram)));

  // Its environment is built from nothing: the running Sarvel's own (the desktop session, the
  // display, home and settings folders, variables that change what a program loads) never
  // reaches a program that may still turn out to be no Sarvel.
  const QTemporaryDir ownFolders(
      QDir(temporaryFolder.isEmpty() ? QDir::tempPath() : temporaryFolder)
          .filePath(QLatin1String(kUpdateTemporaryPrefix) + QStringLiteral("check-XXXXXX")));
  if (!ownFolders.isValid())
    fail(refused + QStringLiteral("no se pudo crear una carpeta privada en la que probar su programa."));
  GuardedRunRequest request;
  request.program = program;
  request.arguments = {"--version"};
  request.workingFolder = folder;
  request.timeout = timeout;
  const std::string own = QFile::encodeName(ownFolders.path()).toStdString();
  request.environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "QT_QPA_PLATFORM=offscreen"};
  for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    request.environment.push_back(std::string(name) + "=" + own);
  GuardedRunResult run;
  try {
    run = runGuarded(request);
  } catch (const std::system_error& error) {
    fail(refused + QStringLiteral("su programa no se pudo iniciar (%1).").arg(fileReason(error.code().value())));
  }
  switch (run.ending) {
    case GuardedRunResult::Ending::notStarted:
      fail(refused + QStringLiteral("su programa no se pudo iniciar (%1).").arg(startFailure(run.code)));
    case GuardedRunResult::Ending::outputTooLong:
      fail(refused + QStringLiteral("su programa respondió a --version con más de %1 bytes.").arg(request.outputLimit));
    case GuardedRunResult::Ending::timedOut:
      fail(refused + QStringLiteral("su programa no respondió a --version en %1 segundos.")
                         .arg(static_cast<double>(timeout.count()) / 1000.0));
    case GuardedRunResult::Ending::signalled:
      fail(refused + QStringLiteral("su programa se detuvo de forma anormal al preguntarle su versión (señal %1).")
                         .arg(run.code));
    case GuardedRunResult::Ending::exited:
      if (run.code != 0)
        fail(refused + QStringLiteral("su programa terminó con el código %1 al preguntarle su versión.").arg(run.code));
      break;
  }
  // "Sarvel 0.11.0": the version is the first line's last word.
  const QString firstLine = QString::fromUtf8(run.output).section(QLatin1Char('\n'), 0, 0).simplified();
  if (firstLine.section(QLatin1Char(' '), -1) != version)
    fail(refused + QStringLiteral("su programa responde «%1» a --version.").arg(firstLine.left(80)));
}

bool versionStarts(const fs::path& folder, const QString& version, std::chrono::milliseconds timeout,
                   const QString& temporaryFolder) {
  try {
    checkProgramStarts(folder, version, timeout, temporaryFolder);
    return true;
  } catch (const UpdaterError&) {
    return false;
  }
}

void requirePlainVersion(const QString& version) {
  if (!isPlainVersion(version)) fail(QStringLiteral("La versión «%1» de la actualización no es válida.").arg(version));
}

// The trial mark as written: one small JSON object.
std::optional<RelaunchTrialMark> readTrialMark(const fs::path& root) {
  std::string bytes;
  try {
    bytes = kernel::readRegularFile(root / kTrialMark, kernel::LinkPolicy::refuse, 4096);
  } catch (const kernel::FileError&) {
    return std::nullopt;
  }
  const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(bytes)).object();
  RelaunchTrialMark mark;
  mark.version = object.value(QLatin1String("version")).toString();
  mark.previous = object.value(QLatin1String("previous")).toString();
  const QJsonValue deadline = object.value(QLatin1String("deadline"));
  if (!isPlainVersion(mark.version) || !deadline.isDouble()) return std::nullopt;
  mark.deadline = std::chrono::system_clock::time_point(std::chrono::seconds(deadline.toInteger()));
  return mark;
}

// Removes the mark; the caller holds the lock.
void removeTrialMarkLocked(const UpdateInstallation& installation, const fs::path& root) {
  if (::unlink((root / kTrialMark).c_str()) != 0 && errno != ENOENT)
    fail(QStringLiteral("No se pudo retirar la marca de prueba de %1 (%2).").arg(shown(root), fileReason(errno)));
  syncFolder(installation, root);
}

}  // namespace

bool userCanWrite(const QString& folder) {
  // Writing and searching: entries are made, renamed and removed inside it.
  return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

UpdateInstallation UpdateInstallation::locate(const QString& applicationDirPath) {
  const QString packageManager =
      QStringLiteral("Las actualizaciones de esta instalación llegan por el gestor de paquetes del sistema.");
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
    fail(QStringLiteral("No se puede escribir en la carpeta de esta instalación, %1, así que no se pueden instalar "
                        "actualizaciones en ella; no se descargó nada.")
             .arg(QDir::toNativeSeparators(root)));
}

UpdateInstallation::VersionState UpdateInstallation::versionState(const QString& version) const {
  requirePlainVersion(version);
  const fs::path rootPath = encodedPath(root);
  if (isCurrent(rootPath, version)) return VersionState::current;
  return versionStarts(rootPath / version.toStdString(), version, programAnswerTimeout, temporaryFolder)
             ? VersionState::placed
             : VersionState::absent;
}

QString UpdateInstallation::extractVersion(const QString& archivePath, const QString& version, qint64 expectedSize,
                                           const QByteArray& sha256, const QByteArray& signature,
                                           const QByteArray& publicKey, const std::function<void(double)>& progress) const {
  requirePlainVersion(version);
  checkArchive(archivePath, expectedSize, sha256, signature, publicKey);
  const fs::path rootPath = encodedPath(root);
  const fs::path finalPath = rootPath / version.toStdString();
  const InstallationLock lock(rootPath);
  reclaimScratch(rootPath);
  const fs::path staging = scratchPath(rootPath);
  std::error_code error;
  if (!fs::create_directory(staging, error) || ::chmod(staging.c_str(), 0755) != 0)
    fail(QStringLiteral("No se pudo preparar la carpeta en la que extraer la actualización, en %1 (%2); no se "
                        "instaló nada.")
             .arg(root, fileReason(error ? error.value() : errno)));
  FolderGuard guard(staging);
  extractInto(*this, archivePath, staging, progress, expectedSize);
  checkProgramStarts(staging, version, programAnswerTimeout, temporaryFolder);
  // A folder of this version that does not start is what a failed install left: it gives way,
  // set aside until the new one is in place. One that starts is never replaced.
  std::optional<fs::path> aside;
  if (fs::exists(fs::symlink_status(finalPath, error))) {
    if (versionStarts(finalPath, version, programAnswerTimeout, temporaryFolder))
      fail(QStringLiteral("La versión %1 ya está en %2; no se instaló nada.").arg(version, shown(finalPath)));
    aside = scratchPath(rootPath);
    if (::rename(finalPath.c_str(), aside->c_str()) != 0)
      fail(QStringLiteral("La carpeta %1, que dejó una instalación anterior, no se pudo apartar (%2); no se instaló "
                          "nada.")
               .arg(shown(finalPath), fileReason(errno)));
  }
  if (::rename(staging.c_str(), finalPath.c_str()) != 0) {
    const int renameError = errno;
    if (aside) ::rename(aside->c_str(), finalPath.c_str());
    fail(QStringLiteral("La actualización no se pudo colocar en su sitio (%1); no se instaló nada.")
             .arg(fileReason(renameError)));
  }
  guard.release();
  syncFolder(*this, rootPath);
  if (aside) fs::remove_all(*aside, error);
  return shown(finalPath);
}

void UpdateInstallation::switchCurrent(const QString& version) const {
  const fs::path rootPath = encodedPath(root);
  const InstallationLock lock(rootPath, InstallationLock::Wait::briefly);
  switchCurrentLocked(*this, rootPath, version);
}

QString UpdateInstallation::applicationPath(const QString& version) const {
  return QDir(root).filePath(version + QLatin1Char('/') + QLatin1String(kProgram));
}

void UpdateInstallation::beginTrial(const QString& version, const QString& previous,
                                    std::chrono::system_clock::time_point deadline) const {
  requirePlainVersion(version);
  const fs::path rootPath = encodedPath(root);
  const InstallationLock lock(rootPath, InstallationLock::Wait::briefly);
  reclaimScratch(rootPath);
  struct stat info {};
  if (::lstat((rootPath / version.toStdString()).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    fail(QStringLiteral("La versión %1 ya no está en %2; no se instaló nada.").arg(version, root));
  const QByteArray bytes =
      QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                                {QStringLiteral("previous"), previous},
                                {QStringLiteral("deadline"),
                                 static_cast<qint64>(std::chrono::duration_cast<std::chrono::seconds>(
                                                         deadline.time_since_epoch())
                                                         .count())}})
          .toJson(QJsonDocument::Compact);
  // Written beside and renamed over whatever stands at the mark's name, never through it.
  const fs::path fresh = scratchPath(rootPath);
  const auto unwritten = [&](int error) {
    ::unlink(fresh.c_str());
    fail(QStringLiteral("No se pudo preparar el arranque de la versión %1 en %2 (%3); no se instaló nada.")
             .arg(version, root, fileReason(error)));
  };
  {
    const Fd file(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) unwritten(errno);
    if (::write(file.get(), bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size()) unwritten(errno);
    if (sync(file.get()) != 0) unwritten(errno);
  }
  if (::rename(fresh.c_str(), (rootPath / kTrialMark).c_str()) != 0) unwritten(errno);
  syncFolder(*this, rootPath);
}

std::optional<RelaunchTrialMark> UpdateInstallation::trialMark() const { return readTrialMark(encodedPath(root)); }

UpdateInstallation::TrialState UpdateInstallation::trialState(const QString& version) const {
  const fs::path rootPath = encodedPath(root);
  // Current first: a confirmation cut short after the switch still left the mark.
  if (isCurrent(rootPath, version)) return TrialState::confirmed;
  const std::optional<RelaunchTrialMark> mark = readTrialMark(rootPath);
  return mark && mark->version == version ? TrialState::pending : TrialState::withdrawn;
}

bool UpdateInstallation::confirmTrial(const QString& version) const {
  const fs::path rootPath = encodedPath(root);
  const InstallationLock lock(rootPath, InstallationLock::Wait::briefly);
  const std::optional<RelaunchTrialMark> mark = readTrialMark(rootPath);
  if (!mark || mark->version != version) return false;
  // Current first: should this stop half-way, the mark still names this version and the next
  // start confirms again.
  switchCurrentLocked(*this, rootPath, version);
  removeTrialMarkLocked(*this, rootPath);
  return true;
}

UpdateInstallation::TrialState UpdateInstallation::abandonTrial(const QString& version) const {
  const fs::path rootPath = encodedPath(root);
  const InstallationLock lock(rootPath, InstallationLock::Wait::briefly);
  // The mark is read once: under the lock, neither it nor `current` changes meanwhile.
  const std::optional<RelaunchTrialMark> mark = readTrialMark(rootPath);
  const bool marked = mark && mark->version == version;
  const TrialState state =
      isCurrent(rootPath, version) ? TrialState::confirmed : marked ? TrialState::pending : TrialState::withdrawn;
  if (marked) removeTrialMarkLocked(*this, rootPath);
  return state;
}

bool UpdateInstallation::retireVersion(const QString& version) const {
  requirePlainVersion(version);
  const fs::path rootPath = encodedPath(root);
  const InstallationLock lock(rootPath, InstallationLock::Wait::briefly);
  if (isCurrent(rootPath, version)) return false;
  std::error_code error;
  fs::remove_all(rootPath / version.toStdString(), error);
  const bool gone = !fs::exists(fs::symlink_status(rootPath / version.toStdString(), error));
  if (gone) syncFolder(*this, rootPath);
  return gone;
}

}  // namespace sarvel::app
