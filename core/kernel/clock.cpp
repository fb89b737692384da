/*
 * Gives the process-wide system clock and turns a wall time into text through strftime, in local
 * time or UTC.
 */
#include "core/kernel/clock.h"

namespace sarvel::kernel {

const SystemClock& SystemClock::shared() {
  // One instance for the whole process, made on first call.
  static const SystemClock clock;
  return clock;
}

namespace {
std::string format(const std::tm& tm, const char* pattern) {
  char buffer[256];
  // strftime returns 0 when the text would not fit in 256 bytes with its terminator, so an
  // overlong result becomes an empty string.
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}
}  // namespace

std::string formatLocalTime(Clock::WallTime t, const char* pattern) {
  // Sub-second parts are lost here.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return format(tm, pattern);
}

std::string formatUTCTime(Clock::WallTime t, const char* pattern) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return format(tm, pattern);
}

}  // namespace sarvel::kernel
