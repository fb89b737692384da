#include "app/study_window/study_lifecycle.h"

#include "app/study_window/pending_git_work.h"
#include "app/study_window/save_failure_text.h"

#include <utility>

namespace sarvel::app {

namespace {
// Counts a job's history work for as long as it runs.
class HistoryWork {
 public:
  explicit HistoryWork(std::atomic<int>& count) : count_(count) { ++count_; }
  ~HistoryWork() { --count_; }
  HistoryWork(const HistoryWork&) = delete;
  HistoryWork& operator=(const HistoryWork&) = delete;

 private:
  std::atomic<int>& count_;
};

std::string messageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Error desconocido";
  }
}

// The message for a workbook that cannot be saved: `outside` stands for a reason only a change
// outside Sarvel mends (the folder, the file's permissions, cells the save would drop),
// `repeatedNames` for the dictionary's names that more than one variable has.
std::optional<std::string> saveBlockerMessage(const std::optional<std::string>& outside,
                                              const std::vector<kernel::Text>& repeatedNames) {
  if (!outside && repeatedNames.empty()) return std::nullopt;
  std::string message;
  if (outside) message = *outside + "\n\n";
  if (!repeatedNames.empty()) message += SaveFailureText::repeatedNames(repeatedNames) + ".\n\n";
  // What mends it: the file or its folder outside Sarvel, the names in the dictionary screen.
  message += "Los cambios que hagas no se podrán guardar hasta que ";
  if (outside) message += "esto se corrija fuera de Sarvel";
  if (outside && !repeatedNames.empty()) message += " y ";
  if (!repeatedNames.empty()) message += "cada variable tenga un nombre único (en Diccionario)";
  return message + ".";
}

// The message for a workbook whose managed sheets hold what a save does not keep: `lines` says
// what, sheet by sheet.
std::optional<std::string> saveDropsMessage(const std::optional<std::string>& lines) {
  if (!lines) return std::nullopt;
  return *lines +
         "\n\nSarvel reescribe las hojas DICCIONARIO, CATALOGOS y PACIENTES_WIDE solo con sus valores: el primer "
         "guardado quitará todo esto del workbook. La copia de seguridad que Sarvel hace junto al workbook antes de "
         "guardar, y su historial, conservarán el archivo tal como está ahora.";
}
}  // namespace

struct StudyLifecycle::SaveOutcome {
  std::exception_ptr error;                  // the write failed (or the lock could not be had)
  std::optional<FileFingerprint> conflict;   // the file changed since it was last seen
  bool skipped = false;                      // nothing to write
  std::optional<FileFingerprint> fingerprint;  // after the write
};

StudyLifecycle::StudyLifecycle(application::StudyDocument& document, std::optional<std::filesystem::path> fileURL,
                               application::AutosaveCoordinator& autosave, Seams seams)
    : document_(document), fileURL_(std::move(fileURL)), autosave_(autosave), seams_(std::move(seams)) {
  if (fileURL_) lastKnown_ = seams_.environment->fingerprint(*fileURL_);
  documentObserver_ = document_.addObserver([this](application::StudyDocument::Field field) {
    if (field == application::StudyDocument::Field::study) scheduleAutosaveIfNeeded();
  });
}

StudyLifecycle::~StudyLifecycle() {
  *alive_ = false;
  // The edits are in the workbook by the time a window goes; what git still does for it (the
  // last save's checkpoint) goes on, for as long as the application's end allows.
  PendingGitWork::shared().keep(preparation_);
  PendingGitWork::shared().keep(checkpoint_);
  document_.removeObserver(documentObserver_);
  if (pollTask_) seams_.scheduler.cancel(pollTask_);
}

void StudyLifecycle::changed() {
  if (onStateChanged) onStateChanged();
}

void StudyLifecycle::cancelGitWork() {
  preparation_->cancel();
  checkpoint_->cancel();
}

void StudyLifecycle::setGit(std::string status, std::optional<std::string> error) {
  gitStatus_ = std::move(status);
  gitError_ = std::move(error);
  changed();
}

void StudyLifecycle::start() {
  checkSaveBlocker();
  prepareWorkbookGitTracking();
}

// ---- Autosave and the save road ----

void StudyLifecycle::scheduleAutosaveIfNeeded() {
  if (!fileURL_) return;
  if (!document_.isDirty()) {
    autosave_.cancelPending();
    // Nothing is left to save: an earlier save's failure, and its wait for the lock, are over.
    autosave_.clearFailure();
    waitsForLock_ = false;
    return;
  }
  if (showsAlert_ || mergeInFlight_) {
    // Held while the user decides about an outside change, and while the edits are merged
    // onto it: shown as pending, not scheduled.
    autosave_.markPending();
    return;
  }
  autosave_.schedule(kAutosaveDelay, saveOperation(false));
}

void StudyLifecycle::save() { autosave_.saveNow(saveOperation(false)); }

application::AutosaveCoordinator::SaveOperation StudyLifecycle::saveOperation(
    bool onlyWhenDirty, std::function<void(std::exception_ptr)> after) {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, onlyWhenDirty, after](Completion completion) {
    const auto token = alive.lock();
    if (!token || !*token) return completion(nullptr);
    persist(std::move(completion), onlyWhenDirty, after);
  };
}

void StudyLifecycle::persist(Completion completion, bool onlyWhenDirty,
                             std::function<void(std::exception_ptr)> after) {
  auto report = [&](std::exception_ptr error) {
    completion(error);
    if (after) after(error);
  };
  if (!fileURL_ || (onlyWhenDirty && !document_.isDirty())) return report(nullptr);
  if (showsAlert_ || mergeInFlight_) {
    // No save writes over an outside change before the user has chosen what to keep.
    report(std::make_exception_ptr(ExternalChangeError()));
    autosave_.markPending();
    return;
  }
  const std::filesystem::path url = *fileURL_;
  const domain::Study written = document_.study();
  const std::optional<FileFingerprint> expected = lastKnown_;
  const std::uint64_t mergesBefore = merges_;
  std::shared_ptr<LifecycleEnvironment> environment = seams_.environment;
  saveInFlight_ = true;
  std::weak_ptr<bool> alive = alive_;
  std::shared_ptr<kernel::Executor> ui = seams_.ui;
  // History work ahead of it on the folder's queue (the opening's preparation and packing, the
  // checkpoint of the save before) may hold this save a while, so that each save's bytes reach
  // the history as a rule; work that has not ended by then gives way, and this save's
  // checkpoint records the workbook instead. Meanwhile the git status says what the save waits
  // for.
  seams_.scheduler.runAfter(kHistoryGivesWay, [running = std::weak_ptr(checkpoint_),
                                               opening = std::weak_ptr(preparation_)] {
    for (const auto& work : {running.lock(), opening.lock()}) {
      if (work) work->cancel();
    }
  });
  const auto begun = std::make_shared<std::atomic<bool>>(false);
  seams_.scheduler.runAfter(kSlowHistoryNotice, [this, alive, begun, history = historyWork_] {
    const auto token = alive.lock();
    if (!token || !*token || begun->load() || history->load() == 0) return;
    setGit(kSlowHistory, std::nullopt);
  });
  checkpoint_ = std::make_shared<workspace::ProcessCancellation>();
  const std::shared_ptr<workspace::ProcessCancellation> cancellation = checkpoint_;
  seams_.gitQueue->enqueue([this, alive, ui, environment, url, written, expected, completion, after, cancellation,
                            begun, mergesBefore, history = historyWork_] {
    begun->store(true);
    SaveOutcome outcome;
    std::shared_ptr<void> lock;
    bool saved = false;
    try {
      lock = environment->lockWorkbook(url);
      const std::optional<FileFingerprint> current = environment->fingerprint(url);
      if (expected && current && *current != *expected) {
        outcome.conflict = current;
      } else {
        environment->saveStudy(written, url);
        saved = true;
        outcome.fingerprint = environment->fingerprint(url);
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    // Said as soon as the file is written. The alive token is checked on the UI thread before
    // anything of `this` is touched.
    ui->post([this, alive, outcome, written, completion, after, mergesBefore] {
      const auto token = alive.lock();
      if (!token || !*token) return;
      finishSave(outcome, written, completion, after, mergesBefore);
    });
    if (!saved) return;
    // The checkpoint follows under the same lock; its outcome only changes the git status.
    std::optional<std::string> status;
    std::optional<std::string> failure;
    const HistoryWork running(*history);
    try {
      const LifecycleEnvironment::GitCheckpoint made = environment->checkpoint(url, kSaveCheckpointMessage, *cancellation);
      status = "checkpoint " + made.hash + historyMendedNote(made.mendedFrom);
    } catch (const workspace::ProcessCancelledError&) {
      return;  // a later save checkpoints instead, or the window is gone
    } catch (...) {
      failure = messageOf(std::current_exception());
    }
    ui->post([this, alive, status, failure] {
      const auto token = alive.lock();
      if (!token || !*token) return;
      setGit(status.value_or("sin checkpoint"), failure);
    });
  });
}

void StudyLifecycle::finishSave(const SaveOutcome& outcome, const domain::Study& written,
                                const Completion& completion, const std::function<void(std::exception_ptr)>& after,
                                std::uint64_t mergesBefore) {
  saveInFlight_ = false;
  std::exception_ptr error;
  if (outcome.error) {
    // Said in the user's words wherever it shows (status line, save button, close alert).
    error = std::make_exception_ptr(std::runtime_error(SaveFailureText::of(outcome.error, *fileURL_, written)));
    waitsForLock_ = SaveFailureText::waitedForTheLock(outcome.error);
  } else if (outcome.conflict) {
    error = std::make_exception_ptr(ExternalChangeError());
  } else {
    // Its checkpoint runs now.
    setGit(kPendingCheckpoint, std::nullopt);
    // Edits made while the save ran are not in `written` and keep the document dirty, also
    // one that brought the study back to what the file held before (the delayed save was then
    // dropped): the next save is asked for here, before the coordinator hears of this one, so
    // no screen says saved while they differ.
    document_.markClean(written);
    lastKnown_ = outcome.fingerprint;
    waitsForLock_ = false;
    // The save has rewritten the managed sheets: what it did not keep is gone now.
    setSaveDrops(std::nullopt);
    changed();
    if (document_.isDirty()) scheduleAutosaveIfNeeded();
  }
  if (outcome.conflict) {
    // As the poll would have: the alert goes up first, so a save queued behind this one is
    // held too.
    raiseExternalChange(outcome.conflict);
  }
  completion(error);
  if (outcome.conflict) autosave_.markPending();
  // A failed save whose edits were all taken back meanwhile leaves nothing unsaved.
  if (error && !document_.isDirty()) scheduleAutosaveIfNeeded();
  // The conflicts of a merge are told with what became of the merged study: saved, or not and
  // why. A save that began before the merge wrote the study from before it.
  if (conflictsToTell_ && conflictsToTell_->merge <= mergesBefore) {
    const std::vector<domain::MergeConflict> conflicts = std::move(conflictsToTell_->conflicts);
    conflictsToTell_.reset();
    if (closings_ == 0 && onMergeConflicts) {
      onMergeConflicts(conflicts, error ? std::optional<std::string>(messageOf(error)) : std::nullopt);
    }
  }
  if (after) after(error);
}

void StudyLifecycle::prepareToClose(std::function<void(std::optional<std::string>)> done) {
  // Nothing git does holds the window's going, nor the save before it.
  cancelGitWork();
  ++closings_;
  continueClosing(std::move(done), kMergesWhileClosing);
}

void StudyLifecycle::continueClosing(std::function<void(std::optional<std::string>)> done, int mergesLeft) {
  const auto finish = [this, done](std::optional<std::string> failure) {
    --closings_;
    done(std::move(failure));
  };
  if (!fileURL_) return finish(std::nullopt);
  if (mergeInFlight_) {
    // "Seguir editando" was answered just before: its merge ends first, and its save.
    afterMerge_.push_back([this, done, mergesLeft] { continueClosing(done, mergesLeft); });
    return;
  }
  if (showsAlert_ && mergesLeft > 0) {
    // The question about the change on disk is answered as "Seguir editando" answers it.
    if (!alertHeld_ && onExternalChangeAlertDismissed) onExternalChangeAlertDismissed();
    alertHeld_ = false;
    mergeExternalChange([this, done, mergesLeft] { continueClosing(done, mergesLeft - 1); });
    return;
  }
  const bool saveRunningOrWaiting = saveInFlight_ ||
                                    autosave_.status().kind() == application::AutosaveCoordinator::Status::Kind::saving;
  if (!document_.isDirty() && !saveRunningOrWaiting) return finish(std::nullopt);
  autosave_.saveNow(saveOperation(true, [this, done, finish, mergesLeft](std::exception_ptr error) {
    if (!error) return finish(std::nullopt);
    // The save found the file changed since it was last seen: merged, then saved again.
    if ((showsAlert_ || mergeInFlight_) && mergesLeft > 0) return continueClosing(done, mergesLeft);
    finish(messageOf(error));
  }));
}

void StudyLifecycle::closingCancelled() {
  if (!alertHeld_ || !showsAlert_) return;
  alertHeld_ = false;
  if (onExternalChangeAlert) onExternalChangeAlert();
}

std::string StudyLifecycle::historyMendedNote(const std::optional<std::string>& mendedFrom) {
  // Short enough that the status line keeps it whole beside a large study's counts in a window
  // 1024 points wide; the tool names the commit the history went on from.
  if (!mendedFrom) return "";
  return mendedFrom->empty() ? " (historial reiniciado)" : " (historial reparado)";
}

// ---- Preparation ----

void StudyLifecycle::prepareWorkbookGitTracking() {
  if (!fileURL_) {
    setGit("no disponible", std::nullopt);
    return;
  }
  const std::filesystem::path url = *fileURL_;
  const std::string studyName = document_.study().name().str();
  std::shared_ptr<LifecycleEnvironment> environment = seams_.environment;
  std::weak_ptr<bool> alive = alive_;
  std::shared_ptr<kernel::Executor> ui = seams_.ui;
  auto post = [alive, ui](std::function<void()> task) {
    ui->post([alive, task = std::move(task)] {
      const auto token = alive.lock();
      if (token && *token) task();
    });
  };
  // The window's end cancels its git steps, and so does a save that has waited for them through
  // its grace: they would record the workbook as it was opened, which the save's checkpoint
  // records in their place.
  const std::shared_ptr<workspace::ProcessCancellation> cancellation = preparation_;
  seams_.gitQueue->enqueue([this, post, environment, url, studyName, cancellation, history = historyWork_] {
    const HistoryWork running(*history);
    try {
      const std::shared_ptr<void> lock = environment->lockWorkbook(url);
      // Said once, on the opening that found someone else's settings in the history, or that
      // mended it: the guidance's checkpoint, when one follows, says it too.
      std::optional<std::string> mended;
      std::string reset;
      try {
        const LifecycleEnvironment::GitPreparation prepared =
            environment->prepareGit(url, kInitialCheckpointMessage, *cancellation);
        mended = prepared.mendedFrom;
        reset = prepared.settingsReset ? kSettingsResetNote : "";
        const std::string status = (prepared.firstCheckpoint ? "checkpoint " + *prepared.firstCheckpoint : "preparado") +
                                   historyMendedNote(mended) + reset;
        post([this, status] { setGit(status, gitError_); });
      } catch (const workspace::ProcessCancelledError&) {
        // The window is closing, or a save took the history's turn: the guidance is made
        // Sarvel's all the same.
      }
      if (environment->hasGuidanceInstaller()) {
        const std::filesystem::path folder = url.parent_path();
        bool installed = false;
        try {
          if (environment->guidanceIsCurrent(folder)) {
            environment->installAgentTools(folder, url, studyName);
          } else {
            environment->installGuidance(folder, url, studyName);
            installed = true;
          }
        } catch (...) {
          // The history is fine: only the guidance is not Sarvel's, and the line says why.
          const std::string message = messageOf(std::current_exception());
          post([this, message] {
            guidanceError_ = message;
            changed();
          });
        }
        if (installed) {
          const LifecycleEnvironment::GitCheckpoint made =
              environment->checkpoint(url, kGuidanceCheckpointMessage, *cancellation);
          if (made.mendedFrom) mended = made.mendedFrom;
          const std::string agents = "agents v" + std::to_string(environment->guidanceVersion()) + " " + made.hash +
                                     historyMendedNote(mended) + reset;
          post([this, agents] { setGit(agents, std::nullopt); });
        } else {
          post([this] { setGit(gitStatus_, std::nullopt); });
        }
      }
    } catch (const workspace::ProcessCancelledError&) {
      // The window is closing, or a save's checkpoint records the workbook instead.
    } catch (...) {
      const std::string message = messageOf(std::current_exception());
      post([this, message] { setGit("sin tracking", message); });
    }
    post([this] { startPolling(); });
  });
}

// ---- The poll ----

void StudyLifecycle::startPolling() {
  if (!fileURL_ || pollTask_) return;
  if (!lastKnown_) lastKnown_ = seams_.environment->fingerprint(*fileURL_);
  schedulePoll();
}

void StudyLifecycle::schedulePoll() {
  std::weak_ptr<bool> alive = alive_;
  pollTask_ = seams_.scheduler.runAfter(kPollInterval, [this, alive] {
    const auto token = alive.lock();
    if (!token || !*token) return;
    pollTask_ = 0;
    pollOnce();
    schedulePoll();
  });
}

void StudyLifecycle::pollOnce() {
  if (!fileURL_) return;
  // The window's own write in progress is not an outside change, and a reload in flight
  // will set the baseline itself.
  if (saveInFlight_ || reloadInFlight_ || mergeInFlight_ ||
      autosave_.status().kind() == application::AutosaveCoordinator::Status::Kind::saving) {
    return;
  }
  const std::optional<FileFingerprint> current = seams_.environment->fingerprint(*fileURL_);
  if (!current) return;  // gone or unreadable: never a reason to reload or alert
  if (!lastKnown_) {
    lastKnown_ = current;
    changed();
    return;
  }
  if (*current == *lastKnown_) {
    // Back to the state the window knows: whatever the alert asked about is gone.
    if (showsAlert_) dropExternalChange();
    // A save that gave up waiting for another Sarvel operation runs again once it has ended
    // (and left the file as the window knows it).
    if (waitsForLock_ && !showsAlert_ && !seams_.environment->workbookIsBusy(*fileURL_)) {
      waitsForLock_ = false;
      if (document_.isDirty()) save();
    }
    return;
  }
  if (!document_.isDirty()) {
    reload(current, true);
  } else {
    raiseExternalChange(current);
  }
}

// ---- Reload and the alert ----

void StudyLifecycle::reloadFromDisk() {
  // The alert closes with the answer; a reload that fails raises it again.
  showsAlert_ = false;
  changed();
  reload(std::nullopt, false);
}

void StudyLifecycle::readFromDisk(std::optional<FileFingerprint> known, std::function<void(const DiskState&)> then,
                                  std::optional<domain::Study> base) {
  const std::filesystem::path url = *fileURL_;
  std::shared_ptr<LifecycleEnvironment> environment = seams_.environment;
  std::weak_ptr<bool> alive = alive_;
  std::shared_ptr<kernel::Executor> ui = seams_.ui;
  seams_.background.post([alive, ui, environment, url, known, base = std::move(base), then = std::move(then)] {
    DiskState disk;
    disk.seen = known ? known : environment->fingerprint(url);
    try {
      disk.study = environment->loadStudy(url);
      if (base) disk.base = environment->readBack(*base);
    } catch (...) {
    }
    // The alive token is checked on the UI thread before anything of the lifecycle is touched.
    ui->post([alive, then, disk] {
      const auto token = alive.lock();
      if (!token || !*token) return;
      then(disk);
    });
  });
}

void StudyLifecycle::reload(std::optional<FileFingerprint> fingerprint, bool silent) {
  if (!fileURL_) return;
  reloadInFlight_ = true;
  // A change landing during the load is then seen by the next tick.
  readFromDisk(fingerprint, [this, silent](const DiskState& disk) {
    reloadInFlight_ = false;
    const std::optional<FileFingerprint>& seen = disk.seen;
    if (!disk.study) {
      // The in-memory study stays; the change waits for the user's decision. A save is
      // pending only when there are edits to save: the alert says that, without them,
      // nothing is written.
      raiseExternalChange(seen, true);
      if (document_.isDirty()) autosave_.markPending();
      return;
    }
    if (silent && document_.isDirty()) {
      // The user edited while the file was read: their edits are not thrown away unasked.
      raiseExternalChange(seen);
      return;
    }
    const bool alertWasShown = showsAlert_ && !alertHeld_;
    showsAlert_ = false;
    alertHeld_ = false;
    pendingExternal_.reset();
    lastKnown_ = seen;
    document_.replace(*disk.study);
    autosave_.cancelPending();
    changed();
    if (alertWasShown && onExternalChangeAlertDismissed) onExternalChangeAlertDismissed();
    checkSaveBlocker();
  });
}

void StudyLifecycle::raiseExternalChange(std::optional<FileFingerprint> fingerprint, bool unreadable) {
  pendingExternal_ = std::move(fingerprint);
  externalUnreadable_ = unreadable;
  const bool wasShown = showsAlert_;
  showsAlert_ = true;
  if (!wasShown) {
    // Hold the autosave: the delayed save is dropped and comes back with "Seguir editando".
    autosave_.cancelPending();
    if (document_.isDirty()) autosave_.markPending();
  }
  changed();
  if (wasShown) return;
  // A closing window merges the change instead of asking about it.
  if (closings_ > 0) {
    alertHeld_ = true;
  } else if (onExternalChangeAlert) {
    onExternalChangeAlert();
  }
}

void StudyLifecycle::dropExternalChange() {
  const bool shown = !alertHeld_;
  pendingExternal_.reset();
  showsAlert_ = false;
  alertHeld_ = false;
  changed();
  if (shown && onExternalChangeAlertDismissed) onExternalChangeAlertDismissed();
  scheduleAutosaveIfNeeded();
}

void StudyLifecycle::acknowledgeExternalChange() { mergeExternalChange({}); }

void StudyLifecycle::mergeExternalChange(std::function<void()> then) {
  const std::optional<FileFingerprint> pending = pendingExternal_;
  pendingExternal_.reset();
  showsAlert_ = false;
  alertHeld_ = false;
  changed();
  if (!fileURL_) {
    if (then) then();
    return;
  }
  mergeInFlight_ = true;
  // A change landing during the load is then refused by the save.
  // The base is the last saved study as the file holds it, like the study on disk it is
  // compared with: a value that the file gives back in another form is no change on disk.
  readFromDisk(std::nullopt, [this, pending, then](const DiskState& disk) {
    mergeInFlight_ = false;
    // A closing that came meanwhile goes on once this merge has had its say (and its save).
    const auto waiting = std::exchange(afterMerge_, {});
    const auto next = [then, waiting] {
      if (then) then();
      for (const auto& resume : waiting) resume();
    };
    if (!disk.study) {
      // Nothing on disk to merge with: the window's study is written over it (after its
      // backup), as the user chose to keep it.
      lastKnown_ = pending ? pending : disk.seen;
      changed();
      if (!then) scheduleAutosaveIfNeeded();
      return next();
    }
    domain::StudyMerge merge =
        domain::mergeStudies(disk.base ? *disk.base : document_.savedSnapshot(), document_.study(), *disk.study);
    lastKnown_ = disk.seen;
    document_.replace(std::move(merge.study), *disk.study);
    ++merges_;
    changed();
    // A closing window asks nothing more: neither about conflicts (the window's values win, as
    // always) nor about a save that cannot work, which its own save says if so. Conflicts are
    // told once the save of the merged study has ended, so that the alert can say whether the
    // window's values are in the workbook.
    conflictsToTell_.reset();
    if (closings_ == 0) {
      checkSaveBlocker();
      if (!merge.conflicts.empty()) conflictsToTell_ = ConflictsToTell{std::move(merge.conflicts), merges_};
    }
    if (!then) {
      if (document_.isDirty()) {
        save();
      } else {
        autosave_.cancelPending();
        // Nothing to write: what the window holds is what the file holds.
        if (conflictsToTell_ && onMergeConflicts) {
          const std::vector<domain::MergeConflict> conflicts = std::move(conflictsToTell_->conflicts);
          conflictsToTell_.reset();
          onMergeConflicts(conflicts, std::nullopt);
        }
      }
    }
    next();
  }, document_.savedSnapshot());
}

std::string StudyLifecycle::externalChangeAlertMessage() const {
  if (!externalUnreadable_) {
    return "Hay cambios locales sin guardar. Si recargas, se descartará la copia en memoria y se usará la versión "
           "actual del .xlsx. Si sigues editando, se conservarán tanto el cambio en disco como tus cambios sin "
           "guardar.";
  }
  // Nothing on disk to merge with: keeping on writes the window's study over the file, after
  // its backup, and only once there is an edit to save.
  if (!document_.isDirty()) {
    return "El archivo cambió en disco y no se puede leer como workbook. Esta ventana sigue mostrando la versión "
           "que leyó y no tiene cambios sin guardar. Si recargas, se intentará leer el archivo de nuevo. Si sigues "
           "editando, el archivo no se toca hasta que guardes un cambio; antes de escribir encima, Sarvel hará una "
           "copia de seguridad de él.";
  }
  return "Hay cambios locales sin guardar, y el archivo cambió en disco y no se puede leer como workbook. Si "
         "recargas, se intentará leer de nuevo y, si se puede, se descartará la copia en memoria. Si sigues "
         "editando, se conservan tus cambios; antes de escribirlos encima del archivo, Sarvel hará una copia de "
         "seguridad de él.";
}

// ---- Saving that cannot work ----

void StudyLifecycle::checkSaveBlocker() {
  if (!fileURL_) return;
  const std::filesystem::path url = *fileURL_;
  std::shared_ptr<LifecycleEnvironment> environment = seams_.environment;
  std::weak_ptr<bool> alive = alive_;
  std::shared_ptr<kernel::Executor> ui = seams_.ui;
  seams_.background.post([this, alive, ui, environment, url] {
    std::optional<std::string> reason;
    std::optional<std::string> drops;
    // A workbook that cannot be read at all is the load's business, not this check's.
    try {
      reason = environment->saveBlocker(url);
    } catch (...) {
    }
    try {
      drops = environment->saveDrops(url);
    } catch (...) {
    }
    ui->post([this, alive, reason, drops] {
      const auto token = alive.lock();
      if (!token || !*token) return;
      // The study as read: a dictionary that names a variable twice cannot be written.
      const std::optional<std::string> message =
          saveBlockerMessage(reason, document_.study().repeatedVariableNames());
      // Each is said once, and again only when it changes (or goes).
      if (message != saveBlocker_) {
        saveBlocker_ = message;
        changed();
        if (onSaveBlocked) onSaveBlocked(saveBlocker_);
      }
      setSaveDrops(saveDropsMessage(drops));
    });
  });
}

void StudyLifecycle::setSaveDrops(std::optional<std::string> message) {
  if (message == saveDrops_) return;
  saveDrops_ = std::move(message);
  if (onSaveDrops) onSaveDrops(saveDrops_);
}

}  // namespace sarvel::app
