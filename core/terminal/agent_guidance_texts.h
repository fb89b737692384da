#pragma once
// The fixed texts of the managed agent guidance: the block written into AGENTS.md and
// CLAUDE.md, the skill file and the shell shim that starts the `sarvel` tool. The
// installer writes them byte for byte and the status compares against them.
#include <string>
#include <string_view>

namespace sarvel::terminal {

inline constexpr std::string_view kGuidanceBeginMarker = "<!-- BEGIN SARVEL AGENT GUIDANCE -->";
inline constexpr std::string_view kGuidanceEndMarker = "<!-- END SARVEL AGENT GUIDANCE -->";

// The managed block for a guidance version; ends with the end marker and one line feed.
std::string managedGuidanceBlock(int version);
// The skill file, ending with a line feed.
std::string_view guidanceSkillText();
// The shim: a POSIX shell script without a line feed after its last line.
std::string_view guidanceShimText();

}  // namespace sarvel::terminal
