#pragma once
// The decisions of a document window, without a window: the study's fallback name, the title,
// whether the medical notice must be shown, and which load's result may still be shown.
#include <QSize>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sarvel::app {

class DocumentWindowRules {
 public:
  // The medical-notice version a user must have accepted.
  static constexpr int kRequiredDisclaimerVersion = 2;

  // The notice stands over the window while the accepted version is below the required one.
  static bool disclaimerNeeded(int acceptedVersion) { return acceptedVersion < kRequiredDisclaimerVersion; }
  // The file's name with only its last extension removed; "Workbook" without a file.
  static std::string fallbackStudyName(const std::optional<std::filesystem::path>& file);
  // The file's name as the screen shows it, with Qt's modified-marker placeholder: the window
  // list shows the name, and the marker while the document has unsaved changes.
  static QString windowTitle(const std::optional<std::filesystem::path>& file);

  // The smallest size a document window's screens are laid out for.
  static constexpr QSize kMinimumSize{1024, 640};
  // The size a window opens at on a screen whose free area is `available`: 1280 × 800, or less
  // where that and the frame a window manager puts around it would not fit, so that its status
  // line is never below the screen's edge; never below kMinimumSize.
  static QSize openingSize(const QSize& available);
};

// Numbers the loads of one window: only the newest load's result is shown, whatever order the
// loads finish in.
class LoadGeneration {
 public:
  uint64_t begin() { return ++current_; }
  bool isCurrent(uint64_t load) const { return load == current_; }

 private:
  uint64_t current_ = 0;
};

}  // namespace sarvel::app
