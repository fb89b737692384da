#pragma once
// Streaming XML over expat, with namespaces. An element or an attribute is the one a
// format defines only in the namespace that defines it, whatever prefix the document gives it:
// handlers see names as a namespace and a local name and take only those of the namespaces
// they read ("x15:workbookPr" of an extension is no "workbookPr" of SpreadsheetML, and
// "<x:row>" with x bound to SpreadsheetML is a row).
//
// Markup that a spreadsheet program does not take never reaches a handler (Markup
// Compatibility, as ECMA-376 describes it):
// - of an mc:AlternateContent, only the first mc:Choice whose Requires prefixes all name
//   namespaces Sarvel reads, or else the mc:Fallback, is read, as if its content stood in the
//   place of the whole;
// - an element of a namespace Sarvel does not read is skipped with all it holds; when an
//   mc:ProcessContent in scope names it and its namespace is mc:Ignorable there, only the
//   element itself is skipped and its content is read;
// - a SpreadsheetML extension list (extLst), which holds what later versions added, is skipped
//   whole.
// Programs do not agree on which alternative they take, so alternatives are followed only
// around what a handler does not read (a path, form controls): an mc:AlternateContent any of
// whose branches, taken or not, holds at any depth an element the handler reads
// (XmlHandler::reads) is refused as ambiguous (XlsxAmbiguityError, alternateContent).
//
// A part whose root element is not the one its handler reads is refused (XlsxError), so a part
// in another vocabulary is never read as an empty one. Sarvel writes the usual (transitional)
// names, so any element or attribute of a namespace of Strict Office Open XML
// (http://purl.oclc.org/ooxml/...) is refused (StrictPackageError), wherever it stands: the
// root, an extension list, an element skipped for its namespace, a branch not taken.
//
// Prefixes are resolved here, against the declarations in scope, rather than by expat's own
// namespace processing, which builds every element's name anew with its namespace and costs
// the reading of a large sheet a fifth more: a handler's names cost a look at a short prefix. A
// prefix declared nowhere makes the part not well-formed (XlsxError), as XML Namespaces has it,
// except inside skipped content, which Sarvel never reads. Prefixes, ignorable namespaces and
// the names mc:ProcessContent lists are each found by one hash lookup, however many are in
// scope, and what an element declared is undone when it ends.
//
// A document type declaration stops the parse with an error, so no entity is ever declared or
// expanded. Content is fed straight from a ZIP entry's inflated chunks into expat's own buffer.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace sarvel::storage {

class ZipArchive;
struct ZipEntry;

// The namespaces of the package markup that Sarvel reads.
enum class XmlNamespace : uint8_t {
  none,                  // no namespace: the formats' own attributes, written without a prefix
  spreadsheetml,         // http://schemas.openxmlformats.org/spreadsheetml/2006/main
  relationships,         // http://schemas.openxmlformats.org/officeDocument/2006/relationships (r:id)
  packageRelationships,  // http://schemas.openxmlformats.org/package/2006/relationships (.rels parts)
  contentTypes,          // http://schemas.openxmlformats.org/package/2006/content-types
  markupCompatibility,   // http://schemas.openxmlformats.org/markup-compatibility/2006
  other,                 // any other namespace
};

// The URI of a namespace that Sarvel reads; empty for none and other.
std::string_view namespaceUri(XmlNamespace space);

// A qualified name: its namespace and its local name. The one way names are matched.
struct XmlName {
  XmlNamespace space = XmlNamespace::none;
  std::string_view local;

  constexpr bool is(XmlNamespace ns, std::string_view name) const { return space == ns && local == name; }
  friend constexpr bool operator==(const XmlName& a, const XmlName& b) {
    return a.space == b.space && a.local == b.local;
  }
};

class XmlScope;

// The attributes of a start tag, names resolved against the namespace declarations in scope.
class XmlAttributes {
 public:
  // `raw` holds name, value, name, value, ..., then a null pointer, the names as written;
  // `scope` resolves their prefixes (none: every prefixed name is of another namespace).
  explicit XmlAttributes(const char** raw, const XmlScope* scope = nullptr) : raw_(raw), scope_(scope) {}

  // The value of the attribute without a prefix named `local` (the formats' own attributes:
  // "r", "t", "Id", "date1904"), or null. A prefixed attribute of the same local name is
  // another attribute.
  const char* find(std::string_view local) const;
  // The value of the attribute `name` ({relationships, "id"} is r:id, whatever its prefix), or
  // null. Two attributes of one name under two prefixes make the part not well-formed
  // (XlsxError).
  const char* find(const XmlName& name) const;

 private:
  const char** raw_;
  const XmlScope* scope_;
};

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // The root element of the part this handler reads; a part with another root is refused.
  virtual XmlName root() const = 0;
  // Whether the handler reads the element `name`, one of a namespace Sarvel reads (never of
  // mc: or another): takes its attributes, text or place for what it makes of the part (a
  // worksheet's sheetData, row, c, v, f, is, t, r). The parser asks it of every such element
  // inside an mc:AlternateContent (in its branches, taken or not, at any depth) and refuses the
  // part with XlsxAmbiguityError::alternateContent, naming the part and the element as written,
  // at the first yes. Elsewhere the answer changes nothing: elements arrive whatever it is. By
  // default every element is read, the safe answer for a handler that does not say.
  virtual bool reads(const XmlName& /*name*/) const { return true; }
  // Only elements of the namespaces Sarvel reads arrive (the root included).
  virtual void startElement(const XmlName& name, XmlAttributes attributes) = 0;
  virtual void endElement(const XmlName& name) = 0;
  // Text inside the elements that arrive.
  virtual void characters(std::string_view text) = 0;
};

class XmlStreamParser {
 public:
  // Parses the whole entry; throws XlsxError for XML that is not well-formed, declares a
  // document type or has another root than the handler reads, StrictPackageError for a name of
  // Strict Office Open XML anywhere in it, XlsxAmbiguityError for alternatives around what the
  // handler reads, XlsxLimitError (naming the part) for an entry that inflates beyond
  // ReadLimits::partBytes(), a piece of markup beyond ReadLimits::tagBytes() (the namespace
  // declarations and compatibility lists in scope count as one), or elements nested beyond
  // ReadLimits::kNestingDepth, ZipError for a damaged entry, and rethrows what a handler throws
  // (an XlsxLimitError without a part gets this one's).
  static void parse(const ZipArchive& archive, const ZipEntry& entry, XmlHandler& handler);
  // Parses an in-memory document; `partName` names it in error messages.
  static void parse(std::string_view document, std::string_view partName, XmlHandler& handler);
};

}  // namespace sarvel::storage
