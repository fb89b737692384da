#pragma once
// Switches the process to a named locale for one test and back to "C" afterwards, so tests
// can show that results never follow the process locale.
#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>

namespace sarvel::testing {

class ScopedLocale {
 public:
  // Tries each name in turn through the environment and setlocale(LC_ALL, "").
  explicit ScopedLocale(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      ::setenv("LC_ALL", name, 1);
      if (std::setlocale(LC_ALL, "") != nullptr) {
        active_ = name;
        return;
      }
    }
    ::unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
  }
  ~ScopedLocale() {
    ::unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
  }
  bool active() const { return !active_.empty(); }

 private:
  std::string active_;
};

inline constexpr std::initializer_list<const char*> kCommaDecimalLocales = {"de_DE.UTF-8", "de_DE.utf8", "es_ES.UTF-8", "fr_FR.UTF-8"};
inline constexpr std::initializer_list<const char*> kTurkishLocales = {"tr_TR.UTF-8", "tr_TR.utf8"};

// Runs `body` under a comma-decimal process locale, as a desktop application sets it at
// start-up; false, without running it, when no such locale is installed. Callers compare the
// results afterwards, back in the "C" locale.
inline bool underCommaDecimalLocale(const std::function<void()>& body) {
  const ScopedLocale locale(kCommaDecimalLocales);
  if (!locale.active()) return false;
  body();
  return true;
}

}  // namespace sarvel::testing
