#include "app/terminal/terminal_session_processes.h"

#include <dirent.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sarvel::app {

namespace {

struct Stat {
  char state = 0;
  pid_t group = 0;
  pid_t session = 0;
};

// /proc/PID/stat: "pid (name) state ppid pgrp session ..."; the name may hold spaces and
// parentheses, so the fields are read after its last ')'.
std::optional<Stat> readStat(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  Stat stat;
  long parent = 0, group = 0, session = 0;
  if (!(fields >> stat.state >> parent >> group >> session)) return std::nullopt;
  stat.group = static_cast<pid_t>(group);
  stat.session = static_cast<pid_t>(session);
  return stat;
}

std::string readAll(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(limit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Cuts `text` after `max` characters (not bytes: a cut never splits a letter).
std::string cut(const std::string& text, std::size_t max) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == max) return text.substr(0, i) + "\u2026";
  }
  return text;
}

}  // namespace

std::vector<TerminalSessionProcess> terminalSessionProcesses(pid_t session) {
  std::vector<TerminalSessionProcess> result;
  if (session <= 0) return result;
  DIR* proc = ::opendir("/proc");
  if (!proc) return result;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name.front()))) continue;
    const auto stat = readStat(name);
    if (!stat || stat->session != session || stat->state == 'Z' || stat->state == 'X') continue;
    result.push_back({static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)), stat->group});
  }
  ::closedir(proc);
  return result;
}

std::optional<std::string> terminalProcessCommand(pid_t pid, std::size_t maxCharacters) {
  if (pid <= 0) return std::nullopt;
  const std::string folder = "/proc/" + std::to_string(pid);
  // Enough for the characters shown, however wide each is.
  std::string arguments = readAll(folder + "/cmdline", maxCharacters * 4 + 4);
  while (!arguments.empty() && arguments.back() == '\0') arguments.pop_back();
  std::string command;
  for (const char c : arguments) {
    // Separators become spaces; control characters from a hostile argument are not shown as such.
    const auto byte = static_cast<unsigned char>(c);
    command += (byte < 0x20 || byte == 0x7F) ? ' ' : c;
  }
  if (command.empty()) {
    command = readAll(folder + "/comm", 64);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\0')) command.pop_back();
  }
  if (command.empty()) return std::nullopt;
  return cut(command, maxCharacters);
}

}  // namespace sarvel::app
