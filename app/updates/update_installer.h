#pragma once
// Installing a downloaded update into a user-writable installation made of one folder per
// version beside a `current` link:
//
//   ROOT/0.10.0/bin/sarvel-app      (the running version)
//   ROOT/0.11.0/…                   (a new version, extracted whole before anything switches)
//   ROOT/current -> 0.10.0          (switched atomically by renaming a new link over it)
//
// Any failure leaves the running installation as it was.
#include <QString>
#include <functional>

namespace sarvel::app {

struct UpdateInstallation {
  QString root;  // the folder that holds the version folders and `current`

  // The installation the running application belongs to: its executable lies in
  // ROOT/VERSION/bin and ROOT/current is a link. Throws UpdaterError otherwise, or when the
  // user cannot write ROOT ("Updates for this installation come from the system's package
  // manager.").
  static UpdateInstallation locate(const QString& applicationDirPath);

  // Checks the archive's size, SHA-256 and Ed25519 signature, then extracts it into a new
  // folder ROOT/`version` (through a hidden folder renamed into place). Every entry is made
  // relative to that folder without following any link, so none is written through a link;
  // entries with absolute paths or "..", hard links, and links that leave the folder (on their
  // own or followed through other links) are refused. Throws UpdaterError; on failure nothing
  // is left behind.
  QString extractVersion(const QString& archivePath, const QString& version, qint64 expectedSize,
                         const QByteArray& sha256, const QByteArray& signature, const QByteArray& publicKey,
                         const std::function<void(double)>& progress = {}) const;

  // Points ROOT/current at the version folder by renaming a new link over it.
  void switchCurrent(const QString& version) const;

  // ROOT/current/bin/sarvel-app.
  QString currentApplicationPath() const;
};

}  // namespace sarvel::app
