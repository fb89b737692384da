#pragma once
// How a tab's shell is started: which program, under which argument zero, with which
// environment. Plain values, decided without starting anything.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sarvel::app {

struct TerminalShellLaunch {
  std::string shell;     // absolute path of the program
  std::string execName;  // argument zero: "-" and the program's name, a login shell
  std::vector<std::string> arguments;    // after argument zero; none for a login shell
  std::vector<std::string> environment;  // "NAME=value" entries, the whole environment
  std::filesystem::path workingDirectory;

  // The user's login shell from the password database, or /bin/sh when that names nothing
  // executable. `passwordShell` is what the database holds (empty when it holds nothing).
  static std::string loginShell(const std::string& passwordShell);
  static std::string loginShell();

  // The application's environment with TERM and COLORTERM for this terminal, LANG kept or
  // set to C.UTF-8, and the session variables last, each once (an entry of the same name is
  // replaced; one whose name only begins the same way stays).
  static std::vector<std::string> environmentFor(const std::vector<std::string>& applicationEnvironment,
                                                 const std::map<std::string, std::string>& sessionVariables);

  static TerminalShellLaunch make(const std::filesystem::path& cwd, const std::map<std::string, std::string>& sessionVariables);
};

}  // namespace sarvel::app
