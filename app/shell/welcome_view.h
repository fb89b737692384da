#pragma once
// The start screen: the application mark, name and version, the three large actions and the
// list of recently opened workbooks, on a borderless rounded panel 740 × 460 moved by dragging
// its background. It never opens or creates anything itself: every choice goes to its owner
// through `onAction`; the close dot only asks the owner to hide the window (`onClose`). Each
// action is a stop of the Tab order and the recent list is one more, walked with the arrows.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/shell/welcome_presentation.h"

class QKeyEvent;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace sarvel::app {

class CapsuleAction;
class CloseDot;
class RecentRow;

class WelcomeView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 740;
  static constexpr int kHeight = 460;
  static constexpr int kRecentsWidth = 300;

  WelcomeView(std::function<void(const WelcomeAction&)> onAction, std::function<void()> onClose,
              QWidget* parent = nullptr);

  // Where the recent list comes from (the document controller's list by default).
  void setRecentSource(std::function<QStringList()> source) { recentSource_ = std::move(source); }
  // Reads the recent list again (done each time the window comes on screen).
  void reloadRecents();

  const QStringList& recents() const { return recents_; }
  const std::optional<QString>& selectedRecent() const { return selectedRecent_; }
  CapsuleAction* action(WelcomeAction::Kind kind) const;
  QList<RecentRow*> recentRows() const;
  CloseDot* closeDot() const { return closeDot_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void restyle();
  void rebuildRecentRows();
  void select(const QString& path);
  // The recent list's keys: the arrows, Page keys, Home and End move the selected row, which is
  // the keyboard's row; Return opens it, as a double click does.
  bool recentsKey(QKeyEvent* event);
  void updateRecentRing();

  std::function<void(const WelcomeAction&)> onAction_;
  std::function<void()> onClose_;
  std::function<QStringList()> recentSource_;
  QStringList recents_;
  std::optional<QString> selectedRecent_;

  QWidget* recentsPane_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* recentsHeader_ = nullptr;
  QLabel* emptyRecents_ = nullptr;
  QScrollArea* recentsScroll_ = nullptr;
  QWidget* recentsList_ = nullptr;
  QVBoxLayout* recentsListLayout_ = nullptr;
  CapsuleAction* create_ = nullptr;
  CapsuleAction* open_ = nullptr;
  CapsuleAction* import_ = nullptr;
  CloseDot* closeDot_ = nullptr;
  std::optional<QPoint> dragOffset_;
};

}  // namespace sarvel::app
