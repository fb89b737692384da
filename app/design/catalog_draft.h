#pragma once
// The catalog editor's inputs exactly as typed (a name and the values, one per line) and how
// they become a catalog.
#include <stdexcept>
#include <string>

#include "core/domain/catalog.h"

namespace sarvel::app {

// The one way a catalog draft fails: a name that is empty or only white space.
class CatalogDraftError : public std::runtime_error {
 public:
  CatalogDraftError() : std::runtime_error("El nombre del catálogo es obligatorio.") {}
};

struct CatalogDraft {
  std::string name;
  std::string valuesText;

  // The draft for editing `catalog`: its values joined by single line feeds.
  static CatalogDraft from(const domain::Catalog& catalog);

  // The trimmed name and every non-blank line, trimmed, in order (repeats kept). Any line
  // break ends a line: LF, CR, CR LF, vertical tab, form feed, U+0085, U+2028, U+2029.
  // Throws CatalogDraftError for a blank name.
  domain::Catalog makeCatalog() const;

  friend bool operator==(const CatalogDraft&, const CatalogDraft&) = default;
};

}  // namespace sarvel::app
