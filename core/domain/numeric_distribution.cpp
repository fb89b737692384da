/*
 * Formats histogram bounds for bin identifiers and hashes bins and distributions field by field.
 * boundText starts from the shortest round-trip scientific digits that std::to_chars gives and
 * rewrites exponents from -4 through 15 as plain decimals.
 */
#include "core/domain/numeric_distribution.h"

#include <charconv>
#include <cmath>

#include "core/kernel/hasher.h"

namespace sarvel::domain {

std::string boundText(double x) {
  // Tested first because -0.0 == 0.0 holds, so both zeros give "0.0".
  if (x == 0.0) return "0.0";  // negative zero is zero, as in equality
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)XX.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  const std::string sci(buffer, result.ptr);
  const std::size_t e = sci.find('e');
  const bool negative = sci[0] == '-';
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  // The exponent follows the 'e': 2.5 prints as "2.5e+00", giving digits "25" and exponent 0.
  const int exponent = std::stoi(sci.substr(e + 1));
  // Moderate magnitudes read as plain decimals; the others keep the exponent form.
  if (exponent < -4 || exponent >= 16) return sci;
  std::string text = negative ? "-" : "";
  if (exponent < 0) {
    // 0.025 is "2.5e-02": exponent -2 puts one zero after the point, giving "0.025".
    text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    return text;
  }
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    // 1200 is "1.2e+03": digits "12" and whole 4 pad to "1200.0".
    text += digits + std::string(whole - digits.size(), '0') + ".0";
  } else {
    // 2.5 gives whole 1, so "2" + "." + "5".
    text += digits.substr(0, whole) + "." + digits.substr(whole);
  }
  return text;
}

std::string DistributionBin::id() const { return boundText(lowerBound) + ".." + boundText(upperBound); }

uint64_t DistributionBin::hash() const {
  kernel::Hasher h;
  h.addDouble(lowerBound).addDouble(upperBound).add(static_cast<uint64_t>(count)).addBool(isClosedUpper);
  return h.finish();
}

uint64_t NumericDistribution::hash() const {
  const auto number = [](kernel::Hasher& hh, double x) { hh.addDouble(x); };
  kernel::Hasher h;
  // The bin count is hashed ahead of the bins, so it marks where the list ends.
  h.add(variableName.hash()).add(bins.size());
  for (const DistributionBin& b : bins) h.add(b.hash());
  h.add(static_cast<uint64_t>(sampleCount));
  h.addOptional(min, number).addOptional(median, number).addOptional(max, number).addOptional(mean, number);
  return h.finish();
}

}  // namespace sarvel::domain
