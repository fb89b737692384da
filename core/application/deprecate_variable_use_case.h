#pragma once
#include <string>

#include "core/domain/study.h"
#include "core/kernel/clock.h"

namespace sarvel::application {

// Removes a variable from the dictionary while every subject keeps its values under the key
// "_deprecated_" + stamp + "__" + name, the stamp being a UTC time "yyyy-MM-ddTHH-mm-ssZ".
struct DeprecateVariableUseCase {
  struct Result {
    domain::Study study;
    std::string stamp;
  };

  // The stamp of a moment: UTC, whatever the process's time zone and locale.
  static std::string deprecatedStamp(kernel::Clock::WallTime timestamp);

  // The stamp is taken at `timestamp`, or at the first later second whose key no subject uses
  // yet, so values kept by an earlier deprecation of the same name are never overwritten and
  // the deprecation never fails for that reason. An unknown name throws MutationError.
  Result execute(const domain::Study& study, const kernel::Text& variableName,
                 kernel::Clock::WallTime timestamp) const;
};

}  // namespace sarvel::application
