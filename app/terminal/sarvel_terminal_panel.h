#pragma once
// The right-hand panel of the study window: a bar of terminal tabs with "Nueva terminal" and
// "Ocultar terminal", over the active tab's terminal. Built anew for every revision of the
// study window's terminal state; it never changes the workspace itself but asks the study
// window through its four callbacks.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/terminal/sarvel_terminal_workspace.h"

namespace sarvel::app {

struct TerminalPanelCallbacks {
  std::function<void()> onCreateTab;
  std::function<void(const std::string& id)> onFocusTab;
  std::function<void(const std::string& id)> onCloseTab;
  std::function<void()> onTogglePanel;
};

class SarvelTerminalPanel : public QWidget {
  Q_OBJECT
 public:
  SarvelTerminalPanel(std::shared_ptr<terminal::SarvelTerminalWorkspace> workspace, int revision,
                      std::optional<std::filesystem::path> workbookURL, std::string studyName,
                      std::filesystem::path defaultCWD, TerminalPanelCallbacks callbacks, QWidget* parent = nullptr);

  int revision() const { return revision_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeTabBar();
  QWidget* makeContent();
  QWidget* makePlaceholder();
  // Callbacks run after the current event: the study window may replace this panel in them.
  void later(std::function<void()> action);

  std::shared_ptr<terminal::SarvelTerminalWorkspace> workspace_;
  int revision_;
  std::optional<std::filesystem::path> workbookURL_;
  std::string studyName_;
  std::filesystem::path defaultCWD_;
  TerminalPanelCallbacks callbacks_;
  bool askedForTab_ = false;
};

}  // namespace sarvel::app
