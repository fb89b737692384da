#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace sarvel::terminal {

// A tab record that lacks a key, holds a value of the wrong kind or a working folder that is
// not an absolute file URL.
class TerminalTabDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One terminal tab of a study window: the key of its shell in the session registry, the
// label shown on the tab and the folder its shell starts in.
struct SarvelTerminalTab {
  SarvelTerminalTab(std::string id, std::string title, const std::filesystem::path& cwdURL);

  std::string id;     // "terminal-" and a UUID
  std::string title;  // "Terminal" or "Terminal N"
  std::filesystem::path cwdURL;  // standardized

  // {"cwdURL": "file:///…/", "id": …, "title": …}: the folder as a file URL, its bytes
  // percent-encoded but for unreserved characters and "/".
  nlohmann::json toJSON() const;
  // Every key is required; the folder is read back from a file URL (an empty host or
  // "localhost") and standardized. Throws TerminalTabDecodingError.
  static SarvelTerminalTab fromJSON(const nlohmann::json& json);

  friend bool operator==(const SarvelTerminalTab&, const SarvelTerminalTab&) = default;
};

}  // namespace sarvel::terminal
