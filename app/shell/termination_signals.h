#pragma once
// SIGTERM (a logout, `kill`), SIGHUP (the terminal the application was started from closed)
// and SIGINT (Ctrl+C in that terminal) end the application by the road every end takes: what
// is typed is stored, the edits are saved, and the process ends. A signal handler can do next
// to nothing safely: it writes the signal's number to a socket, and the event loop hears it.
#include <QObject>
#include <csignal>
#include <functional>
#include <vector>

namespace sarvel::app {

class TerminationSignals final : public QObject {
  Q_OBJECT
 public:
  // Takes over every one of the three signals that the process was not started ignoring: a
  // signal ignored from the start (`nohup` ignores SIGHUP) stays ignored. `received` runs on
  // the event loop's thread for each signal that arrives. One at a time per process.
  explicit TerminationSignals(std::function<void(int signal)> received, QObject* parent = nullptr);
  // Gives each signal back what it did before.
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // The signals taken over.
  const std::vector<int>& handled() const { return handled_; }

 private:
  void readSignals();

  std::function<void(int)> received_;
  std::vector<int> handled_;
  std::vector<struct sigaction> previous_;
};

}  // namespace sarvel::app
