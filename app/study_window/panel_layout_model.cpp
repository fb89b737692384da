/*
 * Holds side-panel visibility and drag state, and turns handle drags into widths. The
 * settings-backed store reads and writes the two ratios under fixed keys, and the model replaces
 * absent or unusable values with the defaults. Each drag event goes through resizePanel with the
 * widths from dragStartWidths, and the resulting liveWidths_ replaces the stored ratios in
 * layoutWidths. finishResize then writes those widths back as ratios and clears the drag state.
 */
#include "app/study_window/panel_layout_model.h"

#include <algorithm>
#include <cmath>

#include "app/platform/app_settings.h"

namespace sarvel::app {

namespace {
const char* keyOf(PanelRatioStore::Side side) {
  return side == PanelRatioStore::Side::left ? AppSettings::kLeftPanelRatio : AppSettings::kRightPanelRatio;
}
}  // namespace

std::optional<double> SettingsPanelRatioStore::read(Side side) const {
  const auto stored = AppSettings::instance().value(QString::fromLatin1(keyOf(side)));
  // No key stored: the caller falls back to the default.
  if (!stored) return std::nullopt;
  bool ok = false;
  const double ratio = stored->toDouble(&ok);
  // A stored value that does not convert to a number counts as absent rather than 0.
  if (!ok) return std::nullopt;
  return ratio;
}

void SettingsPanelRatioStore::write(Side side, double ratio) {
  AppSettings::instance().setValue(QString::fromLatin1(keyOf(side)), ratio);
}

PanelLayoutModel::PanelLayoutModel(PanelRatioStore& store, ScaleFactor scaleFactor)
    : store_(store), scaleFactor_(std::move(scaleFactor)) {}

double PanelLayoutModel::leftPanelRatio() const {
  // usableRatio runs after value_or, so a stored NaN, 0 or 1.5 also ends up as the default.
  return IDEPanelWidths::usableRatio(store_.read(PanelRatioStore::Side::left).value_or(IDEPanelWidths::kDefaultLeftRatio),
                                     IDEPanelWidths::kDefaultLeftRatio);
}

double PanelLayoutModel::rightPanelRatio() const {
  return IDEPanelWidths::usableRatio(
      store_.read(PanelRatioStore::Side::right).value_or(IDEPanelWidths::kDefaultRightRatio),
      IDEPanelWidths::kDefaultRightRatio);
}

IDEPanelWidths PanelLayoutModel::layoutWidths(double totalWidth) const {
  // During a drag the live widths win and `totalWidth` is ignored, so a window resized mid-drag
  // only takes effect at the next drag event.
  if (liveWidths_) return *liveWidths_;
  return {totalWidth, sidebarVisible_, terminalVisible_, leftPanelRatio(), rightPanelRatio()};
}

IDEPanelWidths PanelLayoutModel::dragStartWidths(double totalWidth) const {
  // The first event of a drag finds no start widths and uses the current layout; later events get
  // that first snapshot back, so every translation is measured against the same start.
  return startWidths_ ? *startWidths_ : layoutWidths(totalWidth);
}

void PanelLayoutModel::resizePanel(Panel panel, double totalWidth, const IDEPanelWidths& currentWidths,
                                   double translation) {
  // Records the start so that later calls to dragStartWidths return it.
  startWidths_ = currentWidths;
  resizing_ = true;
  liveWidths_ = resolvedProportionalResize(panel, totalWidth, currentWidths, translation);
}

double PanelLayoutModel::rounded(double points) const {
  double scale = scaleFactor_ ? scaleFactor_() : 1.0;
  // A zero, negative, NaN or infinite scale counts as 1, so the rounding never divides by zero.
  // Example: at scale 2, 200.3 becomes round(400.6) / 2 = 200.5.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
  return std::round(points * scale) / scale;  // halves away from zero
}

IDEPanelWidths PanelLayoutModel::resolvedProportionalResize(Panel panel, double totalWidth,
                                                            const IDEPanelWidths& startWidths,
                                                            double translation) const {
  // The total is at least 1, so the ratios built at the end can divide by it.
  const double total = std::max(1.0, totalWidth);
  // This is the room the side panels may take while leaving the editor its minimum; a 1200-point
  // window gives 720.
  const double room = total - IDEPanelWidths::kCentreMinimum;
  const double startLeft = startWidths.leftWidth();
  const double startRight = startWidths.rightWidth();
  const double startCentre = std::max(0.0, startWidths.totalWidth - startLeft - startRight);
  double newLeft = 0;
  double newRight = 0;
  if (panel == Panel::left) {
    const double proposed = startLeft + translation;
    // When even the minimum does not fit, the panel is pinned at its minimum and the editor gets
    // less than 480. Example: left 264, translation +300, total 1200: 564 is clamped to min(460,
    // 720) = 460.
    newLeft = room < IDEPanelWidths::kLeftMinimum
                  ? IDEPanelWidths::kLeftMinimum
                  : std::clamp(proposed, IDEPanelWidths::kLeftMinimum, std::min(IDEPanelWidths::kLeftMaximum, room));
    newLeft = rounded(newLeft);
    const double rest = std::max(0.0, total - newLeft);
    // The other panel keeps its starting share of itself plus the editor. Example: right 324,
    // centre 612, so the share is 324/936; times rest 740 this gives 256.15, rounded to 256. The
    // max(1.0, …) avoids dividing by zero when both are 0.
    newRight = rounded(startRight / std::max(1.0, startRight + startCentre) * rest);
  } else {
    // The right handle grows its panel when dragged left, so the translation is subtracted.
    const double proposed = startRight - translation;
    newRight = room < IDEPanelWidths::kRightMinimum
                   ? IDEPanelWidths::kRightMinimum
                   : std::clamp(proposed, IDEPanelWidths::kRightMinimum,
                                std::min(IDEPanelWidths::kRightMaximum, room));
    newRight = rounded(newRight);
    const double rest = std::max(0.0, total - newRight);
    newLeft = rounded(startLeft / std::max(1.0, startLeft + startCentre) * rest);
  }
  // The widths are stored as ratios of the total; IDEPanelWidths derives widths from them again,
  // within its own limits.
  return {total, sidebarVisible_, terminalVisible_, newLeft / total, newRight / total};
}

void PanelLayoutModel::finishResize(double totalWidth) {
  // A drag that never called resizePanel has no live widths, and nothing is written.
  if (liveWidths_) persist(*liveWidths_, totalWidth);
  resizing_ = false;
  startWidths_.reset();
  liveWidths_.reset();
}

void PanelLayoutModel::persist(const IDEPanelWidths& widths, double totalWidth) {
  const double total = std::max(1.0, totalWidth);
  // A hidden panel's ratio is not written, so its stored share survives while it is hidden.
  if (sidebarVisible_) store_.write(PanelRatioStore::Side::left, widths.leftWidth() / total);
  if (terminalVisible_) store_.write(PanelRatioStore::Side::right, widths.rightWidth() / total);
}

}  // namespace sarvel::app
