#include "core/application/deprecate_variable_use_case.h"

namespace sarvel::application {

std::string DeprecateVariableUseCase::deprecatedStamp(kernel::Clock::WallTime timestamp) {
  return kernel::formatUTCTime(timestamp, "%Y-%m-%dT%H-%M-%SZ");
}

DeprecateVariableUseCase::Result DeprecateVariableUseCase::execute(const domain::Study& study,
                                                                   const kernel::Text& variableName,
                                                                   kernel::Clock::WallTime timestamp) const {
  // Each refused second is held by an earlier deprecation's values, and a study holds finitely
  // many keys, so the search ends.
  for (kernel::Clock::WallTime moment = timestamp;; moment += std::chrono::seconds(1)) {
    std::string stamp = deprecatedStamp(moment);
    try {
      domain::Study changed = study.deprecatingVariable(variableName, "_deprecated_" + stamp + "__");
      return Result{std::move(changed), std::move(stamp)};
    } catch (const domain::MutationError& error) {
      if (error.kind() != domain::MutationError::Kind::deprecatedKeyInUse) throw;
    }
  }
}

}  // namespace sarvel::application
