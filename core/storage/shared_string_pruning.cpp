#include "core/storage/shared_string_pruning.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>

#include "core/storage/part_name.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/xml_part_scanner.h"
#include "core/storage/xml_stream_parser.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

namespace {

using Name = XmlPartHandler::Name;

bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What prune() cannot tell exactly: the table is left whole.
struct Doubt {};

// Whether a part's first bytes show it in UTF-8, the only encoding in which the rewritten items
// can be spliced among the part's own bytes: no byte-order mark of another encoding, no NUL
// (UTF-16 or UTF-32 without a mark), and an XML declaration that names no other encoding.
bool inUtf8(std::string_view head) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (head.substr(0, kUtf8Mark.size()) == kUtf8Mark) head.remove_prefix(kUtf8Mark.size());
  if (head.substr(0, 4).find('\0') != std::string_view::npos) return false;
  if (head.substr(0, 2) == "\xFE\xFF" || head.substr(0, 2) == "\xFF\xFE") return false;
  if (head.substr(0, 5) != "<?xml") return true;
  const std::string_view declaration = head.substr(0, head.find("?>"));
  const auto at = declaration.find("encoding");
  if (at == std::string_view::npos) return true;
  std::size_t i = at + std::string_view("encoding").size();
  while (i < declaration.size() && (isXmlBlank(declaration[i]) || declaration[i] == '=')) ++i;
  if (i >= declaration.size()) return false;
  const char quote = declaration[i];
  const auto close = declaration.find(quote, i + 1);
  if (close == std::string_view::npos) return false;
  // Encoding names compare as part names do: ASCII letters in either case.
  return samePartName(declaration.substr(i + 1, close - i - 1), "UTF-8");
}

std::string headOf(const ZipArchive& archive, const ZipEntry& entry) {
  std::string head(256, '\0');
  ZipEntryReader reader(archive, entry);
  std::size_t size = 0;
  while (size < head.size()) {
    const std::size_t n = reader.read(head.data() + size, head.size() - size);
    if (n == 0) break;
    size += n;
  }
  head.resize(size);
  return head;
}

// Counts the items of a shared-string table as the reader reads them (sst > si).
class ItemCounter final : public XmlHandler {
 public:
  uint64_t items = 0;

  XmlName root() const override { return {XmlNamespace::spreadsheetml, "sst"}; }
  bool reads(const XmlName& name) const override { return name.is(XmlNamespace::spreadsheetml, "si"); }
  void startElement(const XmlName& name, XmlAttributes) override {
    if (++depth_ == 2 && name.is(XmlNamespace::spreadsheetml, "si")) ++items;
  }
  void endElement(const XmlName&) override { --depth_; }
  void characters(std::string_view) override {}

 private:
  int depth_ = 0;
};

// Marks the items that a kept sheet's shared-string cells name, reading the cells where the
// reader reads them (sheet > sheetData > row > c > v). A value that names an item otherwise
// than in plain digits, or a cell type outside the format's list, is one that another program
// might take for an item this reading does not: a doubt.
class UsageReader final : public XmlHandler {
 public:
  UsageReader(SharedStringPruning::Usage& usage, std::string_view root) : usage_(usage), root_(root) {}

  XmlName root() const override { return {XmlNamespace::spreadsheetml, root_}; }
  // Alternatives around these are a doubt (the parser refuses them); around anything else
  // (form controls) they are read as the reader reads them.
  bool reads(const XmlName& name) const override {
    return name.space == XmlNamespace::spreadsheetml &&
           (name.local == "sheetData" || name.local == "row" || name.local == "c" || name.local == "v");
  }

  void startElement(const XmlName& name, XmlAttributes attributes) override {
    const int depth = ++depth_;
    if (name.space != XmlNamespace::spreadsheetml) return;
    if (depth == 2) {
      inSheetData_ = name.local == "sheetData";
    } else if (depth == 3) {
      inRow_ = inSheetData_ && name.local == "row";
    } else if (depth == 4) {
      inStringCell_ = false;
      if (!inRow_ || name.local != "c") return;
      const char* type = attributes.find("t");
      if (type == nullptr) return;
      static constexpr std::string_view kTypes[] = {"b", "d", "e", "inlineStr", "n", "s", "str"};
      if (std::find(std::begin(kTypes), std::end(kTypes), std::string_view(type)) == std::end(kTypes)) throw Doubt{};
      inStringCell_ = std::string_view(type) == "s";
    } else if (depth == 5 && inStringCell_ && name.local == "v") {
      inValue_ = true;
      value_.clear();
    }
  }
  void endElement(const XmlName&) override {
    if (depth_-- == 5 && inValue_) {
      inValue_ = false;
      ++usage_.references;
      uint64_t index = 0;
      const char* last = value_.data() + value_.size();
      if (value_.empty() || value_.find_first_not_of("0123456789") != std::string::npos) throw Doubt{};
      const auto [end, error] = std::from_chars(value_.data(), last, index);
      if (error != std::errc() || end != last) throw Doubt{};
      usage_.mark(index);
    }
  }
  void characters(std::string_view text) override {
    if (!inValue_) return;
    // No index needs more than a few dozen digits.
    if (value_.size() + text.size() > kLongestValue) throw Doubt{};
    value_ += text;
  }

 private:
  static constexpr std::size_t kLongestValue = 64;
  SharedStringPruning::Usage& usage_;
  std::string_view root_;
  int depth_ = 0;
  bool inSheetData_ = false;
  bool inRow_ = false;
  bool inStringCell_ = false;
  bool inValue_ = false;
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

bool isMain(Name name, std::string_view local) { return name.is(XmlPartScanner::kMainNamespace, local); }

// Writes the table with the unused items emptied. The root holds items and an extension list
// only: anything else among them (markup compatibility, another namespace's element) could
// make the reader's items others than these, and is a doubt.
class TableRewriter final : public XmlPartHandler {
 public:
  explicit TableRewriter(const SharedStringPruning::Usage& usage) : usage_(usage) {}

  bool changed = false;
  uint64_t items() const { return items_; }

  void start(XmlPartScanner& scan, Name name, const char**) override {
    ++depth_;
    if (depth_ == 1) {
      if (!isMain(name, "sst")) throw NotATable{};
      rewriteCount(scan);
      return;
    }
    if (depth_ == 2 && !isMain(name, "si") && !isMain(name, "extLst")) throw Doubt{};
    if (emptying_) {
      // Anything but a plain `t` (runs, phonetic runs) is content the item loses.
      if (!isMain(name, "t")) lostContent_ = true;
      if (isMain(name, "t")) inText_ = true;
      return;
    }
    if (depth_ != 2 || !isMain(name, "si")) return;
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
    } else if (emptying_ && isMain(name, "t")) {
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
std::optional<std::string> rewriteWith(const SharedStringPruning::Usage& usage, uint64_t items, Scan scan) {
  TableRewriter rewriter(usage);
  std::string out;
  try {
    scan(rewriter, out);
  } catch (const NotATable&) {
    return std::nullopt;
  } catch (const Doubt&) {
    return std::nullopt;
  }
  if (!rewriter.changed || rewriter.items() != items) return std::nullopt;
  return out;
}

}  // namespace

void SharedStringPruning::Usage::mark(uint64_t index) {
  if (index >= capacity_) return;
  if (index / 64 >= bits_.size()) bits_.resize(static_cast<std::size_t>(index / 64 + 1), 0);
  bits_[index / 64] |= uint64_t{1} << (index % 64);
}

std::optional<std::string> SharedStringPruning::prune(const ZipArchive& archive, const ZipEntry& table,
                                                      const std::vector<KeptSheet>& keptSheets) {
  try {
    if (!inUtf8(headOf(archive, table))) return std::nullopt;
    ItemCounter counter;
    XmlStreamParser::parse(archive, table, counter);
    Usage usage(counter.items);
    for (const KeptSheet& sheet : keptSheets) {
      UsageReader reader(usage, sheet.root);
      XmlStreamParser::parse(archive, *sheet.part, reader);
    }
    return rewriteWith(usage, counter.items, [&](TableRewriter& rewriter, std::string& out) {
      XmlPartScanner::scan(archive, table, rewriter, &out);
    });
  } catch (const Doubt&) {
  } catch (const std::exception&) {
    // A part that cannot be read: which items the kept sheets use is not known.
  }
  return std::nullopt;
}

uint64_t SharedStringPruning::itemCount(std::string_view table) {
  ItemCounter counter;
  XmlStreamParser::parse(table, "sharedStrings.xml", counter);
  return counter.items;
}

bool SharedStringPruning::addUsage(std::string_view sheet, Usage& usage) {
  UsageReader reader(usage, "worksheet");
  try {
    XmlStreamParser::parse(sheet, "sheet.xml", reader);
  } catch (const Doubt&) {
    return false;
  } catch (const XlsxAmbiguityError&) {
    return false;  // markup the reading does not follow as other programs do
  }
  return true;
}

std::optional<std::string> SharedStringPruning::rewrite(std::string_view document, const Usage& usage, uint64_t items) {
  if (!inUtf8(document.substr(0, 256))) return std::nullopt;
  return rewriteWith(usage, items, [&](TableRewriter& rewriter, std::string& out) {
    XmlPartScanner::scan(document, "sharedStrings.xml", rewriter, &out);
  });
}

}  // namespace sarvel::storage
