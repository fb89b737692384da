#include "core/storage/workbook_layout.h"

#include <algorithm>

#include "core/domain/missing_code.h"
#include "core/kernel/number_text.h"
#include "core/kernel/unicode.h"

namespace sarvel::storage {
namespace {

using domain::ObservationValue;

// Lower-cased with diacritics removed; ASCII texts take a fast path.
std::string foldForWords(std::string_view text) {
  if (kernel::isAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return kernel::removingDiacritics(kernel::lowercased(text));
}

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

constexpr std::array<std::string_view, 6> kTrueWords = {"si", "yes", "true", "1", "y", "x"};
constexpr std::array<std::string_view, 4> kFalseWords = {"no", "false", "0", "n"};

ObservationValue numberValue(double x) {
  if (const auto code = domain::missingCodeFromNumber(x)) return ObservationValue::missing(*code);
  return ObservationValue::numeric(x);
}

}  // namespace

std::string_view WorkbookLayout::trim(std::string_view text) { return kernel::trimBlanksAndLineBreaks(text); }

std::optional<kernel::Text> WorkbookLayout::readOptional(const std::optional<std::string_view>& text) {
  if (!text || trim(*text).empty()) return std::nullopt;
  return kernel::Text(*text);
}

std::optional<double> WorkbookLayout::readNumber(std::string_view text) {
  return kernel::parseDecimalText(text, kernel::NonFinite::accept);
}

bool WorkbookLayout::readFlag(std::string_view text) { return isOneOf(foldForWords(trim(text)), kTrueWords); }

ObservationValue WorkbookLayout::decodeCell(std::string_view text, domain::FieldType type) {
  const std::string_view t = trim(text);
  if (t.empty()) return ObservationValue::empty();
  switch (type) {
    case domain::FieldType::dropdown:
    case domain::FieldType::radio:
    case domain::FieldType::date:
    case domain::FieldType::text: return ObservationValue::text(kernel::Text(t));
    case domain::FieldType::numeric:
    case domain::FieldType::calc:
      if (const auto x = kernel::parseDecimalText(t)) return numberValue(*x);
      return ObservationValue::text(kernel::Text(t));
    case domain::FieldType::checkbox: {
      const std::string folded = foldForWords(t);
      if (isOneOf(folded, kTrueWords)) return ObservationValue::boolean(true);
      if (isOneOf(folded, kFalseWords)) return ObservationValue::boolean(false);
      return ObservationValue::text(kernel::Text(t));
    }
  }
  return ObservationValue::text(kernel::Text(t));
}

ObservationValue WorkbookLayout::decodeExtraCell(std::string_view text, CellKind kind) {
  switch (kind) {
    case CellKind::boolean: {
      const std::string_view t = trim(text);
      if (t == "1" || t == "true") return ObservationValue::boolean(true);
      if (t == "0" || t == "false") return ObservationValue::boolean(false);
      break;
    }
    case CellKind::number:
      if (const auto x = kernel::parseDecimal(trim(text))) return numberValue(*x);
      break;
    case CellKind::other: break;
  }
  return ObservationValue::text(kernel::Text(text));
}

WorkbookLayout::TimepointSuffixes::TimepointSuffixes(const std::vector<domain::Timepoint>& timepoints) {
  std::vector<std::size_t> lengths;
  for (std::size_t i = 0; i < timepoints.size(); ++i) {
    std::string suffix = "_" + timepoints[i].id.str();
    lengths.push_back(kernel::graphemeClusters(suffix).size());
    suffixes_.push_back({std::move(suffix), i});
  }
  std::vector<std::size_t> order(suffixes_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });
  std::vector<Suffix> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(std::move(suffixes_[i]));
  suffixes_ = std::move(sorted);
}

std::optional<WorkbookLayout::TimepointSuffixes::Match> WorkbookLayout::TimepointSuffixes::firstMatch(
    std::string_view header) const {
  for (const Suffix& s : suffixes_) {
    if (header.size() >= s.text.size() && header.substr(header.size() - s.text.size()) == s.text) {
      return Match{header.substr(0, header.size() - s.text.size()), s.timepointIndex};
    }
  }
  return std::nullopt;
}

}  // namespace sarvel::storage
