#include "core/application/autosave_coordinator.h"

namespace sarvel::application {

// Shared with the delayed task and the running save's completion, which hold it weakly, so
// that neither keeps the coordinator alive nor touches it after it ended.
struct AutosaveCoordinator::State : std::enable_shared_from_this<State> {
  State(kernel::Scheduler& s, const kernel::Clock& c) : scheduler(s), clock(c) {}

  kernel::Scheduler& scheduler;
  const kernel::Clock& clock;
  Status status = Status::idle();
  std::optional<kernel::Clock::WallTime> lastSavedAt;
  std::optional<kernel::Scheduler::TaskId> pendingTask;
  bool isEditingActive = false;
  // Ends a hold that typing started, the typing delay after the last keystroke.
  std::optional<kernel::Scheduler::TaskId> typingTask;
  // When the delay of the outstanding request runs out.
  kernel::Clock::SteadyTime deferredDue{};
  // The save of the last request that has neither run nor been cancelled.
  std::optional<SaveOperation> deferredSave;
  // A save that starts as soon as the running one ends.
  std::optional<SaveOperation> queuedSave;
  bool isSaveRunning = false;
  uint64_t saveGeneration = 0;
  std::map<uint64_t, Observer> observers;
  uint64_t nextObserverId = 1;

  void notify() {
    const auto copy = observers;
    for (const auto& [id, observer] : copy) {
      if (observers.count(id)) observer();
    }
  }

  void setStatus(Status s) {
    if (s == status) return;
    status = std::move(s);
    notify();
  }

  void dropPendingTask() {
    if (!pendingTask) return;
    scheduler.cancel(*pendingTask);
    pendingTask.reset();
  }

  void dropTypingTask() {
    if (!typingTask) return;
    scheduler.cancel(*typingTask);
    typingTask.reset();
  }

  void schedule(std::chrono::nanoseconds delay, SaveOperation save) {
    dropPendingTask();
    deferredSave = save;
    deferredDue = clock.steadyNow() + delay;
    setStatus(Status::pending());
    if (isEditingActive) return;
    std::weak_ptr<State> weak = weak_from_this();
    pendingTask = scheduler.runAfter(delay, [weak, save = std::move(save)] {
      const std::shared_ptr<State> self = weak.lock();
      if (!self) return;
      self->pendingTask.reset();
      self->saveNow(save);
    });
  }

  void saveNow(SaveOperation save) {
    dropPendingTask();
    deferredSave.reset();
    if (isSaveRunning) {
      // The running save may hold an older study: this one must land after it.
      queuedSave = std::move(save);
      setStatus(Status::saving());
      return;
    }
    start(std::move(save));
  }

  void start(SaveOperation save) {
    isSaveRunning = true;
    const uint64_t generation = ++saveGeneration;
    setStatus(Status::saving());
    std::weak_ptr<State> weak = weak_from_this();
    auto reported = std::make_shared<bool>(false);
    SaveCompletion completion = [weak, generation, reported](std::exception_ptr error) {
      if (*reported) return;
      *reported = true;
      if (const std::shared_ptr<State> self = weak.lock()) self->finish(generation, error);
    };
    try {
      save(completion);
    } catch (...) {
      completion(std::current_exception());
    }
  }

  void finish(uint64_t generation, std::exception_ptr error) {
    if (!isSaveRunning || generation != saveGeneration) return;
    isSaveRunning = false;

    Status outcome = Status::idle();
    if (error) {
      std::string message;
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        message = e.what();
      } catch (...) {
        message = "Error desconocido";
      }
      outcome = Status::failed(std::move(message));
    } else {
      const kernel::Clock::WallTime now = clock.now();
      if (lastSavedAt != now) {
        lastSavedAt = now;
        notify();
      }
      outcome = Status::saved(now);
    }

    if (queuedSave) {
      SaveOperation next = std::move(*queuedSave);
      queuedSave.reset();
      start(std::move(next));
    } else if (deferredSave && !(error && isEditingActive)) {
      // A request made while the save ran is still outstanding, waiting for its delay (or
      // held back by the editing gate after a save that succeeded): it stays pending.
      setStatus(Status::pending());
    } else {
      // A failure is shown even while a newer request is held back by the editing gate: that
      // request stays and runs when the edit ends.
      setStatus(std::move(outcome));
    }
  }

  void cancelPending() {
    dropPendingTask();
    if (status.kind() == Status::Kind::pending) setStatus(Status::idle());
    deferredSave.reset();
    queuedSave.reset();
  }

  void markPending() {
    if (status.kind() != Status::Kind::saving) setStatus(Status::pending());
  }

  void clearFailure() {
    if (status.kind() == Status::Kind::failed) setStatus(Status::idle());
  }

  // A held request resumes when it shows as pending, or behind the failure of the save that
  // ran while it was held.
  bool holdsRequest() const {
    return deferredSave && (status.kind() == Status::Kind::pending || status.kind() == Status::Kind::failed);
  }

  void setEditingActive(bool active, std::chrono::nanoseconds resumeDelay) {
    dropTypingTask();
    if (active == isEditingActive) return;
    isEditingActive = active;
    if (active) {
      dropPendingTask();
      return;
    }
    if (holdsRequest()) schedule(resumeDelay, *deferredSave);
  }

  void noteTyping(std::chrono::nanoseconds holdFor) {
    dropTypingTask();
    if (!isEditingActive) {
      isEditingActive = true;
      dropPendingTask();
    }
    std::weak_ptr<State> weak = weak_from_this();
    typingTask = scheduler.runAfter(holdFor, [weak] {
      const std::shared_ptr<State> self = weak.lock();
      if (!self) return;
      self->typingTask.reset();
      self->endTypingHold();
    });
  }

  // The pause after the last keystroke ended the hold. The request has waited at least that
  // long already (every keystroke that changed a value renewed it), so it runs when its own
  // delay is over: at once, unless something else asked for a save during the pause.
  void endTypingHold() {
    isEditingActive = false;
    if (!holdsRequest()) return;
    const auto now = clock.steadyNow();
    const std::chrono::nanoseconds remaining =
        deferredDue > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(deferredDue - now)
                          : std::chrono::nanoseconds(0);
    schedule(remaining, *deferredSave);
  }
};

AutosaveCoordinator::AutosaveCoordinator(kernel::Scheduler& scheduler, const kernel::Clock& clock)
    : state_(std::make_shared<State>(scheduler, clock)) {}

AutosaveCoordinator::~AutosaveCoordinator() {
  state_->dropPendingTask();
  state_->dropTypingTask();
}

const AutosaveCoordinator::Status& AutosaveCoordinator::status() const { return state_->status; }
const std::optional<kernel::Clock::WallTime>& AutosaveCoordinator::lastSavedAt() const { return state_->lastSavedAt; }

void AutosaveCoordinator::schedule(std::chrono::nanoseconds delay, SaveOperation save) {
  state_->schedule(delay, std::move(save));
}
void AutosaveCoordinator::saveNow(SaveOperation save) { state_->saveNow(std::move(save)); }
void AutosaveCoordinator::cancelPending() { state_->cancelPending(); }
void AutosaveCoordinator::markPending() { state_->markPending(); }
void AutosaveCoordinator::clearFailure() { state_->clearFailure(); }
void AutosaveCoordinator::setEditingActive(bool active, std::chrono::nanoseconds resumeDelay) {
  state_->setEditingActive(active, resumeDelay);
}
void AutosaveCoordinator::noteTyping(std::chrono::nanoseconds holdFor) { state_->noteTyping(holdFor); }

uint64_t AutosaveCoordinator::addObserver(Observer observer) {
  const uint64_t id = state_->nextObserverId++;
  state_->observers.emplace(id, std::move(observer));
  return id;
}
void AutosaveCoordinator::removeObserver(uint64_t id) { state_->observers.erase(id); }

}  // namespace sarvel::application
