#pragma once
// Installing a downloaded update into a user-writable installation made of one folder per
// version beside a `current` link:
//
//   ROOT/0.10.0/bin/sarvel-app      (the running version)
//   ROOT/0.11.0/…                   (a new version, extracted whole, flushed to disk and
//                                    asked for its version before it is placed here)
//   ROOT/current -> 0.10.0          (switched atomically by renaming a new link over it)
//   ROOT/.sarvel-relaunch-trial     (while a placed version is being started on trial)
//
// `current` names a new version only once that version has started and opened its windows:
// it makes itself current when it is up (confirmTrial). Until then the running version stays
// current, and a version that never comes up is withdrawn, so whatever happens, `current`
// names a program that starts.
//
// Any failure leaves the running installation as it was. Work in progress lives in hidden
// ROOT/.sarvel-update-* entries; what an interrupted install left of them is removed by the
// next one, which holds a lock on ROOT so that no other install is under way meanwhile.
#include <unistd.h>

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace sarvel::app {

// What update work makes in the temporary folder is named from this: a version check's home
// folder ("sarvel-update-check-…") and a download's folder ("sarvel-update-download-…"). A
// cycle cut short leaves one behind, and the next check removes what starts so.
inline constexpr char kUpdateTemporaryPrefix[] = "sarvel-update-";

// Whether the user running Sarvel may create, rename and remove entries in `folder`.
bool userCanWrite(const QString& folder);
using FolderWritable = std::function<bool(const QString& folder)>;

// A placed version being started on trial: what the running version wrote before starting it.
struct RelaunchTrialMark {
  QString version;   // the version on trial
  QString previous;  // the version that started it, current meanwhile
  std::chrono::system_clock::time_point deadline;  // by then it has come up, or it never will
};

struct UpdateInstallation {
  QString root;  // the folder that holds the version folders and `current`
  // How long a new version's program may take to answer `--version` before it is stopped.
  std::chrono::milliseconds programAnswerTimeout{10000};
  // Where that program gets a home folder of its own ("sarvel-update-check-…"), removed after
  // the check (and, should Sarvel be killed meanwhile, at the next check). Empty: the system's
  // temporary folder.
  QString temporaryFolder = {};
  // Flushes a written file or folder to disk (tests watch what is flushed, and when).
  std::function<int(int fd)> sync = ::fsync;

  // The installation the running application belongs to: its executable lies in
  // ROOT/VERSION/bin and ROOT/current is a link. Throws UpdaterError otherwise ("Las
  // actualizaciones de esta instalación llegan por el gestor de paquetes del sistema.").
  static UpdateInstallation locate(const QString& applicationDirPath);

  // Throws UpdaterError naming ROOT when `writable` says it cannot be written.
  void requireWritable(const FolderWritable& writable) const;

  enum class VersionState {
    current,  // `current` names it: installed already
    placed,   // its folder holds a program that answers --version with it, but `current`
              // names another version: an install cut short before the switch
    absent,   // nothing, or what a failed install left (it gives way to a new install)
  };
  // Throws UpdaterError for a version that is no plain version.
  VersionState versionState(const QString& version) const;

  // Checks the archive's size, SHA-256 and Ed25519 signature, then extracts it into a hidden
  // folder. Every entry is made relative to that folder without following any link, so none
  // is written through a link; entries with absolute paths or "..", hard links, and links that
  // leave the folder (on their own or followed through other links) are refused. The version
  // is moved into place as ROOT/`version` only once its program is a regular executable file
  // at bin/sarvel-app that answers `--version` with `version` and every file and folder of it
  // is flushed to disk; a folder of the same version that does not start gives way to it.
  // Throws UpdaterError; on failure nothing is left behind and every version folder is as it
  // was.
  QString extractVersion(const QString& archivePath, const QString& version, qint64 expectedSize,
                         const QByteArray& sha256, const QByteArray& signature, const QByteArray& publicKey,
                         const std::function<void(double)>& progress = {}) const;

  // Points ROOT/current at the version folder by renaming a new link over it, flushed.
  void switchCurrent(const QString& version) const;

  // ROOT/`version`/bin/sarvel-app.
  QString applicationPath(const QString& version) const;

  // --- Starting a placed version on trial -------------------------------------------------
  // Marks `version` (placed) as on trial, started by `previous`, until `deadline`; removes
  // what interrupted installs left. Throws UpdaterError.
  void beginTrial(const QString& version, const QString& previous,
                  std::chrono::system_clock::time_point deadline) const;
  // The mark, when there is a readable one.
  std::optional<RelaunchTrialMark> trialMark() const;
  enum class TrialState {
    pending,    // the mark names it
    confirmed,  // it came up and made itself current
    withdrawn,  // neither: its trial was ended without it
  };
  TrialState trialState(const QString& version) const;
  // Called by a version that is up: when the mark names it, `current` is switched to it and
  // the mark removed. True when it did.
  bool confirmTrial(const QString& version) const;
  // Ends the trial of `version` unless it was confirmed: the mark is removed, so it can no
  // longer make itself current. Returns the state it found.
  TrialState abandonTrial(const QString& version) const;
  // Removes the folder of a version whose trial was abandoned (never the one `current` names).
  // True when it is gone.
  bool retireVersion(const QString& version) const;
};

}  // namespace sarvel::app
