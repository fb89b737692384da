/*
 * Writes a bound with the kernel's number formatter, except that every NaN, whatever its sign bit,
 * is written as plain "nan".
 */
#include "app/design/bound_format.h"

#include <cmath>

#include "core/kernel/number_text.h"

namespace sarvel::app {

std::string formatBoundary(double value) {
  if (std::isnan(value)) return "nan";
  return kernel::formatNumber(value);
}

}  // namespace sarvel::app
