#pragma once
// The text rules of every figure on the statistics screen: plain decimal integers without
// grouping, percentages computed in integers and truncated toward zero, summary figures as
// whole numbers or with two decimals, and the card headers built from them. Independent of
// the process locale.
#include <QString>
#include <cstdint>
#include <optional>

namespace sarvel::app {

class StatsFormat {
 public:
  // Decimal digits with a leading minus for negatives, no grouping ("%lld").
  static QString integer(int64_t n);
  // count × 100 / total in integers, truncated toward zero; 0 when total is below 1. Never
  // goes through a floating-point product (29 of 100 is 29, not 28).
  static int64_t truncatedPercent(int64_t count, int64_t total);
  // truncatedPercent followed by "%".
  static QString percent(int64_t count, int64_t total);
  // count / total as doubles for bar widths; 0 when total is below 1, never below 0.
  static double fraction(int64_t count, int64_t total);
  // A summary figure: a whole value within the signed 64-bit range as integer digits
  // (-0 gives "0"), anything else with exactly two decimals and a point ("2.50", "inf").
  static QString figure(double x);
  // figure(), or one em dash for a missing value.
  static QString figure(const std::optional<double>& x);
  // "12/40".
  static QString filledOfExpected(int64_t filled, int64_t expected);
  // "name — 3 respuestas" (plural for every count).
  static QString countsHeader(const QString& name, int64_t totalAnswered);
  // "name — 3 observaciones" (plural for every count).
  static QString distributionHeader(const QString& name, int64_t sampleCount);
};

}  // namespace sarvel::app
