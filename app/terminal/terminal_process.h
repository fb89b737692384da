#pragma once
// A program on a new pseudo-terminal: started with forkpty, read through a socket notifier,
// written to, resized, and ended with everything it started on that terminal, then reaped.
#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/terminal/terminal_shell_launch.h"

namespace sarvel::app {

class TerminalProcess : public QObject {
  Q_OBJECT
 public:
  explicit TerminalProcess(QObject* parent = nullptr);
  ~TerminalProcess() override;  // hangs up and reaps a running program

  // Starts the program on a pseudo-terminal of the given size. False when the
  // pseudo-terminal or the process cannot be made.
  bool start(const TerminalShellLaunch& launch, int rows, int cols);
  bool isRunning() const { return pid_ > 0 && !exited_; }
  pid_t pid() const { return pid_; }

  void write(std::string_view bytes);
  void resize(int rows, int cols, int pixelWidth, int pixelHeight);
  // The command the shell runs in the foreground (its arguments, possibly empty when they
  // cannot be read); nothing while the shell itself holds the terminal, at its prompt.
  std::optional<std::string> foregroundCommand() const;
  // SIGHUP to every process group of the program's session (the program, the job in the
  // foreground, jobs in the background), the pseudo-terminal closed, and SIGKILL after a short
  // grace to whatever ignored the hang-up; the program reaped.
  void hangUp();
  // The same for several programs at once: all hang up together and share one grace, so that
  // ending many terminals takes no longer than ending one.
  static void hangUpAll(const std::vector<TerminalProcess*>& processes);
  static constexpr std::chrono::milliseconds kHangUpGrace{200};

 Q_SIGNALS:
  void received(const QByteArray& bytes);
  void finished();

 private:
  // hangUp in two halves: the hang-up itself, then the wait until `graceEnds`, the kill of what
  // is left and the reaping.
  void beginHangUp();
  void finishHangUp(std::chrono::steady_clock::time_point graceEnds);
  void readAvailable();
  void flushPending();
  void closeMaster();
  bool reap(bool wait);
  void reapLater(int attempt);

  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::unique_ptr<QSocketNotifier> readNotifier_;
  std::unique_ptr<QSocketNotifier> writeNotifier_;
  QByteArray pending_;
};

}  // namespace sarvel::app
