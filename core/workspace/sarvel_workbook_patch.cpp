/*
 * Turns a Sarvel workbook patch written as JSON into typed operations, and throws
 * PatchDecodingError naming the place in the document where the JSON does not fit. decode and load
 * hand the bytes or the file to BoundedJSONReader, and fromJSON walks the "operations" array in
 * order. readOperation chooses a reader by the "op" string: readVariable, readChanges, readCatalog
 * or readObservationValue. Each of these reads its members through an ObjectReader that carries
 * its place, such as "operations[1].variable". parseInternetDateTime reads a deprecation's
 * optional timestamp.
 */
#include "core/workspace/sarvel_workbook_patch.h"

#include <cctype>
#include <chrono>

#include "core/kernel/number_text.h"
#include "core/workspace/bounded_json_reader.h"

namespace sarvel::workspace {

using nlohmann::json;

namespace {

// Used only in failure messages. Integer, unsigned and floating JSON numbers all fall to the
// default and read "a number".
const char* typeName(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::binary: return "binary data";
    case json::value_t::discarded: return "nothing";
    default: return "a number";
  }
}

// Reads the members of one JSON object, naming the place in the document in every failure.
class ObjectReader {
 public:
  // A value that is not an object fails at once. object_ points into `value`, so a reader must not
  // outlive the json it was given.
  ObjectReader(const json& value, std::string place) : place_(std::move(place)) {
    if (!value.is_object()) fail(std::string("Expected an object at ") + place_ + ", found " + typeName(value) + ".");
    object_ = &value;
  }

  const std::string& place() const { return place_; }
  // Builds nested places: place "operations[2]" and key "variable" give "operations[2].variable".
  std::string placeOf(const char* key) const { return place_ + "." + key; }

  // Present, even when it holds null.
  bool has(const char* key) const { return object_->contains(key); }
  // Present and not null.
  const json* find(const char* key) const {
    auto it = object_->find(key);
    return it == object_->end() || it->is_null() ? nullptr : &*it;
  }
  // A key that is present but null fails with "Null value", and a key that is absent fails with
  // "Missing key", so the message tells the two apart.
  const json& required(const char* key) const {
    const json* v = find(key);
    if (!v) {
      fail(std::string(has(key) ? "Null value" : "Missing key") + " '" + key + "' at " + place_ + ".");
    }
    return *v;
  }

  Text string(const char* key) const { return asString(required(key), key); }
  std::optional<Text> optionalString(const char* key) const {
    const json* v = find(key);
    return v ? std::optional<Text>(asString(*v, key)) : std::nullopt;
  }
  double number(const char* key) const { return asNumber(required(key), key); }
  std::optional<double> optionalNumber(const char* key) const {
    const json* v = find(key);
    return v ? std::optional<double>(asNumber(*v, key)) : std::nullopt;
  }
  bool boolean(const char* key) const { return asBoolean(required(key), key); }
  std::optional<bool> optionalBoolean(const char* key) const {
    const json* v = find(key);
    return v ? std::optional<bool>(asBoolean(*v, key)) : std::nullopt;
  }
  // Accepts an unsigned value up to INT64_MAX, any signed integer, and a float only when
  // kernel::exactInt64 gives a whole value for it. Other types fail as a mismatch. An unsigned
  // 18446744073709551615 exceeds INT64_MAX and so reaches the range failure below. Absent or null
  // gives nothing.
  std::optional<int64_t> optionalWholeNumber(const char* key) const {
    const json* v = find(key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
      if (v->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(v->get<uint64_t>());
    } else if (v->is_number_integer()) {
      return v->get<int64_t>();
    } else if (v->is_number_float()) {
      if (auto whole = kernel::exactInt64(v->get<double>())) return whole;
    } else {
      mismatch(*v, key, "a whole number");
    }
    fail(std::string("Expected a whole number within the 64-bit range for key '") + key + "' at " + place_ + ".");
  }
  // Three-state: absent gives none; null gives the null case.
  std::optional<NullableString> nullableString(const char* key) const {
    if (!has(key)) return std::nullopt;
    const json* v = find(key);
    return NullableString{v ? std::optional<Text>(asString(*v, key)) : std::nullopt};
  }
  std::optional<NullableDouble> nullableDouble(const char* key) const {
    if (!has(key)) return std::nullopt;
    const json* v = find(key);
    return NullableDouble{v ? std::optional<double>(asNumber(*v, key)) : std::nullopt};
  }

  // Static, so the free reader functions below also throw through it with their own messages.
  [[noreturn]] static void fail(const std::string& message) { throw PatchDecodingError(message); }

 private:
  [[noreturn]] void mismatch(const json& v, const char* key, const char* expected) const {
    fail(std::string("Expected ") + expected + " for key '" + key + "' at " + place_ + ", found " + typeName(v) + ".");
  }
  Text asString(const json& v, const char* key) const {
    if (!v.is_string()) mismatch(v, key, "a string");
    return Text(v.get<std::string>());
  }
  double asNumber(const json& v, const char* key) const {
    if (!v.is_number()) mismatch(v, key, "a number");
    return v.get<double>();
  }
  bool asBoolean(const json& v, const char* key) const {
    if (!v.is_boolean()) mismatch(v, key, "a boolean");
    return v.get<bool>();
  }

  const json* object_ = nullptr;
  std::string place_;
};

// Requires variableName, domain, fieldLabel, fieldType, isLongitudinal and isBasalOnly. Every
// other member is optional, and a null one counts as absent.
PatchVariable readVariable(const json& value, const std::string& place) {
  const ObjectReader r(value, place);
  PatchVariable v;
  v.variableName = r.string("variableName");
  v.domain = r.string("domain");
  v.formRedcap = r.optionalString("formRedcap");
  v.eventRedcap = r.optionalString("eventRedcap");
  v.fieldLabel = r.string("fieldLabel");
  v.fieldType = r.string("fieldType");
  v.choicesCatalog = r.optionalString("choicesCatalog");
  v.textMin = r.optionalNumber("textMin");
  v.textMax = r.optionalNumber("textMax");
  v.unit = r.optionalString("unit");
  v.branchingLogic = r.optionalString("branchingLogic");
  v.calcFormula = r.optionalString("calcFormula");
  v.isLongitudinal = r.boolean("isLongitudinal");
  v.isBasalOnly = r.boolean("isBasalOnly");
  v.fieldNote = r.optionalString("fieldNote");
  v.source = r.optionalString("source");
  v.addedInVersion = r.optionalString("addedInVersion");
  v.spssLabel = r.optionalString("spssLabel");
  v.isIdentifier = r.optionalBoolean("isIdentifier");
  return v;
}

// Every member is optional. The nullable ones keep an explicit null apart from absence, while
// variableName, domain, fieldLabel, fieldType and the booleans treat null as absent.
PatchVariableChanges readChanges(const json& value, const std::string& place) {
  const ObjectReader r(value, place);
  PatchVariableChanges c;
  c.variableName = r.optionalString("variableName");
  c.domain = r.optionalString("domain");
  c.formRedcap = r.nullableString("formRedcap");
  c.eventRedcap = r.nullableString("eventRedcap");
  c.fieldLabel = r.optionalString("fieldLabel");
  c.fieldType = r.optionalString("fieldType");
  c.choicesCatalog = r.nullableString("choicesCatalog");
  c.textMin = r.nullableDouble("textMin");
  c.textMax = r.nullableDouble("textMax");
  c.unit = r.nullableString("unit");
  c.branchingLogic = r.nullableString("branchingLogic");
  c.calcFormula = r.nullableString("calcFormula");
  c.isLongitudinal = r.optionalBoolean("isLongitudinal");
  c.isBasalOnly = r.optionalBoolean("isBasalOnly");
  c.fieldNote = r.nullableString("fieldNote");
  c.source = r.nullableString("source");
  c.addedInVersion = r.nullableString("addedInVersion");
  c.spssLabel = r.nullableString("spssLabel");
  c.isIdentifier = r.optionalBoolean("isIdentifier");
  return c;
}

// "values" must be an array whose elements are all strings. The first element that is not a string
// fails with its index, as in "operations[0].catalog.values[3]".
PatchCatalog readCatalog(const json& value, const std::string& place) {
  const ObjectReader r(value, place);
  PatchCatalog c;
  c.name = r.string("name");
  const json& values = r.required("values");
  if (!values.is_array()) {
    ObjectReader::fail("Expected an array for key 'values' at " + place + ", found " + typeName(values) + ".");
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].is_string()) {
      ObjectReader::fail("Expected a string at " + place + ".values[" + std::to_string(i) + "], found " +
                         typeName(values[i]) + ".");
    }
    c.values.emplace_back(values[i].get<std::string>());
  }
  return c;
}

PatchObservationValue readObservationValue(const json& value, const std::string& place) {
  const ObjectReader r(value, place);
  PatchObservationValue v;
  v.kind = r.string("kind");
  v.value = r.optionalString("value");
  v.number = r.optionalNumber("number");
  v.boolValue = r.optionalBoolean("bool");
  v.code = r.optionalWholeNumber("code");
  return v;
}

// Dispatches on the "op" string, and an unknown name throws with that name.
SarvelWorkbookPatchOperation readOperation(const json& value, const std::string& place) {
  using Op = SarvelWorkbookPatchOperation;
  const ObjectReader r(value, place);
  const Text op = r.string("op");
  const std::string& name = op.str();
  if (name == "addVariable") {
    return {Op::AddVariable{readVariable(r.required("variable"), r.placeOf("variable"))}};
  }
  if (name == "updateVariable") {
    Op::UpdateVariable u;
    u.name = r.string("name");
    // "variable" and "changes" are both optional here, and null counts as absent, so an update may
    // carry either, both or neither.
    if (const json* v = r.find("variable")) u.variable = readVariable(*v, r.placeOf("variable"));
    if (const json* c = r.find("changes")) u.changes = readChanges(*c, r.placeOf("changes"));
    return {u};
  }
  if (name == "deprecateVariable") {
    Op::DeprecateVariable d;
    d.name = r.string("name");
    // The timestamp may be left out. Once it is given, text that does not parse fails rather than
    // being ignored.
    if (auto text = r.optionalString("timestamp")) {
      d.timestamp = parseInternetDateTime(text->str());
      if (!d.timestamp) {
        ObjectReader::fail("Expected an ISO 8601 date and time with a zone for key 'timestamp' at " + place +
                           ", found '" + text->str() + "'.");
      }
    }
    return {d};
  }
  if (name == "upsertCatalog") {
    return {Op::UpsertCatalog{readCatalog(r.required("catalog"), r.placeOf("catalog"))}};
  }
  if (name == "removeCatalog") {
    Op::RemoveCatalog c;
    c.name = r.string("name");
    // A missing or null "force" reads as false.
    c.force = r.optionalBoolean("force").value_or(false);
    return {c};
  }
  if (name == "setObservation") {
    Op::SetObservation s;
    s.recordID = r.string("recordID");
    s.variable = r.string("variable");
    s.timepoint = r.optionalString("timepoint");
    s.value = readObservationValue(r.required("value"), r.placeOf("value"));
    return {s};
  }
  throw PatchDecodingError("Unknown Sarvel patch operation '" + name + "'.");
}

// Reads exactly `count` decimal digits starting at `at` into `out`. It returns false when the text
// is too short or holds a character that is not a digit, so "0930" read with count 4 gives 930.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

// The layout is fixed: YYYY-MM-DDTHH:MM:SS in the first 19 characters, then an optional fraction,
// then "Z" or ±HH:MM, and nothing after. Requiring at least 20 characters leaves room for the
// zone's first character.
std::optional<kernel::Clock::WallTime> parseInternetDateTime(std::string_view t) {
  int year, month, day, hour, minute, second;
  if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
      !digits(t, 8, 2, day) || t[10] != 'T' || !digits(t, 11, 2, hour) || t[13] != ':' ||
      !digits(t, 14, 2, minute) || t[16] != ':' || !digits(t, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t at = 19;
  std::chrono::nanoseconds fraction{0};
  // Each digit of the fraction is scaled from 100000000 ns downward, so ".25" gives 250000000 ns.
  // From the tenth digit on the scale is 0, and those digits are accepted but add nothing. A "."
  // followed by no digit is rejected.
  if (at < t.size() && t[at] == '.') {
    ++at;
    const std::size_t start = at;
    int64_t scale = 100000000;
    while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) {
      fraction += std::chrono::nanoseconds((t[at] - '0') * scale);
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  int offsetMinutes = 0;
  if (at < t.size() && t[at] == 'Z') {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    // The offset must be a sign, two digits, a colon and two digits, with hours at most 23 and
    // minutes at most 59. For example, "+05:30" gives 330 minutes and "-05:30" gives -330.
    int oh, om;
    if (!digits(t, at + 1, 2, oh) || at + 3 >= t.size() || t[at + 3] != ':' || !digits(t, at + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offsetMinutes = (t[at] == '-' ? -1 : 1) * (oh * 60 + om);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;

  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // Ranges are checked only after the whole text has parsed. date.ok() rejects a day past the end
  // of its month, and a leap second of 60 is rejected.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const sys_days days(date);
  // Subtracting the offset turns local time into UTC: 10:00 at +02:00 becomes 08:00.
  const auto instant = days + hours(hour) + minutes(minute) + seconds(second) - minutes(offsetMinutes);
  // The fraction is added at nanosecond precision and then cast to WallTime's duration. The cast
  // truncates toward zero when that duration is coarser.
  return time_point_cast<kernel::Clock::WallTime::duration>(time_point<system_clock, nanoseconds>(instant) + fraction);
}

// The root must be an object with an "operations" array. Each element is read with the place
// "operations[i]" and kept in order, and an empty array gives a patch with no operations.
SarvelWorkbookPatch SarvelWorkbookPatch::fromJSON(const json& root) {
  const ObjectReader r(root, "the patch root");
  const json& operations = r.required("operations");
  if (!operations.is_array()) {
    ObjectReader::fail(std::string("Expected an array for key 'operations', found ") + typeName(operations) + ".");
  }
  SarvelWorkbookPatch patch;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    patch.operations.push_back(readOperation(operations[i], "operations[" + std::to_string(i) + "]"));
  }
  return patch;
}

// Parsing is left to BoundedJSONReader, and only its result is decoded here.
SarvelWorkbookPatch SarvelWorkbookPatch::decode(std::string_view bytes) {
  return fromJSON(BoundedJSONReader::parse(bytes));
}

SarvelWorkbookPatch SarvelWorkbookPatch::load(const std::filesystem::path& file) {
  return fromJSON(BoundedJSONReader::parseFile(file));
}

}  // namespace sarvel::workspace
