#pragma once
// The core reaches time only through this interface, so tests can run on virtual time.
#include <chrono>
#include <ctime>
#include <string>

namespace sarvel::kernel {

class Clock {
 public:
  using WallTime = std::chrono::system_clock::time_point;
  using SteadyTime = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // Wall time, for stamps and file names.
  virtual WallTime now() const = 0;
  // Monotonic time, for delays.
  virtual SteadyTime steadyNow() const = 0;
};

class SystemClock final : public Clock {
 public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
  SteadyTime steadyNow() const override { return std::chrono::steady_clock::now(); }
  static const SystemClock& shared();
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime wall = WallTime{}, SteadyTime steady = SteadyTime{})
      : wall_(wall), steady_(steady) {}
  WallTime now() const override { return wall_; }
  SteadyTime steadyNow() const override { return steady_; }
  void advance(std::chrono::nanoseconds d) {
    wall_ += std::chrono::duration_cast<WallTime::duration>(d);
    steady_ += d;
  }
  void setWall(WallTime t) { wall_ = t; }

 private:
  WallTime wall_;
  SteadyTime steady_;
};

// strftime over local time (localtime_r) or UTC (gmtime_r), never the process locale's
// month names: only numeric conversions should be used in `format`.
std::string formatLocalTime(Clock::WallTime t, const char* format);
std::string formatUTCTime(Clock::WallTime t, const char* format);

}  // namespace sarvel::kernel
