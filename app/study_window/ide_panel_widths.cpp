/*
 * Resolves the side panels' widths from stored ratios. Each shown panel takes its share of the
 * total, clamped to its bounds; when the centre's minimum then does not fit, the shortfall is
 * taken from the panels in proportion to how far each sits above its minimum.
 */
#include "app/study_window/ide_panel_widths.h"

#include <algorithm>
#include <cmath>

namespace sarvel::app {

double IDEPanelWidths::usableRatio(double stored, double fallback) {
  // NaN, infinities, zero, negatives and ratios of 1 or more fall back to the default.
  if (!std::isfinite(stored) || stored <= 0 || stored >= 1) return fallback;
  return stored;
}

IDEPanelWidths::Resolved IDEPanelWidths::resolve() const {
  // A total that is not a number (a layout pass before the window has a size) shares nothing.
  const double total = std::isfinite(totalWidth) ? totalWidth : 0;
  const double leftShare = usableRatio(leftRatio, kDefaultLeftRatio);
  const double rightShare = usableRatio(rightRatio, kDefaultRightRatio);
  const double left = showsLeftPanel ? std::clamp(total * leftShare, kLeftMinimum, kLeftMaximum) : 0;
  const double right = showsRightPanel ? std::clamp(total * rightShare, kRightMinimum, kRightMaximum) : 0;
  const double shortfall = left + right + kCentreMinimum - total;
  // Written as a negation so a NaN shortfall also returns the clamped widths unchanged.
  if (!(shortfall > 0)) return {left, right};
  const double leftRoom = showsLeftPanel ? left - kLeftMinimum : 0;
  const double rightRoom = showsRightPanel ? right - kRightMinimum : 0;
  const double room = leftRoom + rightRoom;
  // With both panels at their minimums nothing can give, and the centre is left below its minimum.
  if (!(room > 0)) return {left, right};
  // For a shortfall of 30 with left 40 and right 20 above their minimums, the left panel gives 20
  // and the right 10.
  return {showsLeftPanel ? std::clamp(left - shortfall * leftRoom / room, kLeftMinimum, kLeftMaximum) : 0,
          showsRightPanel ? std::clamp(right - shortfall * rightRoom / room, kRightMinimum, kRightMaximum) : 0};
}

double IDEPanelWidths::leftWidth() const { return resolve().left; }

double IDEPanelWidths::rightWidth() const { return resolve().right; }

double IDEPanelWidths::centreWidth() const {
  const Resolved r = resolve();
  const double centre = totalWidth - r.left - r.right;
  return centre > 0 ? centre : 0;  // also 0 when it is not a number
}

}  // namespace sarvel::app
