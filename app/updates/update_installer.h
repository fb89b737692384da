#pragma once
// Installing a downloaded update into a user-writable installation made of one folder per
// version beside a `current` link:
//
//   ROOT/0.10.0/bin/sarvel-app      (the running version)
//   ROOT/0.11.0/…                   (a new version, extracted whole and started once before
//                                    anything switches)
//   ROOT/current -> 0.10.0          (switched atomically by renaming a new link over it)
//
// Any failure leaves the running installation as it was. Work in progress lives in hidden
// ROOT/.sarvel-update-* entries; what an interrupted install left of them is removed by the
// next one, which holds a lock on ROOT so that no other install is under way meanwhile.
#include <QString>
#include <chrono>
#include <functional>

namespace sarvel::app {

// Whether the user running Sarvel may create, rename and remove entries in `folder`.
bool userCanWrite(const QString& folder);
using FolderWritable = std::function<bool(const QString& folder)>;

struct UpdateInstallation {
  QString root;  // the folder that holds the version folders and `current`
  // How long a new version's program may take to answer `--version` before it is stopped.
  std::chrono::milliseconds programAnswerTimeout{10000};

  // The installation the running application belongs to: its executable lies in
  // ROOT/VERSION/bin and ROOT/current is a link. Throws UpdaterError otherwise ("Updates for
  // this installation come from the system's package manager.").
  static UpdateInstallation locate(const QString& applicationDirPath);

  // Throws UpdaterError naming ROOT when `writable` says it cannot be written.
  void requireWritable(const FolderWritable& writable) const;

  // Throws UpdaterError when ROOT/`version` holds a version whose program starts: it is
  // installed already. Anything else there is what a failed install left, and the next
  // install replaces it.
  void refuseInstalledVersion(const QString& version) const;

  // Checks the archive's size, SHA-256 and Ed25519 signature, then extracts it into a hidden
  // folder. Every entry is made relative to that folder without following any link, so none
  // is written through a link; entries with absolute paths or "..", hard links, and links that
  // leave the folder (on their own or followed through other links) are refused. The version
  // is moved into place as ROOT/`version` only once its program is a regular executable file
  // at bin/sarvel-app that answers `--version` with `version`; a folder of the same version that
  // does not start gives way to it. Throws UpdaterError; on failure nothing is left behind and
  // every version folder is as it was.
  QString extractVersion(const QString& archivePath, const QString& version, qint64 expectedSize,
                         const QByteArray& sha256, const QByteArray& signature, const QByteArray& publicKey,
                         const std::function<void(double)>& progress = {}) const;

  // Points ROOT/current at the version folder by renaming a new link over it.
  void switchCurrent(const QString& version) const;

  // ROOT/current/bin/sarvel-app.
  QString currentApplicationPath() const;
};

}  // namespace sarvel::app
