/*
 * Builds the guidance context, storing its workbook path only in standardized form, so the
 * defaulted equality compares workbook paths after making them absolute and resolving dot
 * segments.
 */
#include "core/terminal/sarvel_agent_guidance_context.h"

#include <utility>

namespace sarvel::terminal {
namespace fs = std::filesystem;

fs::path standardizedPath(const fs::path& path) {
  std::error_code ec;
  fs::path p = path.is_absolute() ? path : fs::absolute(path, ec);
  // When the absolute form cannot be had, the path is kept as given and only normalized below.
  if (ec) p = path;
  p = p.lexically_normal();
  // Normalizing "/a/b/../c/" gives "/a/c/", whose empty filename is dropped to "/a/c"; a bare root
  // "/" is left as it is.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

SarvelAgentGuidanceContext::SarvelAgentGuidanceContext(std::optional<fs::path> workbook, std::string study,
                                                       std::string session, std::string terminal,
                                                       std::optional<std::string> cli,
                                                       std::optional<std::string> cliPackage)
    : workbookURL(workbook ? std::optional<fs::path>(standardizedPath(*workbook)) : std::nullopt),
      studyName(std::move(study)),
      sessionID(std::move(session)),
      terminalID(std::move(terminal)),
      cliPath(std::move(cli)),
      cliPackagePath(std::move(cliPackage)) {}

}  // namespace sarvel::terminal
