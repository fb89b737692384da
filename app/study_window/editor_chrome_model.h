#pragma once
// What the editor's chrome bar shows and enables, decided from the document, the autosave
// status and the window's state: the buttons' tooltips, the save button's image and enabling,
// the chrome bars' button inset and the search box's width.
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
  // Where a chrome bar's row of buttons starts, from the bar's left edge. The window's own
  // buttons live in the system title bar above, so no corner of the bar is kept free for them,
  // with the sidebar shown or hidden.
  static constexpr int kButtonRowInset = 10;
  // The bar's width minus 240, kept within 180 and 310.
  static int searchBoxWidth(int barWidth);
  // Where the search box goes in a bar `barWidth` wide whose buttons end at `buttonsEnd`: centred
  // at its width when that leaves the buttons free (the row's spacing beside them). In a narrow
  // editor (the smallest window with the terminal shown) it moves right, clear of the buttons,
  // and only where it would then pass the bar's right inset does it narrow to fit.
  struct Place {
    int x = 0;
    int width = 0;
    friend bool operator==(const Place&, const Place&) = default;
  };
  static Place searchBoxPlace(int barWidth, int buttonsEnd);
};

}  // namespace sarvel::app
