// The terminal view under load: how long `seq 1 2000000` (about 15 MB) takes from start
// until its last line is on screen, and how long a typed key takes to come back on screen.
// Run under a virtual display (DISPLAY set) to paint for real, e.g.
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/bench_app_terminal_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <cstdlib>

#include "app/terminal/terminal_view.h"

using namespace sarvel::app;

namespace {

// Builds a launch that runs `program` directly as both shell and executable name, with a fixed
// three-entry environment and `/` as its working folder, so every run gets the same surroundings
// whatever the caller's session holds.
TerminalShellLaunch command(const std::string& program, std::vector<std::string> arguments) {
  TerminalShellLaunch launch;
  launch.shell = program;
  launch.execName = program;
  launch.arguments = std::move(arguments);
  launch.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
  launch.workingDirectory = "/";
  return launch;
}

// Scans the visible rows from the bottom up, where the newest output lands, and matches whole
// lines only: "2000000" does not match a row reading "20000001".
bool screenShows(const TerminalView& view, const std::string& text) {
  const auto& e = view.emulator();
  for (int row = e.rows() - 1; row >= 0; --row)
    if (e.lineText(row) == text) return true;
  return false;
}

void BM_SeqOutputShown(benchmark::State& state) {
  for (auto _ : state) {
    TerminalView view;
    view.resize(800, 500);
    view.show();
    QCoreApplication::processEvents();
    bool finished = false;
    bool painted = false;
    QObject::connect(&view, &TerminalView::processFinished, [&] { finished = true; });
    // A paint counts only once the process has finished and its last line is on screen; paints
    // during the output stream do not end the wait.
    QObject::connect(&view, &TerminalView::screenPainted, [&] {
      if (finished && screenShows(view, "2000000")) painted = true;
    });
    QElapsedTimer timer;
    timer.start();
    view.start(command("/usr/bin/seq", {"1", "2000000"}));
    while (!painted) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      // When the process has finished but no paint has shown the last line yet, another paint is
      // requested so the blocking wait gets an event that can end it.
      if (finished && !painted) view.update();
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_SeqOutputShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeystrokeEcho(benchmark::State& state) {
  TerminalView view;
  view.resize(800, 500);
  view.show();
  view.start(command("/bin/cat", {}));
  QCoreApplication::processEvents();
  int typed = 0;
  for (auto _ : state) {
    // The letter cycles a to z and the column runs 0 to 59: key 61 is 'j' at column 1.
    const char letter = static_cast<char>('a' + typed % 26);
    const int column = typed % 60;
    // Every 60th key, Enter starts a new row, so the next key lands at column 0 of that row, as
    // `column` expects.
    if (column == 0 && typed > 0) {
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      QCoreApplication::sendEvent(&view, &enter);
      // Let the new line settle before the next timed key.
      QElapsedTimer settle;
      settle.start();
      while (settle.elapsed() < 30) QCoreApplication::processEvents();
    }
    bool shown = false;
    // The handler refers to this iteration's `shown` and `column`, so it is disconnected before
    // the iteration ends.
    const auto connection = QObject::connect(&view, &TerminalView::screenPainted, [&] {
      const auto& e = view.emulator();
      if (e.cell(e.cursorRow(), column).text == static_cast<uint32_t>(letter)) shown = true;
    });
    QElapsedTimer timer;
    timer.start();
    // Key codes run in letter order: 'c' gives Qt::Key_A + 2, Qt::Key_C.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A + (letter - 'a'), Qt::NoModifier, QString(QChar(letter)));
    QCoreApplication::sendEvent(&view, &key);
    while (!shown) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    QObject::disconnect(connection);
    ++typed;
  }
}
BENCHMARK(BM_KeystrokeEcho)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  // Without a display or a chosen platform, widgets run offscreen; a platform set by the caller is
  // kept.
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
