/*
 * Turns asynchronous termination signals into calls on the event loop. The constructor opens a
 * nonblocking socket pair, installs a handler that writes one byte per signal to the write end,
 * and watches the read end with a socket notifier. readSignals drains up to 16 bytes per wake-up
 * and hands each one to the callback. Both descriptors live at file scope and are shared with the
 * handler; the destructor restores the saved dispositions before closing them.
 */
#include "app/shell/termination_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace sarvel::app {
namespace {

// Written by the handler, read by the event loop; -1 while no one listens.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;

extern "C" void onTerminationSignal(int signal) {
  // write can change errno, and the code the signal interrupted may be about to read it.
  const int savedErrno = errno;
  const char number = static_cast<char>(signal);
  // Read into a local once, so the check and the write use the same descriptor.
  const int fd = writeEnd;
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
  }
  errno = savedErrno;
}

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> received, QObject* parent)
    : QObject(parent), received_(std::move(received)) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return;
  readEnd = pair[0];
  writeEnd = pair[1];
  auto* notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
  for (const int signal : kSignals) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) != 0) continue;
    // A disposition of SIG_IGN inherited at start is left alone; sa_handler only holds that value
    // when SA_SIGINFO is unset.
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls the signal interrupted resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    if (::sigaction(signal, &action, nullptr) != 0) continue;
    handled_.push_back(signal);
    previous_.push_back(before);
  }
}

TerminationSignals::~TerminationSignals() {
  // Handlers go back first, so no signal arriving during teardown writes to a descriptor being
  // closed.
  for (std::size_t i = 0; i < handled_.size(); ++i) ::sigaction(handled_[i], &previous_[i], nullptr);
  const int fd = writeEnd;
  writeEnd = -1;
  if (fd >= 0) ::close(fd);
  if (readEnd >= 0) ::close(readEnd);
  readEnd = -1;
}

void TerminationSignals::readSignals() {
  char numbers[16];
  const ssize_t n = ::read(readEnd, numbers, sizeof numbers);
  for (ssize_t i = 0; i < n; ++i) {
    if (received_) received_(numbers[i]);
  }
}

}  // namespace sarvel::app
