#pragma once
// Turns a stream of save requests into one save a little later: debounces requests, saves at
// once on demand, holds a requested save back while the user types in a field, and publishes a
// status. It knows nothing about studies or files: the caller hands it the save to run.
//
// Saves never overlap: a save asked for while one runs waits for it and then starts, so the
// save operation, which takes the study when it starts, always writes the newest study after
// the older one. A request made while a save runs is never dropped.
//
// Everything runs on the owner's (UI) thread: the operations, the delayed task (through the
// scheduler) and the completion of each save.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/kernel/clock.h"
#include "core/kernel/scheduler.h"

namespace sarvel::application {

class AutosaveCoordinator {
 public:
  class Status {
   public:
    enum class Kind { saved, failed, idle, pending, saving };

    static Status saved(kernel::Clock::WallTime at) { return Status(Kind::saved, at, {}); }
    static Status failed(std::string message) { return Status(Kind::failed, {}, std::move(message)); }
    static Status idle() { return Status(Kind::idle, {}, {}); }
    static Status pending() { return Status(Kind::pending, {}, {}); }
    static Status saving() { return Status(Kind::saving, {}, {}); }

    Kind kind() const { return kind_; }
    // The moment of a `saved` status.
    kernel::Clock::WallTime savedAt() const { return savedAt_; }
    // The error's message of a `failed` status.
    const std::string& failureMessage() const { return message_; }

    friend bool operator==(const Status&, const Status&) = default;

   private:
    Status(Kind kind, kernel::Clock::WallTime at, std::string message)
        : kind_(kind), savedAt_(at), message_(std::move(message)) {}
    Kind kind_;
    kernel::Clock::WallTime savedAt_{};
    std::string message_;
  };

  // Reports the end of a save on the owner's thread: a null pointer for success, else the
  // error (its what() becomes the `failed` message). Later calls after the first are ignored.
  using SaveCompletion = std::function<void(std::exception_ptr)>;
  // Starts one save; it may finish later (work done elsewhere) and must call the completion
  // exactly once. An exception thrown by the operation itself counts as a failed save.
  using SaveOperation = std::function<void(SaveCompletion)>;
  using Observer = std::function<void()>;

  // The scheduler (the owner thread's timers) and the clock must outlive the coordinator.
  AutosaveCoordinator(kernel::Scheduler& scheduler, const kernel::Clock& clock);
  // Nothing is saved when the coordinator ends; a waiting task is cancelled and a save that
  // is still running reports to nobody.
  ~AutosaveCoordinator();
  AutosaveCoordinator(const AutosaveCoordinator&) = delete;
  AutosaveCoordinator& operator=(const AutosaveCoordinator&) = delete;

  const Status& status() const;
  const std::optional<kernel::Clock::WallTime>& lastSavedAt() const;

  // Requests a save after `delay`, replacing any earlier request (debounce).
  void schedule(std::chrono::nanoseconds delay, SaveOperation save);
  // Saves now; while a save runs, this one starts as soon as it ends.
  void saveNow(SaveOperation save);
  // Drops any requested save; a running save goes on.
  void cancelPending();
  // Shows a save as pending without scheduling one (not while saving).
  void markPending();
  // Nothing is left to save (the study is back to what the file holds): a `failed` status
  // becomes `idle`, as the failure no longer stands for anything unsaved; any other stays.
  void clearFailure();
  // The editing gate: while active, a requested save waits; ending the edit restarts the
  // full `resumeDelay` for a request still outstanding. A save that fails while a request is
  // held shows as `failed` (not `pending`); the held request still runs after the edit.
  void setEditingActive(bool active, std::chrono::nanoseconds resumeDelay);
  // A keystroke in a field: holds a requested save back while the user types, and only then.
  // The hold ends `holdFor` after the last keystroke (a pause that long is the end of typing),
  // and the held request then runs as soon as its own delay is over, wherever the focus is;
  // focus leaving the field earlier ends the hold as setEditingActive(false, …) does.
  void noteTyping(std::chrono::nanoseconds holdFor);

  // Told whenever `status` or `lastSavedAt` takes a different value.
  uint64_t addObserver(Observer observer);
  void removeObserver(uint64_t id);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace sarvel::application
