#pragma once
// The medical notice: heading, language picker, the full notice in a scroll area and one
// accept button, all in the chosen compliance language. The view never closes itself and
// stores nothing about acceptance: pressing the button only runs `onAccept`.
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace sarvel::app {

class ComplianceLanguagePicker;

class DisclaimerView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 540;
  static constexpr int kMinimumNoticeHeight = 220;

  explicit DisclaimerView(std::function<void()> onAccept, QWidget* parent = nullptr);

  QPushButton* acceptButton() const { return accept_; }

 private:
  void retranslate();
  void restyle();

  std::function<void()> onAccept_;
  QLabel* symbol_ = nullptr;
  QLabel* heading_ = nullptr;
  ComplianceLanguagePicker* picker_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* notice_ = nullptr;
  QPushButton* accept_ = nullptr;
};

}  // namespace sarvel::app
