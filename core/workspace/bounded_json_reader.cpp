#include "core/workspace/bounded_json_reader.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/kernel/number_text.h"
#include "core/kernel/unicode.h"

namespace sarvel::workspace {

namespace {

std::string withoutLibraryPrefix(const std::string& message) {
  // The library prefixes its messages with "[json.exception.kind.N] ".
  if (!message.empty() && message[0] == '[') {
    const std::size_t end = message.find("] ");
    if (end != std::string::npos) return message.substr(end + 2);
  }
  return message;
}

// Builds the document like the library's own DOM reader, refusing what the bounds forbid as
// soon as it is seen. (The library's callback reader would do too, at several times the cost.)
class BoundedDocumentBuilder {
 public:
  using json = nlohmann::json;

  json& result() { return root_; }

  bool null() { return put(nullptr); }
  bool boolean(bool b) { return put(b); }
  bool number_integer(json::number_integer_t n) { return put(n); }
  bool number_unsigned(json::number_unsigned_t n) { return put(n); }
  bool number_float(json::number_float_t x, const json::string_t& text) {
    if (!std::isfinite(x)) throw JSONInputError("The patch file holds a number that is not finite.");
    // The system's one number rule: a number too close to zero would be stored as 0 or with
    // only some of its digits, so it is refused as one too large is.
    if (!kernel::parseDecimal(text)) {
      throw JSONInputError("The patch file holds a number too close to zero to be stored: " + text + ".");
    }
    return put(x);
  }
  bool string(json::string_t& s) { return put(std::move(s)); }
  bool binary(json::binary_t&) { throw JSONInputError("The patch file is not valid JSON."); }
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    json& object = *open_.back();
    if (object.contains(k)) throw JSONInputError("The patch file repeats the key '" + k + "' in one object.");
    member_ = &object[k];
    return true;
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    // The reader reports a number beyond the double range as its error 406.
    if (e.id == 406) throw JSONInputError("The patch file holds a number that is not finite.");
    throw JSONInputError("The patch file is not valid JSON: " + withoutLibraryPrefix(e.what()));
  }

 private:
  template <typename Value>
  json* place(Value&& value) {
    if (open_.empty()) {
      root_ = json(std::forward<Value>(value));
      return &root_;
    }
    if (open_.back()->is_array()) {
      open_.back()->emplace_back(std::forward<Value>(value));
      return &open_.back()->back();
    }
    *member_ = json(std::forward<Value>(value));
    return member_;
  }
  template <typename Value>
  bool put(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }
  bool open(json::value_t type) {
    if (open_.size() >= static_cast<std::size_t>(BoundedJSONReader::kMaxDepth)) {
      throw JSONInputError("The patch file nests arrays and objects more than 64 levels deep.");
    }
    open_.push_back(place(type));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json root_;
  std::vector<json*> open_;
  json* member_ = nullptr;
};

}  // namespace

nlohmann::json BoundedJSONReader::parse(std::string_view bytes) {
  if (bytes.size() > kMaxBytes) {
    throw JSONInputError("The patch file is larger than 16 MiB.");
  }
  if (!kernel::isValidUTF8(bytes)) throw JSONInputError("The patch file is not valid UTF-8.");
  BoundedDocumentBuilder builder;
  nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder);
  return std::move(builder.result());
}

nlohmann::json BoundedJSONReader::parseFile(const std::filesystem::path& file) {
  try {
    return parse(kernel::readRegularFile(file, kernel::LinkPolicy::follow, kMaxBytes));
  } catch (const kernel::FileTooLargeError&) {
    throw JSONInputError("The patch file is larger than 16 MiB.");
  }
}

}  // namespace sarvel::workspace
