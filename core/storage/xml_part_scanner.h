#pragma once
// Streaming XML with namespaces and byte positions, for the package parts a save inspects or
// edits beside the managed sheets (relationships, content types, the calculation chain, the
// shared strings, the sheets it keeps). An element is known by its namespace and local name,
// whatever prefix the document gives it, and each event's place among the part's bytes is
// known: an edit replaces exactly the elements it means and keeps every other byte as written.
//
// Bounds as for every part read (ReadLimits): the part's inflated size, one piece of markup,
// the nesting depth; a document type declaration is refused, so no entity is ever declared
// or expanded. While an edit streams, only the bytes of the event being read are held besides
// the edited output.
#include <cstdint>
#include <string>
#include <string_view>

namespace sarvel::storage {

class ZipArchive;
struct ZipEntry;
class XmlPartScanner;

class XmlPartHandler {
 public:
  // An element's name: its namespace URI (empty for none) and its local name.
  struct Name {
    std::string_view ns;
    std::string_view local;
    bool is(std::string_view n, std::string_view l) const { return local == l && ns == n; }
  };
  virtual ~XmlPartHandler() = default;
  // `attributes` holds name, value, name, value, ..., then a null pointer; a name is the local
  // name for an attribute without a namespace, else the namespace URI, XmlPartScanner::kSeparator
  // and the local name. Namespace declarations are not among them.
  virtual void start(XmlPartScanner& scan, Name name, const char** attributes) = 0;
  virtual void end(XmlPartScanner& scan, Name name) = 0;
  virtual void text(XmlPartScanner& /*scan*/, std::string_view /*text*/) {}
};

class XmlPartScanner {
 public:
  static constexpr char kSeparator = '\x1F';
  static constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  static constexpr std::string_view kStrictMainNamespace = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  static constexpr std::string_view kRelationshipsNamespace =
      "http://schemas.openxmlformats.org/package/2006/relationships";
  static constexpr std::string_view kContentTypesNamespace =
      "http://schemas.openxmlformats.org/package/2006/content-types";

  // Whether `ns` is SpreadsheetML's main namespace (transitional or strict).
  static bool isMain(std::string_view ns) { return ns == kMainNamespace || ns == kStrictMainNamespace; }
  // The value of the attribute without a namespace named `local`, or null.
  static const char* attribute(const char** attributes, std::string_view local);
  // The value of the attribute `local` in namespace `ns`, or null.
  static const char* attribute(const char** attributes, std::string_view ns, std::string_view local);

  // Reads the whole entry into `handler`. With `edited`, the part's bytes with the handler's
  // edits (replaceCurrent, beginCut and endCut) are appended to it. Throws XlsxError for XML
  // that is not well-formed or declares a document type, XlsxLimitError (naming the part)
  // beyond a bound, ZipError for a damaged entry, and rethrows what the handler throws.
  static void scan(const ZipArchive& archive, const ZipEntry& entry, XmlPartHandler& handler,
                   std::string* edited = nullptr);
  // The same over a document held in memory; `partName` names it in errors.
  static void scan(std::string_view document, std::string_view partName, XmlPartHandler& handler,
                   std::string* edited = nullptr);

  // Within a handler's call, the current event's bytes as written: a whole start tag (an empty
  // element's "<a/>" included), an end tag (empty for the end of an empty element), or a piece
  // of text. Held only while editing; empty otherwise.
  std::string_view current() const;

  // Edits, made in document order and only while editing. Replaces the current event's bytes
  // with `text`.
  void replaceCurrent(std::string_view text);
  // Leaves out every byte from the start of the current event up to the end of the event in
  // whose call endCut comes, and writes `text` in their place.
  void beginCut();
  void endCut(std::string_view text);
  // Ends the scan after this event (only when not editing: the output would be incomplete).
  void stop();

  struct Session;

 private:
  explicit XmlPartScanner(Session& session) : session_(session) {}
  Session& session_;
};

}  // namespace sarvel::storage
