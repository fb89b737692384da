#pragma once
// Runs a piece of a test under a process locale whose decimal mark is a comma, as a desktop
// application sets it at start-up, and restores the "C" locale and LC_ALL afterwards.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace sarvel::test_support {

// False, without running `body`, when no comma-decimal locale is installed.
inline bool underCommaDecimalLocale(const std::function<void()>& body) {
  const char* previous = std::getenv("LC_ALL");
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  const char* set = std::setlocale(LC_ALL, "");
  const bool available = set != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
  if (available) body();
  std::setlocale(LC_ALL, "C");
  if (saved) {
    setenv("LC_ALL", saved->c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  return available;
}

}  // namespace sarvel::test_support
