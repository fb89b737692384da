/*
 * Formats report numbers as QStrings: plain integers, truncated percents, fractions for bar
 * widths, figures with two decimals unless whole, and the headers of counts and distributions.
 * Percent and fraction both return 0 for a total below 1.
 */
#include "app/stats/stats_format.h"

#include <charconv>
#include <cmath>
#include <string>

namespace sarvel::app {

QString StatsFormat::integer(int64_t n) { return QString::number(static_cast<qlonglong>(n)); }

int64_t StatsFormat::truncatedPercent(int64_t count, int64_t total) {
  if (total < 1) return 0;
  // Split the count so that count × 100 cannot overflow: the remainder is below the total.
  const int64_t whole = count / total;
  // The remainder is below the total, so only rest needs scaling by 100, and whole·100 carries the
  // rest of the count.
  const int64_t rest = count % total;
  // A rest above INT64_MAX / 100 would overflow rest·100, so that case computes in long double.
  const int64_t restPercent = rest > INT64_MAX / 100 ? static_cast<int64_t>(static_cast<long double>(rest) * 100 / total)
                                                     : rest * 100 / total;
  // 2 of 3 gives whole 0, rest 2 and 200 / 3 = 66, so "66%": truncated, not rounded.
  return whole * 100 + restPercent;
}

QString StatsFormat::percent(int64_t count, int64_t total) {
  return integer(truncatedPercent(count, total)) + QLatin1Char('%');
}

double StatsFormat::fraction(int64_t count, int64_t total) {
  // A count of zero or below gives an empty bar, as does a total below 1.
  if (total < 1 || count <= 0) return 0;
  return static_cast<double>(count) / static_cast<double>(total);
}

QString StatsFormat::figure(double x) {
  const double rounded = std::round(x);  // halves away from zero
  // A whole value within int64_t range prints with no decimals, so 3.0 gives "3"; the bounds keep
  // the cast defined. Any other value prints with two decimals, so 2.5 gives "2.50".
  if (rounded == x && x >= -0x1p63 && x < 0x1p63) return integer(static_cast<int64_t>(x));
  // std::to_chars never consults the process locale, unlike printf's "%.2f".
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
  return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

QString StatsFormat::figure(const std::optional<double>& x) {
  // An absent value shows as an em dash.
  return x ? figure(*x) : QStringLiteral("—");
}

QString StatsFormat::filledOfExpected(int64_t filled, int64_t expected) {
  return integer(filled) + QLatin1Char('/') + integer(expected);
}

QString StatsFormat::countsHeader(const QString& name, int64_t totalAnswered) {
  return name + QStringLiteral(" — ") + integer(totalAnswered) + QStringLiteral(" respuestas");
}

QString StatsFormat::distributionHeader(const QString& name, int64_t sampleCount) {
  return name + QStringLiteral(" — ") + integer(sampleCount) + QStringLiteral(" observaciones");
}

}  // namespace sarvel::app
