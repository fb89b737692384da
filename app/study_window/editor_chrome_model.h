#pragma once
// What the editor's chrome bar shows and enables, decided from the document, the autosave
// status and the window's state: the buttons' tooltips, the save button's image and enabling,
// the row's left inset and the search box's width.
#include <optional>
#include <string>

#include "core/application/autosave_coordinator.h"

namespace sarvel::app {

struct EditorChromeModel {
  enum class SaveImage { saved, failed, dirty, clean, pending, saving };

  static constexpr const char* kExportTooltip = "Exportar REDCap";
  static constexpr const char* kShowSidebarTooltip = "Mostrar barra lateral";

  static std::string undoTooltip(const std::optional<std::string>& nextUndoLabel);
  static std::string redoTooltip(const std::optional<std::string>& nextRedoLabel);
  static SaveImage saveImage(const application::AutosaveCoordinator::Status& status, bool isDirty);
  static std::string saveTooltip(const application::AutosaveCoordinator::Status& status, bool hasFile);
  static bool saveEnabled(const application::AutosaveCoordinator::Status& status, bool hasFile);
  // The row of buttons leaves the title-bar buttons' corner free when no sidebar covers it.
  static int leftInset(bool isSidebarVisible) { return isSidebarVisible ? 10 : 82; }
  // The bar's width minus 240, kept within 180 and 310.
  static int searchBoxWidth(int barWidth);
};

}  // namespace sarvel::app
