#pragma once
// A study window whose answer to "may I close?" the test gives, later.
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/platform/screen_registry.h"
#include "core/application/study_document.h"

namespace sarvel::app::testing {

class PendingStudyView : public StudyViewHandle {
 public:
  PendingStudyView(std::shared_ptr<application::StudyDocument> document, QWidget* parent)
      : document_(std::move(document)), widget_(new QWidget(parent)) {}
  QWidget* widget() override { return widget_; }
  application::StudyDocument& document() override { return *document_; }
  void prepareToClose(std::function<void(bool)> done) override { pending.push_back(std::move(done)); }

  std::vector<std::function<void(bool)>> pending;

  // Makes every study window opened from now on a pending one; `*latest` is the newest.
  static void installFactory(PendingStudyView** latest) {
    ScreenFactories::shared().studyView = [latest](std::shared_ptr<application::StudyDocument> document,
                                                   std::optional<std::filesystem::path>, QWidget* parent) {
      auto handle = std::make_unique<PendingStudyView>(std::move(document), parent);
      *latest = handle.get();
      return std::unique_ptr<StudyViewHandle>(std::move(handle));
    };
  }

 private:
  std::shared_ptr<application::StudyDocument> document_;
  QWidget* widget_;
};

}  // namespace sarvel::app::testing
