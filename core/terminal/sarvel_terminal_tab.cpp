#include "core/terminal/sarvel_terminal_tab.h"

#include <utility>

#include "core/terminal/sarvel_agent_guidance_context.h"

namespace sarvel::terminal {

SarvelTerminalTab::SarvelTerminalTab(std::string tabID, std::string tabTitle, const std::filesystem::path& cwd)
    : id(std::move(tabID)), title(std::move(tabTitle)), cwdURL(standardizedPath(cwd)) {}

}  // namespace sarvel::terminal
