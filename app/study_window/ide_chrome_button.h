#pragma once
// A chrome bar button: a symbol in a 24 × 24 frame drawn with IDEChromeButtonStyle. A button
// may give its symbol a colour of its own (the save button's states) or show a small spinning
// indicator in place of the symbol (a save in progress). A button whose action has no key of
// its own elsewhere can be made a stop of the Tab order: it then shows the accent ring while
// the keyboard is on it, and Space or Return presses it.
#include <QAbstractButton>
#include <optional>

#include "app/study_window/ide_chrome_button_style.h"

class QTimer;

namespace sarvel::app {

class IDEChromeButton final : public QAbstractButton {
  Q_OBJECT
 public:
  IDEChromeButton(const QString& symbol, const QString& tooltip, QWidget* parent = nullptr);

  void setSymbol(const QString& symbol, std::optional<ThemeColor> ownColor = std::nullopt);
  void setStyle(IDEChromeButtonStyle style);
  void setBusy(bool busy);
  void setKeyboardReachable(bool reachable);
  const QString& symbol() const { return symbol_; }
  bool isBusy() const { return busy_; }

  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString symbol_;
  std::optional<ThemeColor> ownColor_;
  IDEChromeButtonStyle style_;
  bool busy_ = false;
  int spinnerAngle_ = 0;
  QTimer* spinner_ = nullptr;
};

}  // namespace sarvel::app
