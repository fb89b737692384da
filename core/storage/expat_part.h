#pragma once

#include <expat.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace sarvel::storage {

class ZipArchive;
struct ZipEntry;

// What every expat reader of a workbook part shares: the parser, the refusal of a DOCTYPE, the
// part's bounds, and its failures said in the part's name. A reader derives its session from
// it, installs its own handlers and casts the user data back with `of`.
class ExpatPart {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  ExpatPart(const ExpatPart&) = delete;
  ExpatPart& operator=(const ExpatPart&) = delete;

  // The session whose parser called a handler.
  template <typename Session>
  static Session& of(void* data) {
    return static_cast<Session&>(*static_cast<ExpatPart*>(data));
  }

  // Keeps what a handler threw for the feed to throw, and stops the parse.
  void fail(std::exception_ptr e);
  // Ends the parse early without a failure.
  void stop();

  // Feeds the part, inflated as it is read and within the part's bound, or a document, in
  // slices. False when a handler stopped the parse; throws what failed it.
  bool feed(const ZipArchive& archive, const ZipEntry& entry);
  bool feed(std::string_view document);

  XML_Parser parser = nullptr;
  std::string_view partName;

 protected:
  // With a separator, expat resolves namespaces and names an element "uri<separator>local";
  // without, names come as written.
  ExpatPart(std::string_view part, char namespaceSeparator);
  virtual ~ExpatPart();

  // Told of every slice before it is parsed.
  virtual void took(const char* bytes, std::size_t size);
  // Bytes fed so far.
  uint64_t fed() const { return fed_; }

  // Bytes of markup a piece of the part may hold beyond the tag bound, as expat buffers it.
  static uint64_t markupBound();

 private:
  static void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int);
  // Throws what stopped the parse, if anything but stop() did, and refuses a piece of markup
  // beyond the bound. True when stop() ended it.
  bool check(XML_Status status);

  std::exception_ptr thrown_;
  bool doctype_ = false;
  bool stopped_ = false;
  uint64_t fed_ = 0;
};

}  // namespace sarvel::storage
