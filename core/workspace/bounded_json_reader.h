#pragma once
// Reads JSON that comes from outside the program (patch files written by people or agents)
// with firm bounds, so a hostile or broken file fails with a clear message instead of
// exhausting memory or being read ambiguously.
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sarvel::workspace {

class JSONInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BoundedJSONReader {
  static constexpr std::size_t kMaxBytes = 16u * 1024u * 1024u;
  static constexpr int kMaxDepth = 64;

  // Parses one JSON document. Refused with JSONInputError: more than kMaxBytes, invalid UTF-8,
  // nesting deeper than kMaxDepth arrays and objects, a key repeated within one object, a number
  // that is not finite or is nonzero and too close to zero to be stored (below the smallest
  // normal double, as kernel::parseDecimal refuses it), and anything that is not JSON.
  static nlohmann::json parse(std::string_view bytes);

  // Reads the file (refusing it before reading when it is larger than kMaxBytes) and parses it.
  // A file that cannot be read throws kernel::FileError.
  static nlohmann::json parseFile(const std::filesystem::path& file);
};

}  // namespace sarvel::workspace
