#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sarvel::domain {

// The four missing-value codes of clinical data capture, in declaration order.
enum class MissingCode : int64_t {
  notApplicable = -99,
  notRecorded = -88,
  refused = -77,
  lostToFollowUp = -66,
};

inline constexpr std::array<MissingCode, 4> kAllMissingCodes = {
    MissingCode::notApplicable, MissingCode::notRecorded, MissingCode::refused,
    MissingCode::lostToFollowUp};

inline int64_t rawValue(MissingCode c) { return static_cast<int64_t>(c); }
std::string_view label(MissingCode c);
// The code whose raw value is exactly `raw`, otherwise none.
std::optional<MissingCode> missingCodeFromRaw(int64_t raw);
// The code for a whole number within the 64-bit range whose value is a code, otherwise none.
std::optional<MissingCode> missingCodeFromNumber(double x);

}  // namespace sarvel::domain
