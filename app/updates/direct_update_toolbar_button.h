#pragma once
// A small borderless button that mirrors the update service's last status and, when pressed,
// asks it to install. Hidden (taking no space) while the service is idle. It holds no
// reference to the service: it only listens to and posts on UpdateNotifier.
#include <QWidget>

#include "app/updates/update_button_state.h"

class QToolButton;
class QVariantAnimation;

namespace sarvel::app {

class DirectUpdateToolbarButton : public QWidget {
  Q_OBJECT
 public:
  explicit DirectUpdateToolbarButton(QWidget* parent = nullptr);

  const UpdateButtonState& buttonState() const { return state_; }
  QToolButton* button() const { return button_; }

 private:
  void apply(const QVariantMap& userInfo);
  void render();
  QIcon symbolIcon(UpdateButtonState::Label label) const;

  UpdateButtonState state_;
  QToolButton* button_;
  QVariantAnimation* spin_;
};

}  // namespace sarvel::app
