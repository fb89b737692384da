#include <cstdio>
#include <cstring>

#include "app/shell/application.h"
#include "core/workspace/process_runner.h"

int main(int argc, char** argv) {
  // Answered before anything reaches for a display: an update asks a newly installed version
  // this to know that it starts, with no window system and within moments.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Sarvel %s\n", SARVEL_VERSION);
    return 0;
  }
  // Whatever git the application starts ends with it, even when it is killed outright; the
  // watcher that sees to it starts now, while the process is small.
  sarvel::workspace::watchStartedProcesses();
  return sarvel::app::runApplication(argc, argv);
}
