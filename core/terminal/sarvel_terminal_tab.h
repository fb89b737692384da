#pragma once
#include <filesystem>
#include <string>

namespace sarvel::terminal {

// One terminal tab of a study window: the key of its shell in the session registry, the
// label shown on the tab and the folder its shell starts in.
struct SarvelTerminalTab {
  SarvelTerminalTab(std::string id, std::string title, const std::filesystem::path& cwdURL);

  std::string id;     // "terminal-" and a UUID
  std::string title;  // "Terminal" or "Terminal N"
  std::filesystem::path cwdURL;  // standardized

  friend bool operator==(const SarvelTerminalTab&, const SarvelTerminalTab&) = default;
};

}  // namespace sarvel::terminal
