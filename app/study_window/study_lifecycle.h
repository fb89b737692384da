#pragma once
// Keeps one open workbook and the live document built from it in step with the file on disk:
// the autosave 4 seconds after the last change, the save road (lock, check that the file is
// still the one last seen, write, mark clean, remember the fingerprint, then checkpoint under
// the same lock; the next save or the window's closing cancels that checkpoint), the git
// and guidance preparation when the window opens, the 2-second poll for changes made by other
// programs, the reload and the external-change alert's two answers, and the save before close.
//
// A plain class on the UI thread: time comes from the scheduler, blocking work goes to the
// background executor (loads) or to the folder's serial queue (anything that writes or runs
// git), and results come back through the UI executor. A result that arrives after the
// lifecycle ended is dropped.
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/study_window/file_fingerprint.h"
#include "app/study_window/lifecycle_environment.h"
#include "app/study_window/serial_work_queue.h"
#include "core/application/autosave_coordinator.h"
#include "core/application/study_document.h"
#include "core/domain/study_merge.h"
#include "core/kernel/executor.h"
#include "core/kernel/scheduler.h"

namespace sarvel::app {

// A save refused because the workbook changed on disk since the window last saw it.
class ExternalChangeError : public std::runtime_error {
 public:
  ExternalChangeError() : std::runtime_error("El workbook cambió en disco") {}
};

class StudyLifecycle {
 public:
  static constexpr std::chrono::seconds kAutosaveDelay{4};
  static constexpr std::chrono::seconds kPollInterval{2};
  // A save is written within this, whatever history work (the opening's preparation and its
  // packing, a save's checkpoint) runs ahead of it: that work holds the save for
  // kHistoryGivesWay at most, then it is ended, which leaves the rest for the write itself.
  static constexpr std::chrono::seconds kCheckpointGrace{10};
  static constexpr std::chrono::seconds kHistoryGivesWay{5};
  // How long a save may wait behind history work before the git status says so.
  static constexpr std::chrono::seconds kSlowHistoryNotice{2};
  static constexpr const char* kInitialCheckpointMessage = "sarvel: initial workbook checkpoint";
  static constexpr const char* kGuidanceCheckpointMessage = "sarvel: update agent guidance";
  // Appended to the git status when opening replaced someone else's settings in the history.
  static constexpr const char* kSettingsResetNote = " (ajustes del historial local restablecidos)";
  // Appended to the git status of the checkpoint that found the history did not read back
  // whole (a power loss left files of it empty or cut) and went on from the newest commit that
  // does, `mendedFrom` (empty when none did, and it started anew): said once, by that
  // checkpoint.
  static std::string historyMendedNote(const std::optional<std::string>& mendedFrom);
  static constexpr const char* kSaveCheckpointMessage = "sarvel: save workbook";
  // The git status while a checkpoint of what the file holds is still to come.
  static constexpr const char* kPendingCheckpoint = "checkpoint pendiente";
  // The git status while a save waits for history work to end or give way.
  static constexpr const char* kSlowHistory = "historial lento, el guardado espera";

  struct Seams {
    kernel::Scheduler& scheduler;
    // Posts back to the UI thread; shared, because background jobs still hold it after the
    // window may have closed.
    std::shared_ptr<kernel::Executor> ui;
    kernel::Executor& background;  // loads
    std::shared_ptr<SerialWorkQueue> gitQueue;  // writes and git of the workbook's folder
    std::shared_ptr<LifecycleEnvironment> environment;
  };

  // Takes the first fingerprint of the workbook at once, so that a save before the first
  // poll already knows the state the document was loaded from.
  StudyLifecycle(application::StudyDocument& document, std::optional<std::filesystem::path> fileURL,
                 application::AutosaveCoordinator& autosave, Seams seams);
  ~StudyLifecycle();
  StudyLifecycle(const StudyLifecycle&) = delete;
  StudyLifecycle& operator=(const StudyLifecycle&) = delete;

  // Runs the preparation, then the poll.
  void start();

  // Told after any change of the git texts, the alert flag or the fingerprints.
  std::function<void()> onStateChanged;
  // Told when the external-change alert has to be shown (it was not shown before).
  std::function<void()> onExternalChangeAlert;
  // Told when the question of a shown external-change alert is gone without an answer: the
  // study was reloaded by another road, or the file is back in the state the window knows.
  std::function<void()> onExternalChangeAlertDismissed;
  // Told after "Seguir editando" merged the window's edits onto the study on disk, when cells,
  // dictionary entries or catalogs had changed differently on both sides (the window's won),
  // once the first save that began after the merge has ended: with nothing when it wrote the
  // merged study, else with why it could not (the merged study then stands in the window only).
  std::function<void(const std::vector<domain::MergeConflict>&, const std::optional<std::string>& saveFailure)>
      onMergeConflicts;
  // Told when the workbook opens or reloads in a state where saving will fail (the alert's
  // message: the reasons and what mends them, in the user's words; once per reason, not at
  // every reload while it stands), and with nothing when a later check finds that state mended.
  std::function<void(const std::optional<std::string>& message)> onSaveBlocked;
  // Told when the workbook opens or reloads holding what a save does not keep (the alert's
  // message: what, sheet by sheet, and what becomes of it; once, not at every reload while it
  // stands), and with nothing once a save has dropped it or a later check finds none.
  std::function<void(const std::optional<std::string>& message)> onSaveDrops;

  const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
  const std::string& gitTrackingStatus() const { return gitStatus_; }
  const std::optional<std::string>& gitTrackingError() const { return gitError_; }
  // Why the agent guidance beside the workbook could not be made Sarvel's at opening (a tools
  // folder it cannot write): said for as long as the window is open, as saves go on.
  const std::optional<std::string>& agentGuidanceError() const { return guidanceError_; }
  bool showsExternalChangeAlert() const { return showsAlert_; }
  // What the external-change alert says: only what is true of this window (unsaved edits or
  // none) and of the file (changed, or changed into something that does not read).
  std::string externalChangeAlertMessage() const;
  const std::optional<FileFingerprint>& lastKnownFileFingerprint() const { return lastKnown_; }
  const std::optional<FileFingerprint>& pendingExternalFingerprint() const { return pendingExternal_; }
  bool isPolling() const { return pollTask_ != 0; }
  // Why saving will fail and what mends it, as last checked (on opening and after every
  // reload); none when it should work.
  const std::optional<std::string>& saveBlocker() const { return saveBlocker_; }
  // What the next save drops from the managed sheets and what becomes of it, as last checked;
  // none when there is nothing of the kind.
  const std::optional<std::string>& saveDrops() const { return saveDrops_; }

  // Schedules the autosave 4 s from now when the document is dirty, else drops it. Runs on
  // every change of the document's study.
  void scheduleAutosaveIfNeeded();
  // The manual save (Ctrl+S, the save button, a screen's save request).
  void save();
  // Alert answers.
  void reloadFromDisk();  // "Recargar desde disco"
  // "Seguir editando": keeps both the change on disk and the unsaved edits. The study on disk
  // is read again and the edits made since the study last saved or loaded are merged onto it
  // (domain::mergeStudies); the merged study becomes the document, with the study on disk as
  // its saved state and no undo history, and is saved at once. When the file does not read as
  // a workbook, the window's study is kept and saved over it (after its backup).
  void acknowledgeExternalChange();
  // Before the window closes: with nothing unsaved `done(std::nullopt)` runs at once;
  // otherwise the document is saved first and `done` gets nothing on success or the save's
  // error text on failure. The git steps still running for the window end first, with
  // everything they started: the preparation's, and the last save's checkpoint.
  // No question about the file holds the closing: a change on disk that the alert asks about,
  // or that the save finds, is merged as "Seguir editando" merges it (both sides kept), with
  // no alert, and the merged study is saved; only a file that keeps changing under each merge
  // fails the closing, after kMergesWhileClosing merges.
  void prepareToClose(std::function<void(std::optional<std::string> failure)> done);
  static constexpr int kMergesWhileClosing = 3;
  // The user stays after a failed closing: a change on disk that it left unmerged is asked
  // about now (the alert waited for the closing's own question to go).
  void closingCancelled();

  // One tick of the poll (the scheduler calls it every 2 seconds; tests may call it).
  void pollOnce();

 private:
  struct SaveOutcome;
  using Completion = application::AutosaveCoordinator::SaveCompletion;

  application::AutosaveCoordinator::SaveOperation saveOperation(bool onlyWhenDirty,
                                                                std::function<void(std::exception_ptr)> after = {});
  void persist(Completion completion, bool onlyWhenDirty, std::function<void(std::exception_ptr)> after);
  void finishSave(const SaveOutcome& outcome, const domain::Study& written, const Completion& completion,
                  const std::function<void(std::exception_ptr)>& after, std::uint64_t mergesBefore);
  void prepareWorkbookGitTracking();
  void startPolling();
  void schedulePoll();
  // The file as read off the UI thread: its fingerprint, taken before the study (so a change
  // landing during the load differs from it), and the study, none when it does not read.
  struct DiskState {
    std::optional<FileFingerprint> seen;
    std::optional<domain::Study> study;
    // `base` as the workbook gives it back, when one was given.
    std::optional<domain::Study> base;
  };
  // Reads the file in the background (`known` stands for its fingerprint when given), then
  // hands what it found to `then` on the UI thread, unless the lifecycle is gone by then.
  void readFromDisk(std::optional<FileFingerprint> known, std::function<void(const DiskState&)> then,
                    std::optional<domain::Study> base = std::nullopt);
  void reload(std::optional<FileFingerprint> fingerprint, bool silent);
  // `unreadable`: the changed file was read and is no workbook.
  void raiseExternalChange(std::optional<FileFingerprint> fingerprint, bool unreadable = false);
  // The alert's question went away by itself.
  void dropExternalChange();
  // "Seguir editando": merges the window's edits onto the study on disk. `then`, when given,
  // runs once merged instead of the save that follows otherwise.
  void mergeExternalChange(std::function<void()> then);
  void continueClosing(std::function<void(std::optional<std::string>)> done, int mergesLeft);
  // Looks, in the background, for what stands in a save's way and for what a save would drop.
  void checkSaveBlocker();
  void setSaveDrops(std::optional<std::string> message);
  void setGit(std::string status, std::optional<std::string> error);
  // Ends the git steps of the preparation and of the last save's checkpoint.
  void cancelGitWork();
  void changed();

  application::StudyDocument& document_;
  std::optional<std::filesystem::path> fileURL_;
  application::AutosaveCoordinator& autosave_;
  Seams seams_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  application::StudyDocument::ObserverId documentObserver_ = 0;

  std::string gitStatus_ = kPendingCheckpoint;
  std::optional<std::string> gitError_;
  std::optional<std::string> guidanceError_;
  std::optional<FileFingerprint> lastKnown_;
  std::optional<FileFingerprint> pendingExternal_;
  bool showsAlert_ = false;
  bool externalUnreadable_ = false;  // the change the alert is about did not read as a workbook
  bool saveInFlight_ = false;
  bool waitsForLock_ = false;  // the last save failed waiting for another operation's lock
  bool reloadInFlight_ = false;
  bool mergeInFlight_ = false;
  // Run once the merge in flight has ended (a closing that came while it ran).
  std::vector<std::function<void()>> afterMerge_;
  // How many closings are under way: while one is, a change on disk is merged, never asked about.
  int closings_ = 0;
  // The external-change alert was not shown because the window was closing.
  bool alertHeld_ = false;
  // How many merges of a change on disk ran; the conflicts of the last one wait, with its
  // number, for a save that began after it to end.
  std::uint64_t merges_ = 0;
  struct ConflictsToTell {
    std::vector<domain::MergeConflict> conflicts;
    std::uint64_t merge = 0;
  };
  std::optional<ConflictsToTell> conflictsToTell_;
  std::optional<std::string> saveBlocker_;
  std::optional<std::string> saveDrops_;
  kernel::Scheduler::TaskId pollTask_ = 0;
  // Raised to end the git steps of the preparation, and of the last save's checkpoint (which
  // the next save also raises: its own checkpoint records the workbook instead).
  std::shared_ptr<workspace::ProcessCancellation> preparation_ = std::make_shared<workspace::ProcessCancellation>();
  std::shared_ptr<workspace::ProcessCancellation> checkpoint_ = std::make_shared<workspace::ProcessCancellation>();
  // How many jobs of the folder's queue run history work for this window at this moment.
  std::shared_ptr<std::atomic<int>> historyWork_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace sarvel::app
