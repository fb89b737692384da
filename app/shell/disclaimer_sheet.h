#pragma once
// The sheet that carries the medical notice over a document window. It cannot be dismissed:
// Escape and the window manager's close on the sheet itself do nothing; only the notice's
// accept button, through the action its window hands in, closes it. Its document window keeps
// the study beneath from taking input and can itself be closed (the notice goes with it).
#include <QDialog>
#include <functional>

namespace sarvel::app {

class DisclaimerView;

class DisclaimerSheet : public QDialog {
  Q_OBJECT
 public:
  // `onAccept` runs when the user accepts; the sheet then closes.
  DisclaimerSheet(QWidget* parent, std::function<void()> onAccept);

  DisclaimerView* view() const { return view_; }
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  DisclaimerView* view_ = nullptr;
  bool accepted_ = false;
};

}  // namespace sarvel::app
