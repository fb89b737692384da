#pragma once
// Git work that a study window leaves running when it goes. The last save of a window has its
// checkpoint still to make, and without it the history would lack the workbook's last state
// until the next save: it goes on in the background after the window is gone (each git step
// keeps its own time limit), and the application's end waits for it a little, then ends it.
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "core/workspace/process_runner.h"

namespace sarvel::app {

class PendingGitWork {
 public:
  // How long the application's end waits for the git work its windows left.
  static constexpr std::chrono::seconds kGraceAtExit{10};

  static PendingGitWork& shared();

  // Keeps an eye on work that holds `cancellation` (a job keeps it while it runs): it is ended
  // by finish() if it is still running then.
  void keep(const std::shared_ptr<workspace::ProcessCancellation>& cancellation);

  // Waits up to `grace` for the kept work to end by itself, then cancels what is left, which ends
  // its git processes at once. Returns whether everything ended by itself.
  bool finish(std::chrono::milliseconds grace);

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<workspace::ProcessCancellation>> kept_;
};

}  // namespace sarvel::app
