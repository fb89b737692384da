/*
 * Describes how a tab's shell is launched without starting it. The program is the login shell from
 * the password database, or /bin/sh as a fallback, and its argument zero starts with a dash. The
 * environment is a copy of the application's own, with the terminal variables forced and the
 * session variables applied last.
 */
#include "app/terminal/terminal_shell_launch.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace sarvel::app {

namespace {

// Only an absolute path to an existing regular file the user may execute passes; a relative path,
// a directory or a missing file sends loginShell to /bin/sh.
bool isExecutableProgram(const std::string& path) {
  struct stat st {};
  return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

void setEntry(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  // Removes every earlier entry of exactly this name so it ends up once; "TERMX=1" does not start
  // with "TERM=" and stays.
  std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
  env.push_back(prefix + value);
}

bool hasEntry(const std::vector<std::string>& env, const std::string& name) {
  const std::string prefix = name + "=";
  return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
}

}  // namespace

std::string TerminalShellLaunch::loginShell(const std::string& passwordShell) {
  return isExecutableProgram(passwordShell) ? passwordShell : "/bin/sh";
}

std::string TerminalShellLaunch::loginShell() {
  const struct passwd* entry = ::getpwuid(::getuid());
  return loginShell(entry && entry->pw_shell ? entry->pw_shell : "");
}

std::vector<std::string> TerminalShellLaunch::environmentFor(const std::vector<std::string>& application,
                                                             const std::map<std::string, std::string>& session) {
  std::vector<std::string> env = application;
  setEntry(env, "TERM", "xterm-256color");
  setEntry(env, "COLORTERM", "truecolor");
  // A LANG the application already has is kept. Session variables come after it, so they can still
  // override TERM, COLORTERM or LANG.
  if (!hasEntry(env, "LANG")) env.push_back("LANG=C.UTF-8");
  for (const auto& [name, value] : session) setEntry(env, name, value);
  return env;
}

TerminalShellLaunch TerminalShellLaunch::make(const std::filesystem::path& cwd,
                                              const std::map<std::string, std::string>& sessionVariables) {
  std::vector<std::string> application;
  for (char** e = environ; e && *e; ++e) application.emplace_back(*e);
  TerminalShellLaunch launch;
  launch.shell = loginShell();
  // For example, /bin/zsh gives "-zsh", which a shell takes as a request to run as a login shell.
  launch.execName = "-" + std::filesystem::path(launch.shell).filename().string();
  launch.environment = environmentFor(application, sessionVariables);
  launch.workingDirectory = cwd;
  return launch;
}

}  // namespace sarvel::app
