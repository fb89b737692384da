#pragma once
// A failure of the XLSX reading layer itself: a part that is missing or is not well-formed
// XML, or XML that declares a document type (refused, so no entity is ever expanded).
#include <stdexcept>
#include <string>

namespace sarvel::storage {

class XlsxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sarvel::storage
