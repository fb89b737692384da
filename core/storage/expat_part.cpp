#include "core/storage/expat_part.h"

#include <algorithm>
#include <new>

#include "core/storage/read_limits.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

ExpatPart::ExpatPart(std::string_view part, char namespaceSeparator) : partName(part) {
  parser = namespaceSeparator != '\0' ? XML_ParserCreateNS(nullptr, namespaceSeparator) : XML_ParserCreate(nullptr);
  if (parser == nullptr) throw std::bad_alloc();
  XML_SetUserData(parser, this);
  XML_SetStartDoctypeDeclHandler(parser, &ExpatPart::onDoctype);
}

ExpatPart::~ExpatPart() { XML_ParserFree(parser); }

void ExpatPart::took(const char*, std::size_t) {}

uint64_t ExpatPart::markupBound() { return ReadLimits::tagBytes() + kBufferSize; }

void ExpatPart::fail(std::exception_ptr e) {
  if (!thrown_) thrown_ = std::move(e);
  XML_StopParser(parser, XML_FALSE);
}

void ExpatPart::stop() {
  stopped_ = true;
  XML_StopParser(parser, XML_FALSE);
}

void XMLCALL ExpatPart::onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* part = static_cast<ExpatPart*>(data);
  part->doctype_ = true;
  XML_StopParser(part->parser, XML_FALSE);
}

bool ExpatPart::check(XML_Status status) {
  if (thrown_) {
    try {
      std::rethrow_exception(thrown_);
    } catch (const XlsxLimitError& e) {
      if (e.part().empty()) throw e.inPart(std::string(partName));
      throw;
    }
  }
  if (doctype_) {
    throw XlsxError("La parte " + std::string(partName) +
                    " del libro contiene una declaración DOCTYPE, que no se admite.");
  }
  if (stopped_) return true;
  if (status == XML_STATUS_ERROR) {
    throw XlsxError("La parte " + std::string(partName) + " del libro no es XML válido: " +
                    XML_ErrorString(XML_GetErrorCode(parser)) + " (línea " +
                    std::to_string(XML_GetCurrentLineNumber(parser)) + ").");
  }
  // expat keeps a piece of markup it has not finished (a tag with its attributes, a comment) in
  // its buffer, so what it holds is what has been fed since the start of the piece it is in.
  const XML_Index parsed = XML_GetCurrentByteIndex(parser);
  if (parsed >= 0 && fed_ > static_cast<uint64_t>(parsed) && fed_ - static_cast<uint64_t>(parsed) > markupBound()) {
    throw XlsxLimitError::markup(std::string(partName), ReadLimits::tagBytes());
  }
  return false;
}

bool ExpatPart::feed(const ZipArchive& archive, const ZipEntry& entry) {
  // The declared size refuses a part before a byte of it is inflated; the count below holds
  // whatever the entry really delivers to the same bound.
  const uint64_t partBound = ReadLimits::partBytes();
  if (entry.size > partBound) throw XlsxLimitError::partSize(entry.path, partBound);
  ZipEntryReader reader(archive, entry);
  for (;;) {
    void* buffer = XML_GetBuffer(parser, static_cast<int>(kBufferSize));
    if (buffer == nullptr) throw std::bad_alloc();
    const std::size_t n = reader.read(static_cast<char*>(buffer), kBufferSize);
    fed_ += n;
    if (fed_ > partBound) throw XlsxLimitError::partSize(entry.path, partBound);
    took(static_cast<const char*>(buffer), n);
    if (check(XML_ParseBuffer(parser, static_cast<int>(n), n == 0 ? XML_TRUE : XML_FALSE))) return false;
    if (n == 0) return true;
  }
}

bool ExpatPart::feed(std::string_view document) {
  // Fed in slices so that documents of any size fit expat's int lengths.
  std::size_t offset = 0;
  do {
    const std::size_t n = std::min(document.size() - offset, kBufferSize);
    const bool last = offset + n == document.size();
    took(document.data() + offset, n);
    const XML_Status status =
        XML_Parse(parser, document.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    fed_ += n;
    if (check(status)) return false;
    offset += n;
  } while (offset < document.size());
  return true;
}

}  // namespace sarvel::storage
