#pragma once
// How the window's width is shared between the sidebar, the editor and the terminal column:
// each side panel wants a share of the total, kept within its limits, and when the two side
// panels and the editor's 480 points do not fit, each shown side panel gives up part of the
// shortfall in proportion to its room above its minimum. Pure arithmetic; nothing is rounded.
namespace sarvel::app {

struct IDEPanelWidths {
  static constexpr double kLeftMinimum = 190;
  static constexpr double kLeftMaximum = 460;
  static constexpr double kRightMinimum = 240;
  static constexpr double kRightMaximum = 620;
  static constexpr double kCentreMinimum = 480;
  static constexpr double kDefaultLeftRatio = 0.22;
  static constexpr double kDefaultRightRatio = 0.27;

  double totalWidth = 0;
  bool showsLeftPanel = true;
  bool showsRightPanel = false;
  double leftRatio = kDefaultLeftRatio;
  double rightRatio = kDefaultRightRatio;

  // 0 for a hidden panel.
  double leftWidth() const;
  double rightWidth() const;
  // What is left for the editor: total minus both side widths, never negative.
  double centreWidth() const;

  // A ratio read from storage: anything but a finite number strictly between 0 and 1 (a
  // damaged or hand-edited setting) is read as `fallback`, so no width ever becomes NaN.
  static double usableRatio(double stored, double fallback);

  friend bool operator==(const IDEPanelWidths&, const IDEPanelWidths&) = default;

 private:
  struct Resolved {
    double left;
    double right;
  };
  Resolved resolve() const;
};

}  // namespace sarvel::app
