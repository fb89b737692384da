#pragma once
// A study window as a researcher sees it: every screen real but the terminal (whose
// placeholder column takes the same room), over a scripted workbook, with alerts and file
// panels pre-answered and the side panels switching at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <memory>

#include "app/platform/dialog_service.h"
#include "app/platform/screen_registry.h"
#include "app/study_window/study_view.h"
#include "tests/app/study_window/fake_lifecycle_environment.h"

namespace sarvel::app::testing {

class RealStudyWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    registerScreens();
    ScreenFactories::shared().terminalPanel = {};
    DialogService::setCurrent(&dialogs);
  }
  void TearDown() override {
    view.reset();
    ScreenFactories::shared() = saved;
    DialogService::setCurrent(nullptr);
  }

  // Opens `study` in a window `width` x 800, shown and active.
  void open(domain::Study study, int width = 1280) {
    env = std::make_shared<FakeEnvironment>(study);
    document = std::make_shared<application::StudyDocument>(std::move(study));
    view = std::make_unique<StudyView>(document, std::filesystem::path("/estudios/e.xlsx"), nullptr,
                                       StudyView::Options{env, nullptr, &ratios});
    view->setPanelAnimationDuration(0);
    view->resize(width, 800);
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  }
  // Lets queued layouts and rebuilds run.
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  template <typename T>
  T* find(const char* name) const {
    return view->findChild<T*>(QString::fromLatin1(name));
  }

  ScreenFactories saved = ScreenFactories::shared();
  ScriptedDialogService dialogs;
  std::shared_ptr<FakeEnvironment> env;  // the workbook on "disk"
  std::shared_ptr<application::StudyDocument> document;
  std::unique_ptr<StudyView> view;

 private:
  class NoRatios final : public PanelRatioStore {
   public:
    std::optional<double> read(Side) const override { return std::nullopt; }
    void write(Side, double) override {}
  };
  NoRatios ratios;
};

}  // namespace sarvel::app::testing
