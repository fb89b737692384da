#pragma once
// Texts that every road from text to a number (a workbook cell, the form's number field, a
// patch's numeric value) must read alike: the number each stands for, or none where it is no
// number and stays text (or is refused where text cannot be kept).
#include <cfloat>
#include <optional>
#include <string>
#include <vector>

namespace sarvel::testing {

struct NumberTextCase {
  std::string text;
  std::optional<double> number;  // none: no number
};

inline std::vector<NumberTextCase> numberTextCases() {
  const std::string manyZeros(400, '0');
  return {
      // Decimal forms, with a comma or a point, a sign, and digits on either side of the point.
      {"12.5", 12.5},
      {"1,5", 1.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"+5", 5.0},
      {"-2.5e3", -2500.0},
      {"1E-2", 0.01},
      // Blanks and line breaks around the number, no-break and em spaces among them.
      {" 5 ", 5.0},
      {"5 ", 5.0},
      {"\t5\r\n", 5.0},
      {"\xC2\xA0" "5\xE2\x80\x83", 5.0},
      // Zero however written, and the ends of the range of doubles.
      {"0", 0.0},
      {"0.0", 0.0},
      {"-0", -0.0},
      {"0e-400", 0.0},
      {"1e-300", 1e-300},
      {"2.2250738585072014e-308", DBL_MIN},
      {"1.7976931348623157e308", DBL_MAX},
      // Hexadecimal forms read as another number than the text shows.
      {"0x1A", std::nullopt},
      {"0x1p3", std::nullopt},
      {"-0X10", std::nullopt},
      // Beyond the range of doubles, either way: too large, or too small to tell from zero (or
      // to keep its digits, below the smallest normal double).
      {"1e400", std::nullopt},
      {"-1" + manyZeros, std::nullopt},
      {"1e-400", std::nullopt},
      {"0." + manyZeros + "1", std::nullopt},
      {"-1e-320", std::nullopt},
      // Not numbers at all.
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"nan", std::nullopt},
      {"\xD9\xA1\xD9\xA2", std::nullopt},  // twelve in Arabic-Indic digits
      {"\xEF\xBC\x95", std::nullopt},      // a full-width five
      {"1.000,5", std::nullopt},
      {"1 000", std::nullopt},
      {"12 kg", std::nullopt},
      {"5e", std::nullopt},
      {".", std::nullopt},
  };
}

}  // namespace sarvel::testing
