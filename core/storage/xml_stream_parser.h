#pragma once
// Streaming XML over expat, without namespace processing: elements and attributes arrive by
// the names written in the document, and handlers usually look at the local name (the part
// after a prefix). A document type declaration stops the parse with an error, so no entity is
// ever declared or expanded. Content is fed straight from a ZIP entry's inflated chunks into
// expat's own buffer.
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace sarvel::storage {

class ZipArchive;
struct ZipEntry;

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // `attributes` holds name, value, name, value, ..., then a null pointer.
  virtual void startElement(std::string_view name, const char** attributes) = 0;
  virtual void endElement(std::string_view name) = 0;
  virtual void characters(std::string_view text) = 0;
};

// The name without its prefix: "x:sheet" gives "sheet".
inline std::string_view localName(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The value of the first attribute whose local name is `local`, or null.
const char* findAttribute(const char** attributes, std::string_view local);
// The value of the attribute whose name is exactly `name`, or null.
const char* findAttributeExact(const char** attributes, std::string_view name);

class XmlStreamParser {
 public:
  // Size of the buffer that each inflated chunk is read into.
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Parses the whole entry; throws XlsxError for XML that is not well-formed or declares a
  // document type, XlsxLimitError (naming the part) for an entry that inflates beyond
  // ReadLimits::partBytes(), a piece of markup beyond ReadLimits::tagBytes() or elements
  // nested beyond ReadLimits::kNestingDepth, ZipError for a damaged entry, and rethrows what a
  // handler throws (an XlsxLimitError without a part gets this one's).
  static void parse(const ZipArchive& archive, const ZipEntry& entry, XmlHandler& handler);
  // Parses an in-memory document; `partName` names it in error messages.
  static void parse(std::string_view document, std::string_view partName, XmlHandler& handler);
};

}  // namespace sarvel::storage
