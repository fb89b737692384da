#include "core/storage/xml_stream_parser.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "core/storage/read_limits.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

const char* findAttribute(const char** attributes, std::string_view local) {
  for (const char** a = attributes; a != nullptr && *a != nullptr; a += 2) {
    if (localName(a[0]) == local) return a[1];
  }
  return nullptr;
}

const char* findAttributeExact(const char** attributes, std::string_view name) {
  for (const char** a = attributes; a != nullptr && *a != nullptr; a += 2) {
    // Compare without measuring the attribute name first: most names differ at once.
    const char* candidate = a[0];
    std::size_t i = 0;
    while (i < name.size() && candidate[i] == name[i]) ++i;
    if (i == name.size() && candidate[i] == '\0') return a[1];
  }
  return nullptr;
}

namespace {

struct Session {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  std::exception_ptr thrown;
  bool doctype = false;
  int depth = 0;
  std::string_view partName;
  uint64_t fed = 0;
  uint64_t markupBound = ReadLimits::tagBytes() + XmlStreamParser::kBufferSize;

  explicit Session(XmlHandler& h) : handler(&h) {
    parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Session::onStart, &Session::onEnd);
    XML_SetCharacterDataHandler(parser, &Session::onText);
    XML_SetStartDoctypeDeclHandler(parser, &Session::onDoctype);
  }
  ~Session() { XML_ParserFree(parser); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void stop(std::exception_ptr e) {
    if (!thrown) thrown = std::move(e);
    XML_StopParser(parser, XML_FALSE);
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* s = static_cast<Session*>(data);
    try {
      // Every open element costs expat memory until it closes.
      if (++s->depth > ReadLimits::kNestingDepth) throw XlsxLimitError::nesting({}, ReadLimits::kNestingDepth);
      s->handler->startElement(name, attributes);
    } catch (...) {
      s->stop(std::current_exception());
    }
  }
  static void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto* s = static_cast<Session*>(data);
    try {
      --s->depth;
      s->handler->endElement(name);
    } catch (...) {
      s->stop(std::current_exception());
    }
  }
  static void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto* s = static_cast<Session*>(data);
    try {
      s->handler->characters(std::string_view(text, static_cast<std::size_t>(length)));
    } catch (...) {
      s->stop(std::current_exception());
    }
  }
  static void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* s = static_cast<Session*>(data);
    s->doctype = true;
    XML_StopParser(s->parser, XML_FALSE);
  }

  // Throws what stopped the parse, if anything did, and refuses a document whose one piece of
  // markup (a tag with its attributes, a comment) grows beyond the bound: expat keeps a piece
  // it has not finished in its buffer, so what it holds is what has been fed since the start
  // of the piece it is in.
  void check(XML_Status status) {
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
    if (status == XML_STATUS_ERROR) {
      throw XlsxError("La parte " + std::string(partName) + " del libro no es XML válido: " +
                      XML_ErrorString(XML_GetErrorCode(parser)) + " (línea " +
                      std::to_string(XML_GetCurrentLineNumber(parser)) + ").");
    }
    const XML_Index parsed = XML_GetCurrentByteIndex(parser);
    if (parsed >= 0 && fed > static_cast<uint64_t>(parsed) && fed - static_cast<uint64_t>(parsed) > markupBound) {
      throw XlsxLimitError::markup(std::string(partName), ReadLimits::tagBytes());
    }
  }
};

}  // namespace

void XmlStreamParser::parse(const ZipArchive& archive, const ZipEntry& entry, XmlHandler& handler) {
  // The declared size refuses a part before a byte of it is inflated; the count below holds
  // whatever the entry really delivers to the same bound.
  const uint64_t partBound = ReadLimits::partBytes();
  if (entry.size > partBound) throw XlsxLimitError::partSize(entry.path, partBound);
  Session session(handler);
  session.partName = entry.path;
  ZipEntryReader reader(archive, entry);
  for (;;) {
    void* buffer = XML_GetBuffer(session.parser, static_cast<int>(kBufferSize));
    if (buffer == nullptr) throw std::bad_alloc();
    const std::size_t n = reader.read(static_cast<char*>(buffer), kBufferSize);
    session.fed += n;
    if (session.fed > partBound) throw XlsxLimitError::partSize(entry.path, partBound);
    const XML_Status status = XML_ParseBuffer(session.parser, static_cast<int>(n), n == 0 ? XML_TRUE : XML_FALSE);
    session.check(status);
    if (n == 0) break;
  }
}

void XmlStreamParser::parse(std::string_view document, std::string_view partName, XmlHandler& handler) {
  Session session(handler);
  session.partName = partName;
  // Fed in slices so that documents of any size fit expat's int lengths.
  std::size_t offset = 0;
  do {
    const std::size_t n = std::min(document.size() - offset, kBufferSize);
    const bool last = offset + n == document.size();
    const XML_Status status =
        XML_Parse(session.parser, document.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    session.fed += n;
    session.check(status);
    offset += n;
  } while (offset < document.size());
}

}  // namespace sarvel::storage
