#pragma once
#include "core/domain/study.h"

namespace sarvel::application {

// Removes a catalog under the study's mutation rules; MutationError passes through unchanged.
struct RemoveCatalogUseCase {
  domain::Study execute(const domain::Study& study, const kernel::Text& catalogName, bool force) const {
    return study.removingCatalog(catalogName, force);
  }
};

}  // namespace sarvel::application
