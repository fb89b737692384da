#include "core/storage/shared_string_pruning.h"

#include <charconv>
#include <cmath>

#include "core/storage/xml_part_scanner.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

namespace {

using Name = XmlPartHandler::Name;

bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The item a cell's value names: a whole number, blanks around it allowed; a value written as
// a decimal ("3.0") names the item of its whole part, so that an item is kept whenever a
// program could take the cell for it.
std::optional<uint64_t> itemIndex(std::string_view value) {
  while (!value.empty() && isXmlBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && isXmlBlank(value.back())) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  uint64_t index = 0;
  const char* last = value.data() + value.size();
  auto [end, error] = std::from_chars(value.data(), last, index);
  if (error == std::errc() && end == last) return index;
  double number = 0;
  auto [dend, derror] = std::from_chars(value.data(), last, number);
  if (derror != std::errc() || dend != last || !std::isfinite(number) || number < 0 || number >= 0x1p64) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(number);
}

// Marks the items that shared-string cells name.
class UsageReader final : public XmlPartHandler {
 public:
  explicit UsageReader(SharedStringPruning::Usage& usage) : usage_(usage) {}

  void start(XmlPartScanner&, Name name, const char** attributes) override {
    if (!XmlPartScanner::isMain(name.ns)) return;
    if (name.local == "c") {
      const char* type = XmlPartScanner::attribute(attributes, "t");
      inStringCell_ = type != nullptr && std::string_view(type) == "s";
    } else if (name.local == "v" && inStringCell_) {
      inValue_ = true;
      tooLong_ = false;
      value_.clear();
    }
  }
  void end(XmlPartScanner&, Name name) override {
    if (!XmlPartScanner::isMain(name.ns)) return;
    if (name.local == "v" && inValue_) {
      inValue_ = false;
      ++usage_.references;
      if (tooLong_) return;
      if (const auto index = itemIndex(value_)) usage_.mark(*index);
    } else if (name.local == "c") {
      inStringCell_ = false;
    }
  }
  void text(XmlPartScanner&, std::string_view text) override {
    // No index needs more than a few dozen characters; a longer value names no item.
    if (!inValue_ || tooLong_) return;
    tooLong_ = value_.size() + text.size() > kLongestValue;
    if (!tooLong_) value_ += text;
  }

 private:
  static constexpr std::size_t kLongestValue = 64;
  SharedStringPruning::Usage& usage_;
  bool inStringCell_ = false;
  bool inValue_ = false;
  bool tooLong_ = false;
  std::string value_;
};

// The table's root is not SpreadsheetML's `sst`: the part is left as it is.
struct NotATable {};

// The bytes of one attribute's value inside a start tag as written, or nothing.
std::optional<std::pair<std::size_t, std::size_t>> attributeValue(std::string_view tag, std::string_view wanted) {
  std::size_t i = 1;
  while (i < tag.size() && !isXmlBlank(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;  // the element's name
  for (;;) {
    while (i < tag.size() && isXmlBlank(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') return std::nullopt;
    const std::size_t nameStart = i;
    while (i < tag.size() && tag[i] != '=' && !isXmlBlank(tag[i])) ++i;
    const std::string_view attribute = tag.substr(nameStart, i - nameStart);
    while (i < tag.size() && (isXmlBlank(tag[i]) || tag[i] == '=')) ++i;
    if (i >= tag.size()) return std::nullopt;
    const char quote = tag[i++];
    const std::size_t valueStart = i;
    while (i < tag.size() && tag[i] != quote) ++i;
    if (i >= tag.size()) return std::nullopt;
    if (attribute == wanted) return std::make_pair(valueStart, i - valueStart);
    ++i;
  }
}

// The element's name as written in its start tag ("x:si"), and its prefix with the colon ("x:").
std::pair<std::string, std::string> writtenName(std::string_view tag) {
  std::size_t i = 1;
  while (i < tag.size() && !isXmlBlank(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;
  std::string name(tag.substr(1, i - 1));
  const auto colon = name.find(':');
  return {name, colon == std::string::npos ? std::string() : name.substr(0, colon + 1)};
}

// Writes the table with the unused items emptied.
class TableRewriter final : public XmlPartHandler {
 public:
  explicit TableRewriter(const SharedStringPruning::Usage& usage) : usage_(usage) {}

  bool changed = false;

  void start(XmlPartScanner& scan, Name name, const char**) override {
    ++depth_;
    if (depth_ == 1) {
      if (!(XmlPartScanner::isMain(name.ns) && name.local == "sst")) throw NotATable{};
      rewriteCount(scan);
      return;
    }
    if (emptying_) {
      // Anything but a plain `t` (runs, phonetic runs) is content the item loses.
      if (!(XmlPartScanner::isMain(name.ns) && name.local == "t")) lostContent_ = true;
      if (XmlPartScanner::isMain(name.ns) && name.local == "t") inText_ = true;
      return;
    }
    if (depth_ != 2 || !(XmlPartScanner::isMain(name.ns) && name.local == "si")) return;
    const uint64_t index = items_++;
    if (usage_.used(index)) return;
    const std::string_view tag = scan.current();
    if (tag.size() >= 2 && tag.substr(tag.size() - 2) == "/>") return;  // "<si/>": empty already
    startTag_ = tag;
    emptying_ = true;
    lostContent_ = false;
    scan.beginCut();
  }

  void end(XmlPartScanner& scan, Name name) override {
    --depth_;
    if (emptying_ && depth_ == 1) {
      emptying_ = false;
      inText_ = false;
      const auto [written, prefix] = writtenName(startTag_);
      scan.endCut(startTag_ + "<" + prefix + "t/></" + written + ">");
      if (lostContent_) changed = true;
    } else if (emptying_ && XmlPartScanner::isMain(name.ns) && name.local == "t") {
      inText_ = false;
    }
  }

  void text(XmlPartScanner&, std::string_view text) override {
    if (emptying_ && inText_ && !text.empty()) lostContent_ = true;
  }

 private:
  void rewriteCount(XmlPartScanner& scan) {
    const std::string_view tag = scan.current();
    const auto value = attributeValue(tag, "count");
    if (!value) return;
    const std::string count = std::to_string(usage_.references);
    if (tag.substr(value->first, value->second) == count) return;
    std::string edited(tag);
    edited.replace(value->first, value->second, count);
    scan.replaceCurrent(edited);
    changed = true;
  }

  const SharedStringPruning::Usage& usage_;
  int depth_ = 0;
  uint64_t items_ = 0;
  bool emptying_ = false;
  bool lostContent_ = false;
  bool inText_ = false;
  std::string startTag_;
};

template <typename Scan>
std::optional<std::string> rewriteWith(const SharedStringPruning::Usage& usage, Scan scan) {
  TableRewriter rewriter(usage);
  std::string out;
  try {
    scan(rewriter, out);
  } catch (const NotATable&) {
    return std::nullopt;
  }
  if (!rewriter.changed) return std::nullopt;
  return out;
}

}  // namespace

void SharedStringPruning::Usage::mark(uint64_t index) {
  if (index >= capacity_) return;
  if (index / 64 >= bits_.size()) bits_.resize(static_cast<std::size_t>(index / 64 + 1), 0);
  bits_[index / 64] |= uint64_t{1} << (index % 64);
}

SharedStringPruning::Usage SharedStringPruning::usage(const ZipArchive& archive, const std::vector<std::string>& sheets,
                                                      uint64_t capacity) {
  Usage usage(capacity);
  for (const std::string& sheet : sheets) {
    const ZipEntry* entry = archive.find(sheet);
    if (entry == nullptr || entry->kind != ZipEntryKind::file) continue;
    UsageReader reader(usage);
    XmlPartScanner::scan(archive, *entry, reader);
  }
  return usage;
}

void SharedStringPruning::addUsage(std::string_view sheet, Usage& usage) {
  UsageReader reader(usage);
  XmlPartScanner::scan(sheet, "sheet.xml", reader);
}

std::optional<std::string> SharedStringPruning::rewrite(const ZipArchive& archive, const ZipEntry& entry,
                                                        const Usage& usage) {
  return rewriteWith(usage, [&](TableRewriter& rewriter, std::string& out) {
    XmlPartScanner::scan(archive, entry, rewriter, &out);
  });
}

std::optional<std::string> SharedStringPruning::rewrite(std::string_view document, const Usage& usage) {
  return rewriteWith(usage, [&](TableRewriter& rewriter, std::string& out) {
    XmlPartScanner::scan(document, "sharedStrings.xml", rewriter, &out);
  });
}

}  // namespace sarvel::storage
