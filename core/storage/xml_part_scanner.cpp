/*
 * Implements the streaming scanner on expat, with namespace separator kSeparator, so each element
 * name arrives as "uri" kSeparator "local". A Session owns the parser, and the XmlPartScanner it
 * hands to the handler. Each callback first records the event's byte range. While editing, it
 * copies every byte since the last write point to the output, or drops those bytes during a cut.
 * The handler's replaceCurrent, beginCut and endCut move that write point past the current event.
 * When the feed completes, finish copies whatever follows the last event.
 */
#include "core/storage/xml_part_scanner.h"

#include <algorithm>
#include <exception>

#include "core/storage/expat_part.h"
#include "core/storage/read_limits.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

const char* XmlPartScanner::attribute(const char** attributes, std::string_view local) {
  // Only an exact match counts. A namespaced attribute's name holds kSeparator, so it never equals
  // a plain local name.
  for (const char** a = attributes; a != nullptr && *a != nullptr; a += 2) {
    if (std::string_view(a[0]) == local) return a[1];
  }
  return nullptr;
}

const char* XmlPartScanner::attribute(const char** attributes, std::string_view ns, std::string_view local) {
  for (const char** a = attributes; a != nullptr && *a != nullptr; a += 2) {
    const std::string_view name(a[0]);
    // The exact size test rules out longer names sharing the prefix. For example, ns "a" and local
    // "b" need the three bytes 'a', kSeparator, 'b'.
    if (name.size() == ns.size() + 1 + local.size() && name.substr(0, ns.size()) == ns &&
        name[ns.size()] == kSeparator && name.substr(ns.size() + 1) == local) {
      return a[1];
    }
  }
  return nullptr;
}

struct XmlPartScanner::Session : ExpatPart {
  XmlPartHandler* handler = nullptr;
  // The handler's edits reach this Session through the scanner's reference to it.
  XmlPartScanner scanner{*this};
  int depth = 0;

  // Editing: the output, and the part's bytes from `windowStart` on, which begin no later than
  // `written`, the first byte neither written out nor left out yet.
  std::string* out = nullptr;
  std::string window;
  uint64_t windowStart = 0;
  uint64_t written = 0;
  bool cutting = false;
  // The current event's bytes.
  uint64_t begin = 0;
  uint64_t end = 0;

  Session(XmlPartHandler& h, std::string_view part, std::string* edited)
      : ExpatPart(part, kSeparator), handler(&h), out(edited) {
    XML_SetElementHandler(parser, &Session::onStart, &Session::onEnd);
    XML_SetCharacterDataHandler(parser, &Session::onText);
  }

  // What is written out or left out is no longer needed.
  void took(const char* bytes, std::size_t size) override {
    if (out == nullptr) return;
    // Bytes before `written` are dropped before new input is added. The current event starts at
    // `written` after enterEvent, so its bytes stay available to current().
    if (written > windowStart) {
      window.erase(0, static_cast<std::size_t>(written - windowStart));
      windowStart = written;
    }
    window.append(bytes, size);
  }

  void append(uint64_t from, uint64_t to) {
    // Offsets are relative to windowStart. Callers pass from >= written >= windowStart, so the
    // offset cannot go negative.
    if (to > from) out->append(window, static_cast<std::size_t>(from - windowStart), static_cast<std::size_t>(to - from));
  }

  // Places the current event and writes out (or leaves out, within a cut) what came before it.
  void enterEvent() {
    begin = static_cast<uint64_t>(XML_GetCurrentByteIndex(parser));
    // The count is clamped at zero, so `end` never falls below `begin`. A zero count gives an
    // empty range.
    end = begin + static_cast<uint64_t>(std::max(0, XML_GetCurrentByteCount(parser)));
    if (out == nullptr) return;
    // Inside a cut the skipped bytes are not copied, but `written` still moves, so they are left
    // out.
    if (!cutting) append(written, begin);
    written = begin;
  }

  static XmlPartHandler::Name split(const XML_Char* name) {
    const std::string_view full(name);
    const auto separator = full.find(kSeparator);
    // With no separator the element has no namespace, and ns stays empty.
    if (separator == std::string_view::npos) return {{}, full};
    return {full.substr(0, separator), full.substr(separator + 1)};
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& s = of<Session>(data);
    try {
      if (++s.depth > ReadLimits::kNestingDepth) throw XlsxLimitError::nesting({}, ReadLimits::kNestingDepth);
      s.enterEvent();
      s.handler->start(s.scanner, split(name), attributes);
    } catch (...) {
      // The exception is kept through fail rather than thrown out of expat's C callback.
      s.fail(std::current_exception());
    }
  }
  static void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto& s = of<Session>(data);
    try {
      --s.depth;
      s.enterEvent();
      s.handler->end(s.scanner, split(name));
    } catch (...) {
      s.fail(std::current_exception());
    }
  }
  static void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto& s = of<Session>(data);
    try {
      s.enterEvent();
      s.handler->text(s.scanner, std::string_view(text, static_cast<std::size_t>(length)));
    } catch (...) {
      s.fail(std::current_exception());
    }
  }

  void finish() {
    // An unclosed cut drops the rest of the part.
    if (out != nullptr && !cutting) append(written, fed());
  }
};

std::string_view XmlPartScanner::current() const {
  const Session& s = session_;
  // When not editing, took keeps no window, so no bytes can be returned.
  if (s.out == nullptr) return {};
  return std::string_view(s.window).substr(static_cast<std::size_t>(s.begin - s.windowStart),
                                           static_cast<std::size_t>(s.end - s.begin));
}

void XmlPartScanner::replaceCurrent(std::string_view text) {
  Session& s = session_;
  if (s.out == nullptr || s.cutting) return;
  s.out->append(text);
  // Setting written to the event's end makes the next enterEvent skip the original bytes.
  s.written = s.end;
}

void XmlPartScanner::beginCut() {
  Session& s = session_;
  if (s.out == nullptr) return;
  // enterEvent already set written to this event's start, so the cut includes the current event.
  s.cutting = true;
}

void XmlPartScanner::endCut(std::string_view text) {
  Session& s = session_;
  if (s.out == nullptr || !s.cutting) return;
  s.cutting = false;
  s.out->append(text);
  s.written = s.end;
}

void XmlPartScanner::stop() {
  Session& s = session_;
  // When editing, stop is ignored, because stopping early would leave the output incomplete.
  if (s.out != nullptr) return;
  s.ExpatPart::stop();
}

void XmlPartScanner::scan(const ZipArchive& archive, const ZipEntry& entry, XmlPartHandler& handler,
                          std::string* edited) {
  Session session(handler, entry.path, edited);
  if (session.feed(archive, entry)) session.finish();
}

void XmlPartScanner::scan(std::string_view document, std::string_view partName, XmlPartHandler& handler,
                          std::string* edited) {
  Session session(handler, partName, edited);
  if (session.feed(document)) session.finish();
}

}  // namespace sarvel::storage
