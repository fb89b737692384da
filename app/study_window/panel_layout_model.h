#pragma once
// The decisions behind the study window's three columns: which side panels are shown, the
// widths of one layout pass, and the drag of a side panel's inner edge (live widths while the
// drag goes on, stored ratios when it ends). The widget lays out what this says and forwards
// the handles' drag events; nothing here needs a window.
#include <functional>
#include <optional>

#include "app/study_window/ide_panel_widths.h"

namespace sarvel::app {

// Where the two width ratios live between runs (shared by every study window).
class PanelRatioStore {
 public:
  enum class Side { left, right };
  virtual ~PanelRatioStore() = default;
  // The stored ratio, absent when none is stored.
  virtual std::optional<double> read(Side side) const = 0;
  virtual void write(Side side, double ratio) = 0;
};

// The application's stored settings ("sarvel.ide.leftPanelRatio", "sarvel.ide.rightPanelRatio").
class SettingsPanelRatioStore final : public PanelRatioStore {
 public:
  std::optional<double> read(Side side) const override;
  void write(Side side, double ratio) override;
};

class PanelLayoutModel {
 public:
  enum class Panel { left, right };
  // The device pixel ratio that drag widths are rounded to; read again for every rounding.
  using ScaleFactor = std::function<double()>;

  PanelLayoutModel(PanelRatioStore& store, ScaleFactor scaleFactor);

  bool isSidebarVisible() const { return sidebarVisible_; }
  bool isTerminalVisible() const { return terminalVisible_; }
  void setSidebarVisible(bool visible) { sidebarVisible_ = visible; }
  void setTerminalVisible(bool visible) { terminalVisible_ = visible; }

  // The stored ratios as a layout pass reads them: the defaults when nothing usable is stored.
  double leftPanelRatio() const;
  double rightPanelRatio() const;

  // The widths of one layout pass: the live drag widths while a drag goes on, otherwise the
  // window's width, the visibility flags and the stored ratios.
  IDEPanelWidths layoutWidths(double totalWidth) const;

  // One drag event of a handle. `currentWidths` is `resizeStartWidths()` once a drag has
  // begun and the pass's widths for its first event (see `dragStartWidths`).
  void resizePanel(Panel panel, double totalWidth, const IDEPanelWidths& currentWidths, double translation);
  // What a handle passes as `currentWidths`.
  IDEPanelWidths dragStartWidths(double totalWidth) const;
  // The arithmetic of one drag event: the dragged panel follows the pointer within its limits
  // (leaving the editor 480 points), the other side panel keeps the share it held, at the
  // start, of itself plus the editor; both widths rounded to the pixel grid.
  IDEPanelWidths resolvedProportionalResize(Panel panel, double totalWidth, const IDEPanelWidths& startWidths,
                                            double translation) const;
  // End of a drag: the shown panels' resolved widths become the stored ratios.
  void finishResize(double totalWidth);
  void persist(const IDEPanelWidths& widths, double totalWidth);

  bool isResizingPanel() const { return resizing_; }
  const std::optional<IDEPanelWidths>& resizeStartWidths() const { return startWidths_; }
  const std::optional<IDEPanelWidths>& liveResizeWidths() const { return liveWidths_; }

 private:
  double rounded(double points) const;

  PanelRatioStore& store_;
  ScaleFactor scaleFactor_;
  bool sidebarVisible_ = true;
  bool terminalVisible_ = false;
  bool resizing_ = false;
  std::optional<IDEPanelWidths> startWidths_;
  std::optional<IDEPanelWidths> liveWidths_;
};

}  // namespace sarvel::app
