/*
 * Tests where a study window's terminal tabs start and how each tab action counts in the hookup's
 * revision. A recording installer keeps every folder the hookup asks it to install guidance into.
 * The first test drives show, create, focus and close in that order; the second checks the start
 * folder for a document with no file.
 */
#include "app/study_window/terminal_hookup.h"

#include <gtest/gtest.h>

#include <QDir>

namespace sarvel::app {
namespace {

class RecordingInstaller final : public terminal::SarvelAgentGuidanceInstalling {
 public:
  // Mutable so the const override can append each folder it is handed.
  mutable std::vector<std::filesystem::path> folders;
  void installGuidance(const std::filesystem::path& folder, const terminal::SarvelAgentGuidanceContext&) const override {
    folders.push_back(folder);
  }
};

TEST(TerminalHookupTest, TabsStartInTheWorkbooksFolderAndEveryActionRaisesTheRevision) {
  auto installer = std::make_shared<RecordingInstaller>();
  TerminalHookup hookup(std::filesystem::path("/estudios/ensayo/e.xlsx"), installer);
  EXPECT_EQ(hookup.terminalCWD(), "/estudios/ensayo");

  hookup.columnShown("Ensayo");
  ASSERT_EQ(hookup.workspace().terminalTabs().size(), 1u);
  EXPECT_EQ(hookup.workspace().terminalTabs()[0].title, "Terminal");
  EXPECT_EQ(hookup.workspace().terminalTabs()[0].cwdURL, "/estudios/ensayo");
  hookup.columnShown("Ensayo");  // shown again: the same active tab
  EXPECT_EQ(hookup.workspace().terminalTabs().size(), 1u);
  hookup.createTab("Ensayo");
  EXPECT_EQ(hookup.workspace().terminalTabs().size(), 2u);
  const std::string first = hookup.workspace().terminalTabs()[0].id;
  hookup.focusTab(first, "Ensayo");
  EXPECT_EQ(hookup.workspace().activeTerminalTabID(), first);
  // Four actions so far (two shows, a create, a focus), each adding one, give 4.
  EXPECT_EQ(hookup.revision(), 4);
  EXPECT_FALSE(installer->folders.empty());

  std::vector<std::string> terminated;
  auto terminate = [&](const std::string& id) { terminated.push_back(id); };
  // Closing one of two tabs keeps the column, so false; each close calls `terminate` once, hence
  // the two ids checked below.
  EXPECT_FALSE(hookup.closeTab(first, terminate));
  EXPECT_TRUE(hookup.closeTab(hookup.workspace().terminalTabs()[0].id, terminate)) << "the last tab hides the column";
  EXPECT_EQ(terminated.size(), 2u);
  // The two closes add one each: 4 + 2 = 6.
  EXPECT_EQ(hookup.revision(), 6);
}

TEST(TerminalHookupTest, DocumentWithoutAFileStartsInTheHomeFolder) {
  TerminalHookup hookup(std::nullopt, std::make_shared<RecordingInstaller>());
  EXPECT_EQ(hookup.terminalCWD(), std::filesystem::path(QDir::homePath().toStdString()));
}

}  // namespace
}  // namespace sarvel::app
