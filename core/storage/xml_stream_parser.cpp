#include "core/storage/xml_stream_parser.h"

#include <expat.h>

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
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

// The namespace declarations in scope where a parse stands. A part may declare tens of
// thousands of prefixes and name them on every element: the innermost binding of each prefix is
// found by one hash lookup, and an element's declarations are undone, in the order they were
// made, when it ends.
class XmlScope {
 public:
  struct Binding {
    std::string prefix;
    std::string uri;
    XmlNamespace space;
    bool strict;                        // a namespace of Strict Office Open XML
    const Binding* shadowed = nullptr;  // the binding of the same prefix it hides while in scope
  };

  XmlScope() { declare("xml", kXml); }

  // The declaration in scope for a prefix (the default namespace's for the empty one), or
  // null when there is none.
  const Binding* find(std::string_view prefix) const {
    if (prefix.empty()) return default_;
    const auto it = innermost_.find(prefix);
    return it != innermost_.end() ? it->second : nullptr;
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
    Binding& binding = bindings_.emplace_back(
        Binding{std::string(prefix), std::string(uri), classify(uri), uri.starts_with(kStrictPrefix)});
    if (prefix.empty()) {
      binding.shadowed = default_;
      default_ = &binding;
      return;
    }
    // The key views the prefix of the outermost binding in scope, which outlives the others.
    const auto [it, inserted] = innermost_.try_emplace(std::string_view(binding.prefix), &binding);
    if (!inserted) {
      binding.shadowed = it->second;
      it->second = &binding;
    }
  }
  std::size_t size() const { return bindings_.size(); }
  // Undoes the declarations made since there were `size`.
  void truncate(std::size_t size) {
    while (bindings_.size() > size) {
      const Binding& binding = bindings_.back();
      if (binding.prefix.empty()) {
        default_ = binding.shadowed;
      } else if (binding.shadowed != nullptr) {
        innermost_.find(binding.prefix)->second = binding.shadowed;
      } else {
        innermost_.erase(binding.prefix);
      }
      bindings_.pop_back();
    }
  }

  XML_Parser parser = nullptr;
  std::string_view partName;

 private:
  std::deque<Binding> bindings_;  // in the order declared; a binding stays where it is while in scope
  std::unordered_map<std::string_view, const Binding*> innermost_;  // prefix: its binding in scope
  const Binding* default_ = nullptr;                                // the default namespace's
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
  // What an open element is to the parse.
  enum class Kind : uint8_t {
    element,           // handed to the handler
    transparent,       // left out, its content read in its place (a chosen branch, a processed wrapper)
    alternateContent,  // an mc:AlternateContent choosing among its branches
    skipped,           // left out with all it holds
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

  XmlHandler* handler = nullptr;

  XmlScope scope;
  bool sawRoot = false;
  bool halted = false;  // a callback failed: nothing more reaches the handler
  int skipped = 0;       // open elements skipped with all they hold
  int alternatives = 0;  // open mc:AlternateContent elements whose branches are looked into
  std::vector<Frame> frames;
  // The namespaces mc:Ignorable names in scope (views of their bindings' URIs), and what
  // mc:ProcessContent names ("uri\0local", "*" for any local name), each with what was added,
  // in order, to be undone when the element that added it ends.
  std::unordered_set<std::string_view> ignorable;
  std::vector<std::string_view> ignorableAdded;
  std::unordered_set<std::string_view> processed;
  std::deque<std::string> processedAdded;
  std::string key;     // a ProcessContent key being looked up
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

  bool processesContentOf(std::string_view uri, std::string_view local) {
    if (!ignorable.contains(uri)) return false;
    key.assign(uri);
    key += '\0';
    key += local;
    if (processed.contains(key)) return true;
    key.resize(uri.size() + 1);
    key += '*';
    return processed.contains(key);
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

  // Takes in what a start tag declares: its namespace declarations, then, where its content is
  // read, its mc:Ignorable and mc:ProcessContent, which hold for it and for what it holds. Every
  // prefix of its attributes must be declared where its content is read; no attribute may be
  // of Strict Office Open XML anywhere.
  void declare(const char** attributes, bool inSkipped) {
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
      const XmlScope::Binding* binding = scope.find(name.prefix);
      if (binding == nullptr) {
        if (inSkipped) continue;
        scope.notWellFormed("unbound prefix");
      }
      if (binding->strict) throw StrictPackageError();
      if (inSkipped || binding->space != XmlNamespace::markupCompatibility) continue;
      if (name.local == "Ignorable") {
        forEachToken(a[1], [&](std::string_view prefix) {
          const XmlScope::Binding* named = scope.find(prefix);
          if (named == nullptr || !ignorable.insert(named->uri).second) return;
          ignorableAdded.push_back(named->uri);
          hold(named->uri.size() + 1);
        });
      } else if (name.local == "ProcessContent") {
        forEachToken(a[1], [&](std::string_view qualified) {
          const QualifiedName element = splitQualified(qualified);
          const XmlScope::Binding* named = element.prefix.empty() ? nullptr : scope.find(element.prefix);
          if (named == nullptr) return;
          std::string added = named->uri + '\0' + std::string(element.local);
          if (processed.contains(added)) return;
          hold(added.size());
          processed.insert(processedAdded.emplace_back(std::move(added)));
        });
      }
    }
  }

  // Back to the declarations and lists in scope before an element.
  void undeclare(const Frame& frame) {
    if (held == frame.held) return;  // the element declared nothing
    for (; ignorableAdded.size() > frame.ignorable; ignorableAdded.pop_back()) ignorable.erase(ignorableAdded.back());
    for (; processedAdded.size() > frame.processContent; processedAdded.pop_back()) {
      processed.erase(processedAdded.back());
    }
    scope.truncate(frame.bindings);
    held = frame.held;
  }

  void checkRoot(XmlNamespace space, std::string_view local) {
    const XmlName expected = handler->root();
    if (XmlName{space, local} == expected) return;
    throw XlsxError("La parte " + std::string(partName) + " del libro no es una parte que Sarvel lea: su elemento raíz no es '" +
                    std::string(expected.local) + "' del espacio de nombres " +
                    std::string(namespaceUri(expected.space)) + ".");
  }

  void start(const XML_Char* rawName, const XML_Char** rawAttributes) {
    // Every open element costs expat memory until it closes, skipped or not.
    if (frames.size() >= static_cast<std::size_t>(ReadLimits::kNestingDepth)) {
      throw XlsxLimitError::nesting({}, ReadLimits::kNestingDepth);
    }
    // Skipped content is looked into too, for what must be refused wherever it stands: a name of
    // Strict Office Open XML, an element the handler reads among alternatives.
    const bool inSkipped = skipped > 0;
    Frame frame{Kind::element, XmlNamespace::none, false, 0, static_cast<uint32_t>(scope.size()),
                static_cast<uint32_t>(ignorableAdded.size()), static_cast<uint32_t>(processedAdded.size()), held};
    declare(rawAttributes, inSkipped);
    const QualifiedName name = splitQualified(rawName);
    frame.localAt = static_cast<uint32_t>(name.local.data() - rawName);
    const XmlScope::Binding* binding = scope.find(name.prefix);
    if (binding == nullptr && !name.prefix.empty() && !inSkipped) scope.notWellFormed("unbound prefix");
    if (binding != nullptr) {
      if (binding->strict) throw StrictPackageError();
      frame.space = binding->space;
    }
    // Programs choose among alternatives each its own way: one around what Sarvel reads could
    // show them another branch than Sarvel took, and a save would write Sarvel's.
    if (alternatives > 0 && understood(frame.space) && handler->reads(XmlName{frame.space, name.local})) {
      throw XlsxAmbiguityError::alternateContent(std::string(partName), rawName);
    }
    if (inSkipped) {
      frame.kind = Kind::skipped;
      ++skipped;
      frames.push_back(frame);
      return;
    }
    Frame* parent = frames.empty() ? nullptr : &frames.back();
    const bool inAlternateContent = parent != nullptr && parent->kind == Kind::alternateContent;

    if (!sawRoot) {
      sawRoot = true;
      checkRoot(frame.space, name.local);
    } else if (frame.space == XmlNamespace::markupCompatibility) {
      if (name.local == "AlternateContent" && !inAlternateContent) {
        frame.kind = Kind::alternateContent;
        ++alternatives;
      } else if (inAlternateContent && !parent->chosen &&
                 ((name.local == "Choice" && requirementsMet(XmlAttributes(rawAttributes).find("Requires"))) ||
                  name.local == "Fallback")) {
        parent->chosen = true;
        frame.kind = Kind::transparent;
      } else {
        frame.kind = Kind::skipped;  // a branch not taken, or compatibility markup out of place
      }
    } else if (inAlternateContent) {
      frame.kind = Kind::skipped;  // an alternative holds only branches
    } else if (!understood(frame.space)) {
      const std::string_view uri = binding != nullptr ? std::string_view(binding->uri) : std::string_view();
      frame.kind = processesContentOf(uri, name.local) ? Kind::transparent : Kind::skipped;
    } else if (frame.space == XmlNamespace::spreadsheetml && name.local == "extLst") {
      frame.kind = Kind::skipped;
    }
    frames.push_back(frame);
    if (frame.kind == Kind::skipped) {
      skipped = 1;
    } else if (frame.kind == Kind::element) {
      handler->startElement(XmlName{frame.space, name.local}, XmlAttributes(rawAttributes, &scope));
    }
  }

  void end(const XML_Char* rawName) {
    if (halted || frames.empty()) return;
    const Frame frame = frames.back();
    frames.pop_back();
    undeclare(frame);
    switch (frame.kind) {
      case Kind::skipped: --skipped; break;
      case Kind::alternateContent: --alternatives; break;
      case Kind::element: handler->endElement(XmlName{frame.space, std::string_view(rawName + frame.localAt)}); break;
      case Kind::transparent: break;
    }
  }

  // Keeps what a callback threw for the feed to throw; expat may still call back before it stops.
  void halt(std::exception_ptr e) {
    halted = true;
    fail(std::move(e));
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& s = of<Session>(data);
    if (s.halted) return;
    try {
      s.start(name, attributes);
    } catch (...) {
      s.halt(std::current_exception());
    }
  }
  static void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto& s = of<Session>(data);
    try {
      s.end(name);
    } catch (...) {
      s.halt(std::current_exception());
    }
  }
  static void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto& s = of<Session>(data);
    if (s.halted || s.skipped > 0) return;
    try {
      s.handler->characters(std::string_view(text, static_cast<std::size_t>(length)));
    } catch (...) {
      s.halt(std::current_exception());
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
