#pragma once
#include <filesystem>

#include "core/terminal/sarvel_agent_guidance_context.h"

namespace sarvel::terminal {

// What the terminal workspace needs of a guidance installer; tests put their own in its place.
class SarvelAgentGuidanceInstalling {
 public:
  virtual ~SarvelAgentGuidanceInstalling() = default;
  virtual void installGuidance(const std::filesystem::path& folder, const SarvelAgentGuidanceContext& context) const = 0;
};

}  // namespace sarvel::terminal
