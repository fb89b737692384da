/*
 * Builds the terminal panel from a snapshot of the workspace: a draggable tab bar holding a
 * sideways-scrolling row of tab buttons plus create and hide buttons, over either a terminal view
 * on the active tab's session or a placeholder. The panel only reads the workspace. Each click
 * becomes one of the callbacks, deferred through later(), so the study window may replace the
 * panel from inside a callback. The other effects are the registry session requested in
 * makeContent and the single onCreateTab request made when the panel is shown with no active tab.
 */
#include "app/terminal/sarvel_terminal_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/platform/theme.h"
#include "app/terminal/terminal_chrome_button.h"
#include "app/terminal/terminal_pty_view.h"
#include "app/terminal/terminal_pty_registry.h"
#include "app/terminal/terminal_tab_button.h"

namespace sarvel::app {

namespace {

// The bar behind the tabs: surface1 with a hairline along its bottom; dragging its empty
// parts moves the window, a double click zooms it.
class TerminalTabBar : public QWidget {
 public:
  explicit TerminalTabBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("terminalTabBar"));
    setFixedHeight(42);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Theme::color(ThemeColor::surface1));
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), Theme::color(ThemeColor::hairline));
  }
  // Only a left press on the bar's own empty area reaches here, and only when the window has a
  // native handle. The move itself is handed to the window system.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
  }
  void mouseDoubleClickEvent(QMouseEvent*) override {
    // Toggles between maximized and normal on each double click of the bar.
    window()->isMaximized() ? window()->showNormal() : window()->showMaximized();
  }
};

// The row of tabs scrolls sideways, with the wheel too, and keeps the active tab in view.
class TabScroller : public QScrollArea {
 public:
  explicit TabScroller(QWidget* parent) : QScrollArea(parent) {}

 protected:
  void wheelEvent(QWheelEvent* event) override {
    const QPoint delta = event->angleDelta();
    // A vertical-only wheel still scrolls the row sideways, because the horizontal delta is used
    // only when it is non-zero. One ordinary notch of 120 moves the bar 60 pixels, toward the
    // start when the wheel turns up or left.
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 2);
    event->accept();
  }
};

// Fills its whole rect with the paper colour; used as the background of the "no terminal"
// placeholder.
class PaperPlaceholder : public QWidget {
 public:
  explicit PaperPlaceholder(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("terminalPlaceholder")); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::color(ThemeColor::paper)); }
};

}  // namespace

SarvelTerminalPanel::SarvelTerminalPanel(std::shared_ptr<terminal::SarvelTerminalWorkspace> workspace, int revision,
                                         std::optional<std::filesystem::path> workbookURL, std::string studyName,
                                         std::filesystem::path defaultCWD, TerminalPanelCallbacks callbacks,
                                         QWidget* parent)
    : QWidget(parent),
      workspace_(std::move(workspace)),
      revision_(revision),
      workbookURL_(std::move(workbookURL)),
      studyName_(std::move(studyName)),
      defaultCWD_(std::move(defaultCWD)),
      callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("terminalPanel"));
  setAutoFillBackground(true);
  // Sets the Window role to surface1. Together with setAutoFillBackground above, that colour fills
  // the panel behind its children.
  ThemeNotifier::track(this, [this] {
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::color(ThemeColor::surface1));
    setPalette(p);
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(makeTabBar());
  QWidget* content = makeContent();
  column->addWidget(content, 1);
  // The keyboard that comes to the panel goes into the active tab's terminal.
  if (content->objectName() == QStringLiteral("terminalHost")) setFocusProxy(content);
}

void SarvelTerminalPanel::later(std::function<void()> action) {
  // The zero-delay timer is tied to this panel. If the panel is deleted before it fires, Qt drops
  // the call. An empty std::function, such as an unset callback, is skipped rather than called.
  QTimer::singleShot(0, this, [action = std::move(action)] {
    if (action) action();
  });
}

QWidget* SarvelTerminalPanel::makeTabBar() {
  auto* bar = new TerminalTabBar(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(8);

  auto* scroller = new TabScroller(bar);
  scroller->setObjectName(QStringLiteral("terminalTabScroller"));
  scroller->setFrameShape(QFrame::NoFrame);
  // Not a stop of its own: the keyboard goes to the tabs in it.
  scroller->setFocusPolicy(Qt::NoFocus);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setWidgetResizable(true);
  scroller->setFixedHeight(30);
  // Makes the scroll area, its viewport and the tab container transparent, so the bar's own
  // surface1 fill and hairline show through behind the tabs.
  scroller->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* tabs = new QWidget(scroller);
  auto* tabRow = new QHBoxLayout(tabs);
  tabRow->setContentsMargins(0, 0, 0, 0);
  tabRow->setSpacing(4);
  const auto& active = workspace_->activeTerminalTabID();
  for (const auto& tab : workspace_->terminalTabs()) {
    // Copied by value so each button's lambdas own their id, independent of the workspace's tab
    // list.
    const std::string id = tab.id;
    // The callback is copied into the deferred action when the click happens. The queued lambda
    // therefore does not read callbacks_ later.
    auto* button = new TerminalTabButton(
        tab, active && *active == id, [this, id] { later([cb = callbacks_.onFocusTab, id] { if (cb) cb(id); }); },
        [this, id] { later([cb = callbacks_.onCloseTab, id] { if (cb) cb(id); }); }, tabs);
    tabRow->addWidget(button, 0, Qt::AlignVCenter);
  }
  tabRow->addStretch(1);
  scroller->setWidget(tabs);
  // Scanning after setWidget finds the one button built as active, if any.
  for (auto* button : tabs->findChildren<TerminalTabButton*>()) {
    if (button->state().isActive) {
      // Deferred rather than called now, while the freshly added buttons may not have their final
      // geometry yet. Margins of 0, 0 scroll just far enough to show the whole button.
      QTimer::singleShot(0, scroller, [scroller, button] { scroller->ensureWidgetVisible(button, 0, 0); });
    }
  }
  // Sideways scrolling with the wheel when the tabs do not fit.
  row->addWidget(scroller, 1);

  auto* add = new TerminalChromeButton(QStringLiteral("list-add"), false, bar);
  add->setObjectName(QStringLiteral("newTerminalButton"));
  add->setToolTip(QStringLiteral("Nueva terminal"));
  // Passed as is: if onCreateTab is unset, later() receives an empty function and does nothing.
  connect(add, &QAbstractButton::clicked, this, [this] { later(callbacks_.onCreateTab); });
  auto* hide = new TerminalChromeButton(QStringLiteral("sidebar-collapse-right"), true, bar);
  hide->setObjectName(QStringLiteral("hideTerminalButton"));
  hide->setToolTip(QStringLiteral("Ocultar terminal"));
  connect(hide, &QAbstractButton::clicked, this, [this] { later(callbacks_.onTogglePanel); });
  row->addWidget(add, 0, Qt::AlignVCenter);
  row->addWidget(hide, 0, Qt::AlignVCenter);
  return bar;
}

QWidget* SarvelTerminalPanel::makeContent() {
  // With no active tab, the panel shows the placeholder and opens no session.
  const auto tab = workspace_->activeTerminalTab();
  if (!tab) return makePlaceholder();
  // The only thing the panel changes itself: the first request for a tab makes its session.
  TerminalPTYSession& session = TerminalPTYRegistry::shared().session(
      tab->id, tab->title, tab->cwdURL, workspace_->terminalEnvironment(*tab, workbookURL_, studyName_));
  // The view is given the registry's session, which lives in the registry rather than in this
  // panel.
  return new TerminalPTYView(session, this);
}

// Stretches above and below centre the icon, title and description vertically. The description
// wraps when the panel is narrow.
QWidget* SarvelTerminalPanel::makePlaceholder() {
  auto* placeholder = new PaperPlaceholder(this);
  auto* column = new QVBoxLayout(placeholder);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(8);
  column->addStretch(1);
  auto* icon = new QLabel(placeholder);
  icon->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(QStringLiteral("Terminal no disponible"), placeholder);
  title->setObjectName(QStringLiteral("terminalPlaceholderTitle"));
  title->setAlignment(Qt::AlignCenter);
  title->setFont(Theme::uiFont(15, QFont::DemiBold));
  auto* description = new QLabel(QStringLiteral("Abre una sesión para preparar el workspace local."), placeholder);
  description->setObjectName(QStringLiteral("terminalPlaceholderDescription"));
  description->setAlignment(Qt::AlignCenter);
  description->setWordWrap(true);
  description->setFont(Theme::uiFont(12));
  // Recolours all three labels together. The icon is drawn at the placeholder's device pixel ratio
  // so the 40-pixel symbol stays sharp on high-density screens.
  ThemeNotifier::track(placeholder, [icon, title, description, placeholder] {
    icon->setPixmap(tintedIcon(QStringLiteral("utilities-terminal"), Theme::color(ThemeColor::ink3), 40,
                               placeholder->devicePixelRatioF()));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink1)));
    description->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2)));
  });
  column->addWidget(icon);
  column->addWidget(title);
  column->addWidget(description);
  column->addStretch(1);
  return placeholder;
}

void SarvelTerminalPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Coming on screen without an active tab asks for one, once.
  if (!askedForTab_ && !workspace_->activeTerminalTab()) {
    askedForTab_ = true;
    // Deferred like every callback, because creating a tab may cause the study window to replace
    // this panel.
    later(callbacks_.onCreateTab);
  }
}

}  // namespace sarvel::app
