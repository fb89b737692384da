#pragma once
#include "core/domain/study.h"

namespace sarvel::application {

// Renames a catalog and carries the variables that used it; MutationError passes through.
struct RenameCatalogUseCase {
  domain::Study execute(const domain::Study& study, const kernel::Text& oldName, const domain::Catalog& catalog) const {
    return study.renamingCatalog(oldName, catalog);
  }
};

}  // namespace sarvel::application
