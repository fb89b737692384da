#pragma once

namespace sarvel::app {
// Starts the desktop application: one process, many windows. Returns the exit code.
int runApplication(int argc, char** argv);
}  // namespace sarvel::app
