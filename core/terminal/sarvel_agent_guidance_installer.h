#pragma once
// Writes the managed agent guidance into a folder and tells whether it is present and current:
// a managed block in AGENTS.md and in CLAUDE.md, and below `.sarvel` the skill file, the
// environment file, the shim that starts the `sarvel` tool and the guidance version file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/terminal/sarvel_agent_guidance_context.h"
#include "core/terminal/sarvel_agent_guidance_installing.h"
#include "core/terminal/sarvel_agent_guidance_status.h"
#include "core/workspace/sarvel_git_workspace.h"

namespace sarvel::terminal {

// An install that was refused: a value of the environment file that could add a line, or an
// entry of the folder that Sarvel will not write through (a link) or cannot use (a file where
// a folder belongs, or the reverse). what() is the message for the user, in Spanish and on one
// line, naming the entry relative to the folder. File-system failures are thrown as
// kernel::FileError, worded the same way.
class SarvelAgentGuidanceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SarvelAgentGuidanceInstaller : public SarvelAgentGuidanceInstalling {
 public:
  static constexpr int currentGuidanceVersion = 5;
  // The most an instruction file or any other guidance file may hold for Sarvel to read it:
  // guidance is a few pages, and a larger file (a planted one, a log written to the wrong name)
  // is refused from its size, never read whole into memory. A checkpoint records none larger.
  static constexpr uint64_t kMaxGuidanceFileBytes = workspace::SarvelGitWorkspace::kMaxGuidanceFileBytes;

  // `lockTimeout`: how long an install waits for the workbook lock before it gives up.
  explicit SarvelAgentGuidanceInstaller(std::chrono::milliseconds lockTimeout = std::chrono::seconds(30))
      : lockTimeout_(lockTimeout) {}

  // Installs the guidance into `folder`. A folder that does not exist (or is not a folder)
  // is left alone without error. Throws before writing anything when a value of the
  // environment file holds a line break or another control character; throws the first
  // refusal or file-system failure otherwise (what earlier steps wrote stays).
  //
  // The shim and the environment file are written first, each renamed over whatever stands
  // at its name; a link in the place of `.sarvel/tools` is removed as a link and a folder of
  // Sarvel's own made there. A `.sarvel` that is a link or not a folder, or a `.sarvel/tools`
  // that is not a folder, is refused before anything is written, so no instruction file
  // telling agents to run the shim is written either. Whenever the shim cannot be made ours
  // (so refused, or a folder Sarvel cannot write), Sarvel's block is taken out of the
  // instruction files and the skill removed before the failure is thrown: no guidance of
  // Sarvel's names a shim that is not Sarvel's. An instruction file, the skill or one of the
  // skill's folders that is a link is refused and left as it is, and so is an instruction file
  // of more than kMaxGuidanceFileBytes.
  //
  // Holds the workbook lock of the context's workbook for the whole install when that
  // workbook lies in `folder`; a caller that already holds it uses installGuidanceLocked.
  void installGuidance(const std::filesystem::path& folder, const SarvelAgentGuidanceContext& context) const override;
  // The same install, for a caller that holds the workbook lock itself.
  void installGuidanceLocked(const std::filesystem::path& folder, const SarvelAgentGuidanceContext& context) const;

  // Only the shim and the environment file, made ours as the install makes them; for a caller
  // that found the rest of the guidance current. The caller holds the workbook lock.
  void installAgentTools(const std::filesystem::path& folder, const SarvelAgentGuidanceContext& context) const;

  // Never fails: what cannot be read is reported as missing or stale, and so is a shim that is
  // reached through a link or lies in a folder Sarvel cannot write.
  SarvelAgentGuidanceStatus guidanceStatus(const std::filesystem::path& folder) const;

  // The text with every managed block taken out and `block` appended after the user's text
  // and one empty line. Blocks are found by their exact marker lines; the user's lines keep
  // their bytes, line ends included.
  static std::string upsertingManagedGuidanceBlock(std::string_view block, std::string_view text);

  // The environment file's content; throws SarvelAgentGuidanceError for a value that holds a
  // line break or another control character, or is not UTF-8.
  static std::string agentEnvironmentTemplate(const SarvelAgentGuidanceContext& context);

 private:
  std::chrono::milliseconds lockTimeout_;
};

}  // namespace sarvel::terminal
