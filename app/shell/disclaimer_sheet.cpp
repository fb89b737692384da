#include "app/shell/disclaimer_sheet.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "app/platform/keyboard_return.h"
#include "app/platform/theme.h"
#include "app/shell/disclaimer_view.h"

namespace sarvel::app {

DisclaimerSheet::DisclaimerSheet(QWidget* parent, std::function<void()> onAccept)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("disclaimerSheet"));
  setWindowTitle(QStringLiteral("Sarvel"));
  // Not modal: a window behind a modal dialog would never hear the window manager's close.
  setWindowModality(Qt::NonModal);
  setModal(false);
  returnKeyboardOnClose(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new DisclaimerView(
      [this, onAccept = std::move(onAccept)] {
        accepted_ = true;
        if (onAccept) onAccept();
        accept();
      },
      this);
  layout->addWidget(view_);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  ThemeNotifier::track(this, [this] {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::color(ThemeColor::paper));
    setPalette(palette);
    setAutoFillBackground(true);
  });
}

void DisclaimerSheet::reject() {
  // Escape (and every other way of dismissing) leaves the notice standing.
}

void DisclaimerSheet::closeEvent(QCloseEvent* event) {
  if (accepted_) {
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}

}  // namespace sarvel::app
