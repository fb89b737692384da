#include "core/storage/shared_string_table.h"

#include <bit>
#include <charconv>

#include "core/storage/ooxml_text_escape.h"
#include "core/storage/read_limits.h"
#include "core/storage/xml_stream_parser.h"

namespace sarvel::storage {

// Collects the text of each item (sst > si) as SpreadsheetML gives it: its t, or the t of each
// of its runs (si > r > t), never that of a phonetic run (rPh), which is a reading aid and not
// part of the text.
class SharedStringsHandler final : public XmlHandler {
 public:
  explicit SharedStringsHandler(SharedStringTable& table) : table_(table) {}

  XmlName root() const override { return {XmlNamespace::spreadsheetml, "sst"}; }
  bool reads(const XmlName& name) const override {
    return name.space == XmlNamespace::spreadsheetml && (name.local == "si" || name.local == "t" || name.local == "r");
  }

  void startElement(const XmlName& name, XmlAttributes attributes) override {
    const int depth = ++depth_;
    if (name.space != XmlNamespace::spreadsheetml) return;
    const std::string_view local = name.local;
    if (depth == 1) {
      if (const char* count = attributes.find("uniqueCount")) reserve(count);
    } else if (depth == 2 && local == "si") {
      inItem_ = true;
      itemStart_ = table_.blob_.size();
    } else if (inItem_ && depth == 3) {
      inText_ = local == "t";
      inRun_ = local == "r";
    } else if (inRun_ && depth == 4) {
      inText_ = local == "t";
    }
  }

  void endElement(const XmlName& name) override {
    const int depth = depth_--;
    if (name.space != XmlNamespace::spreadsheetml) return;
    if (depth == 2 && inItem_) {
      if (oversized_) {
        table_.oversized_.push_back(table_.size());
        oversized_ = false;
      } else {
        OOXMLTextEscape::decode(table_.blob_, itemStart_);
      }
      table_.appendItem(itemStart_);
      inItem_ = false;
      inRun_ = false;
      inText_ = false;
    } else if (depth == 3) {
      inRun_ = false;
      inText_ = false;
    } else if (depth == 4) {
      inText_ = false;
    }
  }

  void characters(std::string_view text) override {
    if (!inText_ || oversized_) return;
    if (table_.blob_.size() - itemStart_ + text.size() > limit_) {
      // Dropped as soon as it passes the bound: the table never holds more of it.
      table_.blob_.resize(itemStart_);
      oversized_ = true;
      return;
    }
    table_.blob_ += text;
  }

 private:
  void reserve(std::string_view count) {
    std::size_t n = 0;
    const auto r = std::from_chars(count.data(), count.data() + count.size(), n);
    // A declared count is only a hint; never trust it for more than a modest reservation.
    if (r.ec == std::errc() && n <= (std::size_t{1} << 20)) {
      table_.lengths_.reserve(n);
      table_.blocks_.reserve(n / SharedStringTable::kItemsPerBlock + 1);
    }
  }

  SharedStringTable& table_;
  int depth_ = 0;
  bool inItem_ = false;
  std::size_t itemStart_ = 0;
  bool inRun_ = false;
  bool inText_ = false;
  bool oversized_ = false;
  uint64_t limit_ = ReadLimits::stringBytes();
};

void SharedStringTable::appendItem(std::size_t start) {
  if (count_ % kItemsPerBlock == 0) blocks_.push_back({start, lengths_.size(), 0});
  std::size_t length = blob_.size() - start;
  if (length == 0) {
    blocks_.back().empty |= uint64_t{1} << (count_ % kItemsPerBlock);
  } else {
    while (length >= 0x80) {
      lengths_ += static_cast<char>(0x80 | (length & 0x7F));
      length >>= 7;
    }
    lengths_ += static_cast<char>(length);
  }
  ++count_;
}

std::optional<std::string_view> SharedStringTable::at(std::size_t index) const {
  if (index >= count_) return std::nullopt;
  const Block& block = blocks_[index / kItemsPerBlock];
  const std::size_t position = index % kItemsPerBlock;
  if ((block.empty >> position) & 1) return std::string_view();
  std::size_t text = block.text;
  std::size_t at = block.length;
  const auto nextLength = [&] {
    std::size_t length = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(lengths_[at++]);
      length |= std::size_t{byte & 0x7Fu} << shift;
      if (byte < 0x80) return length;
    }
  };
  // The items before it in the block that hold text, each with its length.
  const uint64_t before = ~block.empty & ((uint64_t{1} << position) - 1);
  for (int skip = std::popcount(before); skip > 0; --skip) text += nextLength();
  return std::string_view(blob_).substr(text, nextLength());
}

SharedStringTable SharedStringTable::read(const ZipArchive& archive, const ZipEntry& entry) {
  SharedStringTable table;
  SharedStringsHandler handler(table);
  XmlStreamParser::parse(archive, entry, handler);
  return table;
}

SharedStringTable SharedStringTable::parse(std::string_view document, std::string_view partName) {
  SharedStringTable table;
  SharedStringsHandler handler(table);
  XmlStreamParser::parse(document, partName, handler);
  return table;
}

}  // namespace sarvel::storage
