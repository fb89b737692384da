#include "app/terminal/terminal_process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "app/terminal/terminal_session_processes.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace sarvel::app {

namespace {

// In the child, between fork and exec: only async-signal-safe calls.
void markEveryOtherDescriptorCloseOnExec() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  const long max = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (max > 0 ? max : 65536); ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void resetSignals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    ::signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

TerminalProcess::TerminalProcess(QObject* parent) : QObject(parent) {}

TerminalProcess::~TerminalProcess() { hangUp(); }

bool TerminalProcess::start(const TerminalShellLaunch& launch, int rows, int cols) {
  if (pid_ > 0) return false;
  // Everything the child needs is built before the fork.
  std::vector<char*> argv = {const_cast<char*>(launch.execName.c_str())};
  for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : launch.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string cwd = launch.workingDirectory.string();

  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    resetSignals();
    markEveryOtherDescriptorCloseOnExec();
    if (::chdir(cwd.c_str()) != 0) (void)::chdir("/");
    ::execve(launch.shell.c_str(), argv.data(), envp.data());
    static const char message[] = "The shell could not be started.\r\n";
    (void)::write(2, message, sizeof message - 1);
    ::_exit(127);
  }
  master_ = master;
  pid_ = pid;
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  readNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
  connect(readNotifier_.get(), &QSocketNotifier::activated, this, [this] { readAvailable(); });
  writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
  writeNotifier_->setEnabled(false);
  connect(writeNotifier_.get(), &QSocketNotifier::activated, this, [this] { flushPending(); });
  return true;
}

void TerminalProcess::readAvailable() {
  // Up to 1 MiB per wake-up keeps the window responsive under a flood of output; the
  // notifier fires again for the rest.
  static constexpr std::size_t kChunk = 64 * 1024;
  QByteArray all;
  char buffer[kChunk];
  while (all.size() < 1024 * 1024) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      all.append(buffer, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // End of file or EIO: every process on the terminal is gone.
    if (!all.isEmpty()) Q_EMIT received(all);
    all.clear();
    closeMaster();
    exited_ = true;
    reapLater(0);
    Q_EMIT finished();
    return;
  }
  if (!all.isEmpty()) Q_EMIT received(all);
}

void TerminalProcess::reapLater(int attempt) {
  // The program closed its terminal; it is gone or about to be. No zombie stays behind.
  if (reap(false) || attempt > 100) return;
  QTimer::singleShot(20, this, [this, attempt] { reapLater(attempt + 1); });
}

void TerminalProcess::write(std::string_view bytes) {
  if (master_ < 0 || bytes.empty()) return;
  pending_.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
  flushPending();
}

void TerminalProcess::flushPending() {
  while (!pending_.isEmpty() && master_ >= 0) {
    const ssize_t n = ::write(master_, pending_.constData(), static_cast<size_t>(pending_.size()));
    if (n > 0) {
      pending_.remove(0, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    pending_.clear();  // the terminal is gone
  }
  if (writeNotifier_) writeNotifier_->setEnabled(!pending_.isEmpty() && master_ >= 0);
}

void TerminalProcess::resize(int rows, int cols, int pixelWidth, int pixelHeight) {
  if (master_ < 0) return;
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_xpixel = static_cast<unsigned short>(pixelWidth);
  size.ws_ypixel = static_cast<unsigned short>(pixelHeight);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

void TerminalProcess::closeMaster() {
  readNotifier_.reset();
  writeNotifier_.reset();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

bool TerminalProcess::reap(bool wait) {
  if (pid_ <= 0) return true;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      pid_ = -1;
      return true;
    }
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

std::optional<std::string> TerminalProcess::foregroundCommand() const {
  if (master_ < 0 || pid_ <= 0 || exited_) return std::nullopt;
  // The shell waits at its prompt while its own group holds the terminal; a job it runs gets a
  // group of its own and the terminal with it.
  const pid_t foreground = ::tcgetpgrp(master_);
  if (foreground <= 0 || foreground == pid_) return std::nullopt;
  return terminalProcessCommand(foreground).value_or(std::string());
}

void TerminalProcess::hangUp() {
  beginHangUp();
  finishHangUp(std::chrono::steady_clock::now() + kHangUpGrace);
}

void TerminalProcess::hangUpAll(const std::vector<TerminalProcess*>& processes) {
  for (TerminalProcess* process : processes) process->beginHangUp();
  const auto graceEnds = std::chrono::steady_clock::now() + kHangUpGrace;
  for (TerminalProcess* process : processes) process->finishHangUp(graceEnds);
}

void TerminalProcess::beginHangUp() {
  if (pid_ <= 0) {
    closeMaster();
    return;
  }
  // The shell leads its own session. Its number stays taken until the shell is reaped below, so
  // every process found in that session meanwhile is one of this terminal's: the shell, the
  // job in the foreground (a group of its own), jobs in the background, and what they started.
  const pid_t session = pid_;
  std::set<pid_t> groups = {pid_};
  if (master_ >= 0) {
    if (const pid_t foreground = ::tcgetpgrp(master_); foreground > 0) groups.insert(foreground);
  }
  for (const TerminalSessionProcess& process : terminalSessionProcesses(session)) groups.insert(process.group);
  for (const pid_t group : groups) {
    ::kill(-group, SIGHUP);
    ::kill(-group, SIGCONT);  // a stopped job takes the hang-up only once it runs again
  }
  closeMaster();
}

void TerminalProcess::finishHangUp(std::chrono::steady_clock::time_point graceEnds) {
  if (pid_ <= 0) return;
  const pid_t session = pid_;
  // A short grace to end on the hang-up; whatever ignores it is killed with its group.
  std::vector<TerminalSessionProcess> left = terminalSessionProcesses(session);
  while (!left.empty() && std::chrono::steady_clock::now() < graceEnds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    left = terminalSessionProcesses(session);
  }
  for (const TerminalSessionProcess& process : left) {
    ::kill(-process.group, SIGKILL);
    ::kill(process.pid, SIGKILL);
  }
  if (!reap(false)) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  exited_ = true;
}

}  // namespace sarvel::app
