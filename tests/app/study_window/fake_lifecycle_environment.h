#pragma once
// A scripted workbook for the lifecycle tests: the "file" is a study plus a fingerprint, git
// hands out numbered hashes, and every call is recorded in order.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/study_window/lifecycle_environment.h"
#include "core/storage/workbook_lock.h"

namespace sarvel::app::testing {

class FakeEnvironment final : public LifecycleEnvironment {
 public:
  explicit FakeEnvironment(domain::Study onDisk) : disk(std::move(onDisk)) {}

  std::optional<domain::Study> disk;  // absent: the file does not read as a workbook
  std::optional<FileFingerprint> file = FileFingerprint{1'000, 4'096};
  std::vector<std::string> calls;
  std::vector<domain::Study> saved;
  std::optional<std::string> saveError;
  std::exception_ptr saveException;  // thrown by the save as it is (a typed error of the core)
  bool lockBusy = false;  // another Sarvel operation holds the workbook past any wait
  std::optional<std::string> checkpointError;
  std::optional<std::string> prepareError;
  std::optional<std::string> blocker;  // why saving will fail
  std::optional<std::string> drops;    // what a save would drop from the managed sheets
  bool firstCheckpointMade = false;  // the repository already holds the workbook
  bool installer = false;
  bool guidanceCurrent = false;
  std::optional<std::string> guidanceError;  // why the guidance cannot be installed
  int commits = 0;
  // The next checkpoint finds the history did not read back whole, and goes on from this commit.
  std::optional<std::string> mendedFrom;
  // The next preparation or checkpoint recorded as `call` ("checkpoint:<message>") runs until it
  // is cancelled, as a git step waiting on something would (giving up after twenty seconds,
  // when the test has failed anyway); then it throws as a cancelled one does.
  void hangAt(std::string call) {
    std::lock_guard<std::mutex> lock(hangMutex_);
    hangingCall_ = std::move(call);
  }
  std::atomic<bool> hangingStepStarted = false;
  std::atomic<bool> hangingStepCancelled = false;
  // Waits until the step asked to hang has started hanging; false when it has not within `limit`.
  bool waitUntilHanging(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(hangMutex_);
    return hangStarted_.wait_for(lock, limit, [this] { return hangingStepStarted.load(); });
  }

  // Another program writes the file.
  void rewrite(std::optional<domain::Study> study) {
    disk = std::move(study);
    file = FileFingerprint{file ? *file->modificationTime + 1'000 : 5'000, file ? *file->fileSize + 1 : 4'096};
  }

  domain::Study loadStudy(const std::filesystem::path&) override {
    calls.push_back("load");
    if (!disk) throw std::runtime_error("El archivo no es un workbook válido.");
    return *disk;
  }
  void saveStudy(const domain::Study& study, const std::filesystem::path&) override {
    calls.push_back("save");
    if (saveError) throw std::runtime_error(*saveError);
    if (saveException) std::rethrow_exception(saveException);
    saved.push_back(study);
    rewrite(study);
  }
  GitPreparation prepareGit(const std::filesystem::path&, const std::string& message,
                            const workspace::ProcessCancellation& cancellation) override {
    calls.push_back("prepare:" + message);
    hangIfAsked(calls.back(), cancellation);
    if (prepareError) throw std::runtime_error(*prepareError);
    if (firstCheckpointMade) return {};
    firstCheckpointMade = true;
    return {nextHash(), false, std::exchange(mendedFrom, std::nullopt)};
  }
  GitCheckpoint checkpoint(const std::filesystem::path&, const std::string& message,
                           const workspace::ProcessCancellation& cancellation) override {
    calls.push_back("checkpoint:" + message);
    hangIfAsked(calls.back(), cancellation);
    if (checkpointError) throw std::runtime_error(*checkpointError);
    return {nextHash(), std::exchange(mendedFrom, std::nullopt)};
  }
  std::shared_ptr<void> lockWorkbook(const std::filesystem::path&) override {
    calls.push_back("lock");
    if (lockBusy) {
      throw storage::WorkbookBusyError(
          "Another Sarvel operation is running on e.xlsx. Nothing was changed; try again when it has finished.");
    }
    return std::shared_ptr<void>(nullptr, [this](void*) { calls.push_back("unlock"); });
  }
  bool workbookIsBusy(const std::filesystem::path&) override { return lockBusy; }
  std::optional<FileFingerprint> fingerprint(const std::filesystem::path&) override { return file; }
  std::optional<std::string> saveBlocker(const std::filesystem::path&) override { return blocker; }
  std::optional<std::string> saveDrops(const std::filesystem::path&) override { return drops; }
  bool hasGuidanceInstaller() const override { return installer; }
  bool guidanceIsCurrent(const std::filesystem::path&) override {
    calls.push_back("guidance?");
    return guidanceCurrent;
  }
  void installGuidance(const std::filesystem::path&, const std::filesystem::path&, const std::string& name) override {
    calls.push_back("install:" + name);
    if (guidanceError) throw std::runtime_error(*guidanceError);
    guidanceCurrent = true;
  }
  void installAgentTools(const std::filesystem::path&, const std::filesystem::path&, const std::string&) override {
    if (guidanceError) throw std::runtime_error(*guidanceError);
  }
  int guidanceVersion() const override { return 5; }

  // The calls since the last look.
  std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }

 private:
  std::mutex hangMutex_;
  std::condition_variable hangStarted_;
  std::string hangingCall_;
  std::string nextHash() { return "h" + std::to_string(++commits); }
  // As git: a step that is cancelled, before it starts or while it runs, throws.
  void hangIfAsked(const std::string& call, const workspace::ProcessCancellation& cancellation) {
    bool hangs = false;
    {
      std::lock_guard<std::mutex> lock(hangMutex_);
      hangs = call == hangingCall_;
      if (hangs) hangingCall_.clear();
    }
    if (hangs) {
      {
        std::lock_guard<std::mutex> lock(hangMutex_);
        hangingStepStarted = true;
      }
      hangStarted_.notify_all();
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!cancellation.isCancelled() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      hangingStepCancelled = cancellation.isCancelled();
    }
    if (cancellation.isCancelled()) throw workspace::ProcessCancelledError();
  }
};

}  // namespace sarvel::app::testing
