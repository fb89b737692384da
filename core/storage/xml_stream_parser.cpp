#include "core/storage/xml_stream_parser.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/storage/expat_part.h"
#include "core/storage/read_limits.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {
namespace {

constexpr std::string_view kSpreadsheetml = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr std::string_view kXml = "http://www.w3.org/XML/1998/namespace";
// Every namespace of Strict Office Open XML begins so.
constexpr std::string_view kStrictPrefix = "http://purl.oclc.org/ooxml/";

XmlNamespace classify(std::string_view uri) {
  if (uri == kSpreadsheetml) return XmlNamespace::spreadsheetml;
  if (uri.empty()) return XmlNamespace::none;
  if (uri == kRelationships) return XmlNamespace::relationships;
  if (uri == kPackageRelationships) return XmlNamespace::packageRelationships;
  if (uri == kContentTypes) return XmlNamespace::contentTypes;
  if (uri == kMarkupCompatibility) return XmlNamespace::markupCompatibility;
  return XmlNamespace::other;
}

// Whether Sarvel reads the markup of a namespace (what an mc:Choice may require).
bool understood(XmlNamespace space) { return space != XmlNamespace::none && space != XmlNamespace::other; }

struct QualifiedName {
  std::string_view prefix;  // empty when there is none
  std::string_view local;
};

// Names are short: a plain loop finds the colon sooner than a call would.
QualifiedName splitQualified(const char* name) {
  const char* p = name;
  while (*p != '\0' && *p != ':') ++p;
  if (*p == '\0') return {{}, std::string_view(name, static_cast<std::size_t>(p - name))};
  return {std::string_view(name, static_cast<std::size_t>(p - name)), std::string_view(p + 1)};
}

QualifiedName splitQualified(std::string_view name) {
  const auto colon = name.find(':');
  if (colon == std::string_view::npos) return {{}, name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

// A namespace declaration (xmlns or xmlns:prefix): the prefix it declares, or none for another
// attribute. The default namespace's prefix is empty.
std::optional<std::string_view> declaredPrefix(const char* name) {
  if (name[0] != 'x' || name[1] != 'm' || name[2] != 'l' || name[3] != 'n' || name[4] != 's') return std::nullopt;
  if (name[5] == '\0') return std::string_view();
  if (name[5] != ':') return std::nullopt;
  return std::string_view(name + 6);
}

// The blank-separated tokens of an attribute value (XML white space).
template <typename Each>
void forEachToken(std::string_view list, Each each) {
  constexpr std::string_view kBlanks = " \t\r\n";
  for (;;) {
    const auto start = list.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return;
    list.remove_prefix(start);
    const auto end = list.find_first_of(kBlanks);
    each(list.substr(0, end));
    if (end == std::string_view::npos) return;
    list.remove_prefix(end);
  }
}

}  // namespace

std::string_view namespaceUri(XmlNamespace space) {
  switch (space) {
    case XmlNamespace::spreadsheetml: return kSpreadsheetml;
    case XmlNamespace::relationships: return kRelationships;
    case XmlNamespace::packageRelationships: return kPackageRelationships;
    case XmlNamespace::contentTypes: return kContentTypes;
    case XmlNamespace::markupCompatibility: return kMarkupCompatibility;
    case XmlNamespace::none:
    case XmlNamespace::other: break;
  }
  return {};
}

// The namespace declarations in scope where a parse stands.
class XmlScope {
 public:
  struct Binding {
    std::string prefix;
    std::string uri;
    XmlNamespace space;
  };

  XmlScope() { bindings_.push_back({"xml", std::string(kXml), XmlNamespace::other}); }

  // The declaration in scope for a prefix (the default namespace's for the empty one), or
  // null when there is none.
  const Binding* find(std::string_view prefix) const {
    if (prefix.empty()) return default_ < bindings_.size() ? &bindings_[default_] : nullptr;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->prefix == prefix) return &*it;
    }
    return nullptr;
  }
  // The namespace of a prefixed name; throws (notWellFormed) for a prefix declared nowhere.
  XmlNamespace resolve(std::string_view prefix) const {
    const Binding* binding = find(prefix);
    if (binding == nullptr) notWellFormed("unbound prefix");
    return binding->space;
  }

  [[noreturn]] void notWellFormed(const char* what) const {
    throw XlsxError("La parte " + std::string(partName) + " del libro no es XML válido: " + what + " (línea " +
                    std::to_string(parser != nullptr ? XML_GetCurrentLineNumber(parser) : 0) + ").");
  }

  void declare(std::string_view prefix, std::string_view uri) {
    // Only XML 1.1 may undeclare a prefix; "xml" and "xmlns" are bound once and for all.
    if (!prefix.empty() && uri.empty()) notWellFormed("unbound prefix");
    if (prefix == "xmlns" || (prefix == "xml" && uri != kXml) || (prefix != "xml" && uri == kXml)) {
      notWellFormed("reserved prefix (xml) must not be undeclared or bound to another namespace name");
    }
    if (prefix.empty()) default_ = bindings_.size();
    bindings_.push_back({std::string(prefix), std::string(uri), classify(uri)});
  }
  std::size_t size() const { return bindings_.size(); }
  void truncate(std::size_t size) {
    if (size == bindings_.size()) return;
    bindings_.resize(size);
    if (default_ < size) return;
    default_ = kNone;
    for (std::size_t i = size; i-- > 0;) {
      if (bindings_[i].prefix.empty()) {
        default_ = i;
        break;
      }
    }
  }
  std::size_t bytes(std::size_t from) const {
    std::size_t total = 0;
    for (std::size_t i = from; i < bindings_.size(); ++i) total += bindings_[i].prefix.size() + bindings_[i].uri.size();
    return total;
  }

  XML_Parser parser = nullptr;
  std::string_view partName;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<Binding> bindings_;
  std::size_t default_ = kNone;  // the default namespace's declaration, when there is one
};

const char* XmlAttributes::find(std::string_view local) const {
  for (const char** a = raw_; a != nullptr && *a != nullptr; a += 2) {
    // Compare without measuring the attribute name first: most names differ at once. A
    // prefixed name holds a colon, so an exact match is one without a prefix.
    const char* candidate = a[0];
    std::size_t i = 0;
    while (i < local.size() && candidate[i] == local[i]) ++i;
    if (i == local.size() && candidate[i] == '\0') return a[1];
  }
  return nullptr;
}

const char* XmlAttributes::find(const XmlName& name) const {
  if (name.space == XmlNamespace::none) return find(name.local);
  const char* found = nullptr;
  for (const char** a = raw_; a != nullptr && *a != nullptr; a += 2) {
    const QualifiedName candidate = splitQualified(a[0]);
    if (candidate.prefix.empty() || candidate.local != name.local || candidate.prefix == "xmlns") continue;
    if (scope_ == nullptr || scope_->resolve(candidate.prefix) != name.space) continue;
    if (found != nullptr) scope_->notWellFormed("duplicate attribute");
    found = a[1];
  }
  return found;
}

namespace {

struct Session : ExpatPart {
  // What an open element that is not skipped is to the parse.
  enum class Kind : uint8_t {
    element,           // handed to the handler
    transparent,       // left out, its content read in its place (a chosen branch, a processed wrapper)
    alternateContent,  // an mc:AlternateContent choosing among its branches
  };
  struct Frame {
    Kind kind;
    XmlNamespace space;
    bool chosen = false;       // alternateContent: a branch was taken
    uint32_t localAt = 0;      // where the local name begins in the qualified name
    uint32_t bindings = 0;     // the declarations in scope, the compatibility lists and what
    uint32_t ignorable = 0;    // they hold, as they were before the element
    uint32_t processContent = 0;
    uint64_t held = 0;
  };
  // An element an mc:ProcessContent names: its namespace and local name, "*" for any.
  struct Processed {
    std::string uri;
    std::string local;
  };

  XmlHandler* handler = nullptr;
  int depth = 0;

  XmlScope scope;
  bool sawRoot = false;
  int skipped = 0;  // depth inside an element that is skipped with all it holds
  std::vector<Frame> frames;
  std::vector<std::string> ignorable;  // namespaces mc:Ignorable names in scope
  std::vector<Processed> processContent;
  uint64_t held = 0;  // bytes of the declarations and lists in scope

  // Names come as written: prefixes are resolved here, where the compatibility markup that
  // decides what is read needs them.
  Session(XmlHandler& h, std::string_view part) : ExpatPart(part, '\0'), handler(&h) {
    scope.parser = parser;
    scope.partName = part;
    XML_SetElementHandler(parser, &Session::onStart, &Session::onEnd);
    XML_SetCharacterDataHandler(parser, &Session::onText);
  }

  // What the declarations and compatibility lists in scope hold counts as one piece of markup:
  // a part could otherwise declare them without end, each within one tag. Each entry counts a
  // byte more than it holds, so that an element that declared anything changed the count.
  void hold(std::size_t bytes) {
    held += bytes;
    if (held > markupBound()) throw XlsxLimitError::markup({}, ReadLimits::tagBytes());
  }

  // Every entry holds a byte at least, so that the count tells whether an element declared
  // anything.
  static std::size_t sizeOf(const Processed& p) { return p.uri.size() + p.local.size() + 1; }

  bool isIgnorable(std::string_view uri) const {
    return std::find(ignorable.begin(), ignorable.end(), uri) != ignorable.end();
  }

  bool processesContentOf(std::string_view uri, std::string_view local) const {
    if (!isIgnorable(uri)) return false;
    return std::any_of(processContent.begin(), processContent.end(), [&](const Processed& p) {
      return p.uri == uri && (p.local == "*" || p.local == local);
    });
  }

  // Whether every prefix of an mc:Choice's Requires names a namespace Sarvel reads.
  bool requirementsMet(const char* required) const {
    if (required == nullptr) return false;
    bool met = true;
    bool any = false;
    forEachToken(required, [&](std::string_view prefix) {
      any = true;
      const XmlScope::Binding* binding = scope.find(prefix);
      if (binding == nullptr || !understood(binding->space)) met = false;
    });
    return met && any;
  }

  // Takes in what a start tag declares: its namespace declarations, then its mc:Ignorable and
  // mc:ProcessContent, which hold for it and for what it holds. Every prefix of its
  // attributes must be declared.
  void declare(const char** attributes) {
    bool prefixed = false;
    for (const char** a = attributes; *a != nullptr; a += 2) {
      if (const auto prefix = declaredPrefix(a[0])) {
        scope.declare(*prefix, a[1]);
        hold(prefix->size() + std::strlen(a[1]) + 1);
      } else if (!prefixed) {
        for (const char* c = a[0]; *c != '\0'; ++c) {
          if (*c == ':') {
            prefixed = true;
            break;
          }
        }
      }
    }
    if (!prefixed) return;
    for (const char** a = attributes; *a != nullptr; a += 2) {
      const QualifiedName name = splitQualified(a[0]);
      // xml: is bound once and for all (xml:space on every text a writer preserves).
      if (name.prefix.empty() || name.prefix == "xmlns" || name.prefix == "xml") continue;
      const XmlNamespace space = scope.resolve(name.prefix);
      if (space != XmlNamespace::markupCompatibility) continue;
      if (name.local == "Ignorable") {
        forEachToken(a[1], [&](std::string_view prefix) {
          const XmlScope::Binding* binding = scope.find(prefix);
          if (binding == nullptr || isIgnorable(binding->uri)) return;
          hold(binding->uri.size() + 1);
          ignorable.push_back(binding->uri);
        });
      } else if (name.local == "ProcessContent") {
        forEachToken(a[1], [&](std::string_view qualified) {
          const QualifiedName named = splitQualified(qualified);
          const XmlScope::Binding* binding = named.prefix.empty() ? nullptr : scope.find(named.prefix);
          if (binding == nullptr) return;
          Processed processed{binding->uri, std::string(named.local)};
          hold(sizeOf(processed));
          processContent.push_back(std::move(processed));
        });
      }
    }
  }

  // Back to the declarations and lists in scope before an element.
  void undeclare(const Frame& frame) {
    if (held == frame.held) return;  // the element declared nothing
    scope.truncate(frame.bindings);
    ignorable.resize(frame.ignorable);
    processContent.resize(frame.processContent);
    held = frame.held;
  }

  void checkRoot(std::string_view uri, XmlNamespace space, std::string_view local) {
    if (uri.substr(0, kStrictPrefix.size()) == kStrictPrefix) throw StrictPackageError();
    const XmlName expected = handler->root();
    if (XmlName{space, local} == expected) return;
    throw XlsxError("La parte " + std::string(partName) + " del libro no es una parte que Sarvel lea: su elemento raíz no es '" +
                    std::string(expected.local) + "' del espacio de nombres " +
                    std::string(namespaceUri(expected.space)) + ".");
  }

  void start(const XML_Char* rawName, const XML_Char** rawAttributes) {
    // Every open element costs expat memory until it closes, skipped or not.
    if (++depth > ReadLimits::kNestingDepth) throw XlsxLimitError::nesting({}, ReadLimits::kNestingDepth);
    if (skipped > 0) {
      ++skipped;
      return;
    }
    Frame frame{Kind::element, XmlNamespace::none, false, 0, static_cast<uint32_t>(scope.size()),
                static_cast<uint32_t>(ignorable.size()), static_cast<uint32_t>(processContent.size()), held};
    declare(rawAttributes);
    const QualifiedName name = splitQualified(rawName);
    frame.localAt = static_cast<uint32_t>(name.local.data() - rawName);
    const XmlScope::Binding* binding = scope.find(name.prefix);
    if (binding == nullptr && !name.prefix.empty()) scope.notWellFormed("unbound prefix");
    const std::string_view uri = binding != nullptr ? std::string_view(binding->uri) : std::string_view();
    frame.space = binding != nullptr ? binding->space : XmlNamespace::none;
    Frame* parent = frames.empty() ? nullptr : &frames.back();
    const bool inAlternateContent = parent != nullptr && parent->kind == Kind::alternateContent;

    bool skip = false;
    if (!sawRoot) {
      sawRoot = true;
      checkRoot(uri, frame.space, name.local);
    } else if (frame.space == XmlNamespace::markupCompatibility) {
      if (name.local == "AlternateContent" && !inAlternateContent) {
        frame.kind = Kind::alternateContent;
      } else if (inAlternateContent && !parent->chosen &&
                 ((name.local == "Choice" && requirementsMet(XmlAttributes(rawAttributes).find("Requires"))) ||
                  name.local == "Fallback")) {
        parent->chosen = true;
        frame.kind = Kind::transparent;
      } else {
        skip = true;  // a branch not taken, or compatibility markup out of place
      }
    } else if (inAlternateContent) {
      skip = true;  // an alternative holds only branches
    } else if (!understood(frame.space)) {
      if (processesContentOf(uri, name.local)) {
        frame.kind = Kind::transparent;
      } else {
        skip = true;
      }
    } else if (frame.space == XmlNamespace::spreadsheetml && name.local == "extLst") {
      skip = true;
    }
    if (skip) {
      undeclare(frame);
      skipped = 1;
      return;
    }
    frames.push_back(frame);
    if (frame.kind == Kind::element) {
      handler->startElement(XmlName{frame.space, name.local}, XmlAttributes(rawAttributes, &scope));
    }
  }

  void end(const XML_Char* rawName) {
    --depth;
    if (skipped > 0) {
      --skipped;
      return;
    }
    if (frames.empty()) return;  // after a stop
    const Frame frame = frames.back();
    frames.pop_back();
    undeclare(frame);
    if (frame.kind == Kind::element) handler->endElement(XmlName{frame.space, std::string_view(rawName + frame.localAt)});
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& s = of<Session>(data);
    try {
      s.start(name, attributes);
    } catch (...) {
      s.fail(std::current_exception());
    }
  }
  static void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto& s = of<Session>(data);
    try {
      s.end(name);
    } catch (...) {
      s.fail(std::current_exception());
    }
  }
  static void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto& s = of<Session>(data);
    if (s.skipped > 0) return;
    try {
      s.handler->characters(std::string_view(text, static_cast<std::size_t>(length)));
    } catch (...) {
      s.fail(std::current_exception());
    }
  }
};

}  // namespace

void XmlStreamParser::parse(const ZipArchive& archive, const ZipEntry& entry, XmlHandler& handler) {
  Session session(handler, entry.path);
  session.feed(archive, entry);
}

void XmlStreamParser::parse(std::string_view document, std::string_view partName, XmlHandler& handler) {
  Session session(handler, partName);
  session.feed(document);
}

}  // namespace sarvel::storage
