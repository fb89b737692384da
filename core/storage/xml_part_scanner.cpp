#include "core/storage/xml_part_scanner.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "core/storage/read_limits.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

const char* XmlPartScanner::attribute(const char** attributes, std::string_view local) {
  for (const char** a = attributes; a != nullptr && *a != nullptr; a += 2) {
    if (std::string_view(a[0]) == local) return a[1];
  }
  return nullptr;
}

const char* XmlPartScanner::attribute(const char** attributes, std::string_view ns, std::string_view local) {
  for (const char** a = attributes; a != nullptr && *a != nullptr; a += 2) {
    const std::string_view name(a[0]);
    if (name.size() == ns.size() + 1 + local.size() && name.substr(0, ns.size()) == ns &&
        name[ns.size()] == kSeparator && name.substr(ns.size() + 1) == local) {
      return a[1];
    }
  }
  return nullptr;
}

struct XmlPartScanner::Session {
  XML_Parser parser = nullptr;
  XmlPartHandler* handler = nullptr;
  XmlPartScanner scanner{*this};
  std::string_view partName;
  std::exception_ptr thrown;
  bool doctype = false;
  bool stopped = false;
  int depth = 0;
  uint64_t fed = 0;
  uint64_t markupBound = ReadLimits::tagBytes() + kBufferSize;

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

  Session(XmlPartHandler& h, std::string* edited) : handler(&h), out(edited) {
    parser = XML_ParserCreateNS(nullptr, kSeparator);
    if (parser == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Session::onStart, &Session::onEnd);
    XML_SetCharacterDataHandler(parser, &Session::onText);
    XML_SetStartDoctypeDeclHandler(parser, &Session::onDoctype);
  }
  ~Session() { XML_ParserFree(parser); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void fail(std::exception_ptr e) {
    if (!thrown) thrown = std::move(e);
    XML_StopParser(parser, XML_FALSE);
  }

  void append(uint64_t from, uint64_t to) {
    if (to > from) out->append(window, static_cast<std::size_t>(from - windowStart), static_cast<std::size_t>(to - from));
  }

  // Places the current event and writes out (or leaves out, within a cut) what came before it.
  void enterEvent() {
    begin = static_cast<uint64_t>(XML_GetCurrentByteIndex(parser));
    end = begin + static_cast<uint64_t>(std::max(0, XML_GetCurrentByteCount(parser)));
    if (out == nullptr) return;
    if (!cutting) append(written, begin);
    written = begin;
  }

  static XmlPartHandler::Name split(const XML_Char* name) {
    const std::string_view full(name);
    const auto separator = full.find(kSeparator);
    if (separator == std::string_view::npos) return {{}, full};
    return {full.substr(0, separator), full.substr(separator + 1)};
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* s = static_cast<Session*>(data);
    try {
      if (++s->depth > ReadLimits::kNestingDepth) throw XlsxLimitError::nesting({}, ReadLimits::kNestingDepth);
      s->enterEvent();
      s->handler->start(s->scanner, split(name), attributes);
    } catch (...) {
      s->fail(std::current_exception());
    }
  }
  static void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto* s = static_cast<Session*>(data);
    try {
      --s->depth;
      s->enterEvent();
      s->handler->end(s->scanner, split(name));
    } catch (...) {
      s->fail(std::current_exception());
    }
  }
  static void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto* s = static_cast<Session*>(data);
    try {
      s->enterEvent();
      s->handler->text(s->scanner, std::string_view(text, static_cast<std::size_t>(length)));
    } catch (...) {
      s->fail(std::current_exception());
    }
  }
  static void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* s = static_cast<Session*>(data);
    s->doctype = true;
    XML_StopParser(s->parser, XML_FALSE);
  }

  // Throws what stopped the parse, if anything but the handler's stop() did; refuses a piece of
  // markup beyond the bound (expat holds a piece it has not finished, so what it holds is what
  // was fed since the piece began). True when the handler stopped the scan.
  bool check(XML_Status status) {
    if (thrown) {
      try {
        std::rethrow_exception(thrown);
      } catch (const XlsxLimitError& e) {
        if (e.part().empty()) throw e.inPart(std::string(partName));
        throw;
      }
    }
    if (doctype) {
      throw XlsxError("La parte " + std::string(partName) +
                      " del libro contiene una declaración DOCTYPE, que no se admite.");
    }
    if (stopped) return true;
    if (status == XML_STATUS_ERROR) {
      throw XlsxError("La parte " + std::string(partName) + " del libro no es XML válido: " +
                      XML_ErrorString(XML_GetErrorCode(parser)) + " (línea " +
                      std::to_string(XML_GetCurrentLineNumber(parser)) + ").");
    }
    const XML_Index parsed = XML_GetCurrentByteIndex(parser);
    if (parsed >= 0 && fed > static_cast<uint64_t>(parsed) && fed - static_cast<uint64_t>(parsed) > markupBound) {
      throw XlsxLimitError::markup(std::string(partName), ReadLimits::tagBytes());
    }
    // What is written out or left out is no longer needed.
    if (out != nullptr && written > windowStart) {
      window.erase(0, static_cast<std::size_t>(written - windowStart));
      windowStart = written;
    }
    return false;
  }

  void finish() {
    if (out != nullptr && !cutting) append(written, fed);
  }
};

std::string_view XmlPartScanner::current() const {
  const Session& s = session_;
  if (s.out == nullptr) return {};
  return std::string_view(s.window).substr(static_cast<std::size_t>(s.begin - s.windowStart),
                                           static_cast<std::size_t>(s.end - s.begin));
}

void XmlPartScanner::replaceCurrent(std::string_view text) {
  Session& s = session_;
  if (s.out == nullptr || s.cutting) return;
  s.out->append(text);
  s.written = s.end;
}

void XmlPartScanner::beginCut() {
  Session& s = session_;
  if (s.out == nullptr) return;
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
  if (s.out != nullptr) return;
  s.stopped = true;
  XML_StopParser(s.parser, XML_FALSE);
}

void XmlPartScanner::scan(const ZipArchive& archive, const ZipEntry& entry, XmlPartHandler& handler,
                          std::string* edited) {
  const uint64_t partBound = ReadLimits::partBytes();
  if (entry.size > partBound) throw XlsxLimitError::partSize(entry.path, partBound);
  Session session(handler, edited);
  session.partName = entry.path;
  ZipEntryReader reader(archive, entry);
  for (;;) {
    void* buffer = XML_GetBuffer(session.parser, static_cast<int>(kBufferSize));
    if (buffer == nullptr) throw std::bad_alloc();
    const std::size_t n = reader.read(static_cast<char*>(buffer), kBufferSize);
    session.fed += n;
    if (session.fed > partBound) throw XlsxLimitError::partSize(entry.path, partBound);
    if (edited != nullptr) session.window.append(static_cast<const char*>(buffer), n);
    const XML_Status status = XML_ParseBuffer(session.parser, static_cast<int>(n), n == 0 ? XML_TRUE : XML_FALSE);
    if (session.check(status)) return;
    if (n == 0) break;
  }
  session.finish();
}

void XmlPartScanner::scan(std::string_view document, std::string_view partName, XmlPartHandler& handler,
                          std::string* edited) {
  Session session(handler, edited);
  session.partName = partName;
  std::size_t offset = 0;
  do {
    const std::size_t n = std::min(document.size() - offset, kBufferSize);
    const bool last = offset + n == document.size();
    if (edited != nullptr) session.window.append(document.data() + offset, n);
    const XML_Status status =
        XML_Parse(session.parser, document.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    session.fed += n;
    if (session.check(status)) return;
    offset += n;
  } while (offset < document.size());
  session.finish();
}

}  // namespace sarvel::storage
