#pragma once
#include "core/domain/study.h"

namespace sarvel::application {

// Adds the catalog or replaces the one of the same name; cannot fail.
struct UpsertCatalogUseCase {
  domain::Study execute(const domain::Study& study, const domain::Catalog& catalog) const {
    return study.upsertingCatalog(catalog);
  }
};

}  // namespace sarvel::application
