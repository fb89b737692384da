/*
 * Holds the process-wide reading bounds and builds the messages of XlsxLimitError. The two bounds
 * are atomics that readers load on each check; Scope swaps them for its own lifetime and puts the
 * earlier values back when it ends. Each factory names the place generically from the part name.
 * forSheet, forSharedStrings and inPart build a new error with the same kind, cell and limit, so
 * the whole message is composed again for the new place rather than edited.
 */
#include "core/storage/read_limits.h"

#include "core/kernel/files.h"

namespace sarvel::storage {

// The bounds start at the header's constants and change only through Scope.
std::atomic<uint64_t> ReadLimits::stringBytes_{ReadLimits::kStringBytes};
std::atomic<uint64_t> ReadLimits::partBytes_{ReadLimits::kPartBytes};

// The member initializers read the current bounds before the body stores the new ones, so the
// destructor can put back exactly what was in force. The relaxed order makes each load and store
// atomic but orders them with nothing else.
ReadLimits::Scope::Scope(uint64_t stringBytes, uint64_t partBytes)
    : stringBytes_(ReadLimits::stringBytes()), partBytes_(ReadLimits::partBytes()) {
  ReadLimits::stringBytes_.store(stringBytes, std::memory_order_relaxed);
  ReadLimits::partBytes_.store(partBytes, std::memory_order_relaxed);
}

// Puts back the values captured at construction. Stack scopes end in reverse order of creation, so
// nested scopes unwind to the outermost values.
ReadLimits::Scope::~Scope() {
  ReadLimits::stringBytes_.store(stringBytes_, std::memory_order_relaxed);
  ReadLimits::partBytes_.store(partBytes_, std::memory_order_relaxed);
}

namespace {

constexpr const char* kUntouched = " Sarvel no abre el workbook para no agotar la memoria; el archivo queda como estaba.";

// Only an ASCII lowercase first byte is raised: "la hoja X" becomes "La hoja X", which starts
// three of the four messages.
std::string capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string message(XlsxLimitError::Kind kind, const std::string& where, const std::string& cell, uint64_t limit) {
  const std::string bound = kernel::describeSize(limit);
  switch (kind) {
    case XlsxLimitError::Kind::cellText:
      return "La celda " + cell + " de " + where + " tiene más de " + bound +
             " de texto, más de lo que Sarvel admite en una celda." + kUntouched;
    case XlsxLimitError::Kind::partSize:
      return capitalized(where) + " ocupa más de " + bound + " descomprimida, más de lo que Sarvel admite." +
             kUntouched;
    case XlsxLimitError::Kind::markup:
      return capitalized(where) + " tiene una etiqueta XML de más de " + bound + ", más de lo que Sarvel admite." +
             kUntouched;
    case XlsxLimitError::Kind::nesting:
      // Nesting is a count of levels, not a size, so it is printed as a plain number instead of
      // through describeSize.
      return capitalized(where) + " anida más de " + std::to_string(limit) +
             " elementos XML, más de lo que Sarvel admite." + kUntouched;
  }
  return {};
}

// An empty part name gives the generic phrase instead of "la parte  del libro".
std::string partWhere(const std::string& part) { return part.empty() ? "una parte del libro" : "la parte " + part + " del libro"; }

}  // namespace

XlsxLimitError::XlsxLimitError(Kind kind, std::string part, std::string cell, uint64_t limit, const std::string& where)
    : XlsxError(message(kind, where, cell, limit)),
      kind_(kind),
      part_(std::move(part)),
      cell_(std::move(cell)),
      limit_(limit) {}

XlsxLimitError XlsxLimitError::cellText(const std::string& part, const std::string& cell, uint64_t limit) {
  return XlsxLimitError(Kind::cellText, part, cell, limit, partWhere(part));
}
XlsxLimitError XlsxLimitError::partSize(const std::string& part, uint64_t limit) {
  return XlsxLimitError(Kind::partSize, part, {}, limit, partWhere(part));
}
XlsxLimitError XlsxLimitError::markup(const std::string& part, uint64_t limit) {
  return XlsxLimitError(Kind::markup, part, {}, limit, partWhere(part));
}
XlsxLimitError XlsxLimitError::nesting(const std::string& part, uint64_t limit) {
  return XlsxLimitError(Kind::nesting, part, {}, limit, partWhere(part));
}

XlsxLimitError XlsxLimitError::forSheet(const std::string& sheet) const {
  return XlsxLimitError(kind_, part_, cell_, limit_, "la hoja " + sheet);
}
XlsxLimitError XlsxLimitError::forSharedStrings() const {
  // The part name stays in parentheses, and part_ keeps its value.
  return XlsxLimitError(kind_, part_, cell_, limit_, "la tabla de textos compartidos del libro (" + part_ + ")");
}
// Unlike forSheet, this replaces part_ as well as the place named in the message.
XlsxLimitError XlsxLimitError::inPart(const std::string& part) const {
  return XlsxLimitError(kind_, part, cell_, limit_, partWhere(part));
}

}  // namespace sarvel::storage
