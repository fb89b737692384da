#pragma once
// How a numeric bound is shown wherever the design screens write one (the dictionary table's
// range column and the variable editor's bound fields): the system's one number formatter, with
// a not-a-number value shown as "nan" whatever its sign bit.
#include <string>

namespace sarvel::app {

// 120 reads "120", -0.0 reads "0", 37.5 reads "37.5", 0.00001 reads "1e-05"; infinities and
// whole numbers beyond the signed 64-bit range are written in a form that reads back as the
// same value.
std::string formatBoundary(double value);

}  // namespace sarvel::app
