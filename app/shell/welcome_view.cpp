/*
 * Builds the welcome panel: a left pane holding the mark, title, version and three capsule
 * actions, and a fixed-width recents pane with a scrolling list, with a border overlay and a close
 * dot raised above both. Choices leave only through the two callbacks given to the constructor.
 * Recent paths come from recentSource_ on every show, and rows are rebuilt from recents_.
 * selectedRecent_ holds the chosen path by value, so the choice survives a rebuild. The scroll
 * area's event filter handles focus and keys, moving the selection through WelcomePresentation and
 * ringing the selected row only while the keyboard is in the list.
 */
#include "app/shell/welcome_view.h"

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include "app/platform/app_style.h"
#include "app/platform/document_controller.h"
#include "app/platform/theme.h"
#include "app/shell/sarvel_icon.h"
#include "app/shell/welcome_controls.h"

namespace sarvel::app {
namespace {

// The right pane: surface colour over the whole pane and a hairline along its left edge.
class RecentsPane : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The panel's right corners are rounded; the pane follows them.
    QPainterPath shape;
    // The shape starts 20 left of the pane, so its left corners fall outside and only the right
    // ones show rounded, matching the panel's corners.
    shape.addRoundedRect(QRectF(-20, 0, width() + 20, height()), 10, 10);
    painter.fillPath(shape, Theme::color(ThemeColor::surface1));
    painter.fillRect(QRect(0, 0, 1, height()), Theme::color(ThemeColor::hairline));
  }
};

// The panel's border, drawn over everything inside the rounded shape.
class BorderOverlay : public QWidget {
 public:
  explicit BorderOverlay(QWidget* parent) : QWidget(parent) {
    // The overlay covers the whole panel, so mouse events must pass through it to the controls
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::color(ThemeColor::hairline), 0.5));
    painter.setBrush(Qt::NoBrush);
    // Inset by a quarter pixel for the 0.5 pen, with radius 9.75 so the line follows the panel's
    // 10-point corner.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 9.75, 9.75);
  }
};

}  // namespace

WelcomeView::WelcomeView(std::function<void(const WelcomeAction&)> onAction, std::function<void()> onClose,
                         QWidget* parent)
    : QWidget(parent), onAction_(std::move(onAction)), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("welcome"));
  setWindowTitle(QStringLiteral("Sarvel"));
  setFixedSize(kWidth, kHeight);
  // Together with the rounded fill in paintEvent, this keeps the corners outside the 10-point
  // shape see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  // reloadRecents calls whatever recentSource_ holds; this is the default source.
  recentSource_ = [] { return DocumentController::shared().recentDocumentPaths(); };

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // Left pane: mark, name, version and the three actions, centred.
  auto* left = new QWidget(this);
  left->setObjectName(QStringLiteral("welcomeLeftPane"));
  auto* leftLayout = new QVBoxLayout(left);
  // 40 above and below; the content is centred and may reach into that margin when it is
  // taller than the space between.
  leftLayout->setContentsMargins(36, 0, 36, 0);
  leftLayout->setSpacing(0);
  // Equal stretches above and below keep the stack vertically centred.
  leftLayout->addStretch(1);
  leftLayout->addWidget(new SarvelIcon(132, left), 0, Qt::AlignHCenter);
  leftLayout->addSpacing(16);
  title_ = new QLabel(QStringLiteral("Sarvel"), left);
  title_->setObjectName(QStringLiteral("welcomeTitle"));
  QFont titleFont = Theme::uiFont(38, QFont::Bold);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
  title_->setFont(titleFont);
  leftLayout->addWidget(title_, 0, Qt::AlignHCenter);
  leftLayout->addSpacing(4);
  const QString version = QCoreApplication::applicationVersion();
  // An empty application version is passed as none.
  version_ = new QLabel(WelcomePresentation::versionLine(version.isEmpty() ? std::nullopt
                                                                            : std::optional<QString>(version)),
                        left);
  version_->setObjectName(QStringLiteral("welcomeVersion"));
  version_->setFont(Theme::uiFont(13));
  leftLayout->addWidget(version_, 0, Qt::AlignHCenter);
  leftLayout->addSpacing(28);
  auto* actions = new QWidget(left);
  actions->setFixedWidth(300);
  auto* actionsLayout = new QVBoxLayout(actions);
  actionsLayout->setContentsMargins(0, 0, 0, 0);
  actionsLayout->setSpacing(10);
  // Each button reports only its kind; kind is captured by value, so every button keeps its own.
  auto addAction = [&](const char* symbol, const QString& label, WelcomeAction::Kind kind, const char* name) {
    auto* button = new CapsuleAction(QString::fromLatin1(symbol), label, actions);
    button->setObjectName(QString::fromLatin1(name));
    connect(button, &QAbstractButton::clicked, this, [this, kind] {
      if (onAction_) onAction_(WelcomeAction::of(kind));
    });
    actionsLayout->addWidget(button);
    return button;
  };
  create_ = addAction("plus.circle", QStringLiteral("Crear nuevo registro…"), WelcomeAction::Kind::createNew,
                      "welcomeCreate");
  open_ = addAction("folder", QStringLiteral("Abrir workbook existente…"), WelcomeAction::Kind::openExisting,
                    "welcomeOpen");
  import_ = addAction("square.and.arrow.down", QStringLiteral("Importar de REDCap…"),
                      WelcomeAction::Kind::importREDCap, "welcomeImport");
  leftLayout->addWidget(actions, 0, Qt::AlignHCenter);
  leftLayout->addStretch(1);
  row->addWidget(left, 1);

  // Right pane: "Recientes" and the rows, or the empty text.
  recentsPane_ = new RecentsPane(this);
  recentsPane_->setObjectName(QStringLiteral("welcomeRecents"));
  recentsPane_->setFixedWidth(kRecentsWidth);
  auto* recentsLayout = new QVBoxLayout(recentsPane_);
  recentsLayout->setContentsMargins(0, 0, 0, 0);
  recentsLayout->setSpacing(0);
  recentsHeader_ = new QLabel(QStringLiteral("Recientes"), recentsPane_);
  QFont headerFont = Theme::uiFont(11, QFont::DemiBold);
  headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  recentsHeader_->setFont(headerFont);
  recentsHeader_->setContentsMargins(22, 14, 22, 8);
  recentsLayout->addWidget(recentsHeader_);
  emptyRecents_ = new QLabel(QStringLiteral("Aún no has abierto ningún workbook."), recentsPane_);
  emptyRecents_->setObjectName(QStringLiteral("welcomeNoRecents"));
  emptyRecents_->setFont(Theme::uiFont(12));
  emptyRecents_->setWordWrap(true);
  emptyRecents_->setContentsMargins(22, 6, 22, 0);
  recentsLayout->addWidget(emptyRecents_);
  recentsScroll_ = new QScrollArea(recentsPane_);
  recentsScroll_->setObjectName(QStringLiteral("welcomeRecentsScroll"));
  recentsScroll_->setFrameShape(QFrame::NoFrame);
  recentsScroll_->setWidgetResizable(true);
  recentsScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  recentsScroll_->viewport()->setAutoFillBackground(false);
  recentsScroll_->setFocusPolicy(Qt::StrongFocus);
  // The view filters the scroll area's events to take focus changes and keys for the list.
  recentsScroll_->installEventFilter(this);
  // Created without a parent; setWidget below makes the scroll area its owner.
  recentsList_ = new QWidget();
  recentsList_->setObjectName(QStringLiteral("welcomeRecentsList"));
  recentsList_->setAutoFillBackground(false);
  recentsListLayout_ = new QVBoxLayout(recentsList_);
  recentsListLayout_->setContentsMargins(0, 0, 0, 10);
  recentsListLayout_->setSpacing(0);
  // The stretch stays last: rows are inserted before it by index, keeping them packed at the top.
  recentsListLayout_->addStretch(1);
  recentsScroll_->setWidget(recentsList_);
  recentsLayout->addWidget(recentsScroll_, 1);
  recentsLayout->addStretch(0);
  row->addWidget(recentsPane_);

  auto* border = new BorderOverlay(this);
  // Covers the whole fixed-size panel; raise puts it above the panes added before it.
  border->setGeometry(0, 0, kWidth, kHeight);
  border->raise();

  closeDot_ = new CloseDot(this);
  // Placed by hand outside the layout and raised, so the panes beneath do not cover it.
  closeDot_->move(14, 14);
  closeDot_->raise();
  connect(closeDot_, &QAbstractButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });

  ThemeNotifier::track(this, [this] { restyle(); });
  // Builds the empty state at once; recents_ stays empty until showEvent reloads it.
  rebuildRecentRows();
}

CapsuleAction* WelcomeView::action(WelcomeAction::Kind kind) const {
  switch (kind) {
    case WelcomeAction::Kind::createNew: return create_;
    case WelcomeAction::Kind::openExisting: return open_;
    case WelcomeAction::Kind::importREDCap: return import_;
    case WelcomeAction::Kind::openRecent: break;
  }
  // openRecent has no button of its own, so it gives null.
  return nullptr;
}

QList<RecentRow*> WelcomeView::recentRows() const {
  // Direct children only: the rows, which rebuildRecentRows detaches from recentsList_ as it
  // removes them.
  return recentsList_->findChildren<RecentRow*>(QString(), Qt::FindDirectChildrenOnly);
}

void WelcomeView::reloadRecents() {
  // With no source set, the list becomes empty.
  recents_ = recentSource_ ? recentSource_() : QStringList();
  rebuildRecentRows();
}

void WelcomeView::rebuildRecentRows() {
  for (RecentRow* row : recentRows()) {
    // Each row is taken out of the layout and unparented at once so the next recentRows call no
    // longer finds it; deleteLater frees it only once control returns to the event loop.
    recentsListLayout_->removeWidget(row);
    row->deleteLater();
    row->setParent(nullptr);
  }
  const QString home = QDir::homePath();
  int index = 0;
  for (const QString& path : recents_) {
    auto* row = new RecentRow(path, home, recentsList_);
    // The selection is matched by path, so a chosen file keeps its highlight after a reload as
    // long as it is still listed.
    row->setSelected(selectedRecent_ && *selectedRecent_ == path);
    connect(row, &RecentRow::clicked, this, [this](const QString& p) { select(p); });
    connect(row, &RecentRow::doubleClicked, this, [this](const QString& p) {
      if (onAction_) onAction_(WelcomeAction::openRecent(p));
    });
    // index counts up from 0, so the rows keep the order of recents_ ahead of the trailing
    // stretch.
    recentsListLayout_->insertWidget(index++, row);
  }
  const bool empty = recents_.isEmpty();
  // Either the empty text or the list shows, never both.
  emptyRecents_->setVisible(empty);
  recentsScroll_->setVisible(!empty);
  updateRecentRing();
}

void WelcomeView::select(const QString& path) {
  selectedRecent_ = path;
  // Every row compares its own path, so the previous selection clears; the path is stored even
  // when no row carries it.
  for (RecentRow* row : recentRows()) row->setSelected(row->path() == path);
  updateRecentRing();
}

void WelcomeView::updateRecentRing() {
  // A row is ringed only when AppStyle::showsFocus holds for the scroll area and the row is the
  // selected one.
  const bool keyboard = AppStyle::showsFocus(recentsScroll_);
  for (RecentRow* row : recentRows()) row->setRinged(keyboard && row->isSelected());
}

bool WelcomeView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == recentsScroll_) {
    switch (event->type()) {
      case QEvent::KeyPress:
        // true from recentsKey consumes the key; false leaves it to the scroll area.
        return recentsKey(static_cast<QKeyEvent*>(event));
      case QEvent::FocusIn: {
        // The keyboard coming in stands on the selected row, or on the first one when none is.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A click gives focus without picking a row. Keyboard focus picks the first row when
        // nothing listed is selected, which includes a stored path that is no longer in recents_.
        if (reason != Qt::MouseFocusReason && !recents_.isEmpty() &&
            (!selectedRecent_ || !recents_.contains(*selectedRecent_))) {
          select(recents_.front());
        }
        updateRecentRing();
        break;
      }
      case QEvent::FocusOut:
        updateRecentRing();
        break;
      default:
        break;
    }
  }
  // Every event not consumed above still reaches the base class.
  return QWidget::eventFilter(watched, event);
}

bool WelcomeView::recentsKey(QKeyEvent* event) {
  // A key with any modifier but the keypad flag is left to the scroll area, so Ctrl or Shift
  // combinations are not taken here.
  if (event->modifiers() & ~Qt::KeypadModifier) return false;
  // -1 when no path is chosen or the chosen path is no longer in recents_.
  const int chosen = selectedRecent_ ? static_cast<int>(recents_.indexOf(*selectedRecent_)) : -1;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Return is consumed even when no row is chosen, so it never passes on to the scroll area.
    if (chosen >= 0 && onAction_) onAction_(WelcomeAction::openRecent(recents_[chosen]));
    return true;
  }
  const QList<RecentRow*> rows = recentRows();
  // Page is the number of whole rows that fit the viewport: a 180-high viewport over 50-high rows
  // gives 3. Both guards keep it at least 1 when there are no rows or a height is zero.
  const int rowHeight = rows.isEmpty() ? 1 : std::max(1, rows.front()->height());
  const int page = std::max(1, recentsScroll_->viewport()->height() / rowHeight);
  const auto next = WelcomePresentation::recentRowAfterKey(chosen >= 0 ? std::optional<int>(chosen) : std::nullopt,
                                                           static_cast<int>(recents_.size()), event->key(), page);
  // Keys recentRowAfterKey does not handle return false, so the scroll area can still act on them.
  if (!next) return false;
  select(recents_[*next]);
  for (RecentRow* row : rows) {
    // With zero margins the list scrolls just enough to bring the newly selected row into view.
    if (row->isSelected()) recentsScroll_->ensureWidgetVisible(row, 0, 0);
  }
  return true;
}

void WelcomeView::showEvent(QShowEvent* event) {
  // Reloads on every show, so files opened while the panel was hidden appear.
  reloadRecents();
  QWidget::showEvent(event);
}

void WelcomeView::restyle() {
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink0)));
  version_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink3)));
  recentsHeader_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink3)));
  emptyRecents_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink3)));
  // The scroll area, its viewport and the list are transparent so the pane's own surface shows
  // through.
  recentsScroll_->setStyleSheet(QStringLiteral(
      "QScrollArea, QWidget#qt_scrollarea_viewport, QWidget#welcomeRecentsList { background: transparent; }"));
  update();
}

void WelcomeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 10, 10);
  // Only the rounded 10-point shape is filled with paper; the corners outside it stay clear.
  painter.setClipPath(shape);
  painter.fillPath(shape, Theme::color(ThemeColor::paper));
}

// The panel is moved by dragging its background (the controls keep their own clicks).
void WelcomeView::mousePressEvent(QMouseEvent* event) {
  // Only the top-level panel drags, and only presses on its background get here, since the
  // controls take their own.
  if (event->button() == Qt::LeftButton && isWindow()) {
    // The window system's move is tried first; if it is refused, the offset from the frame's
    // corner is kept for a manual drag.
    if (QWindow* handle = windowHandle(); handle && handle->startSystemMove()) {
      event->accept();
      return;
    }
    // A press at global (500, 300) with the frame at (400, 250) stores (100, 50); moving to (520,
    // 310) then places the panel at (420, 260).
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void WelcomeView::mouseMoveEvent(QMouseEvent* event) {
  // Acts only during a manual drag, once startSystemMove was refused, and only while the left
  // button is held.
  if (dragOffset_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - *dragOffset_);
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void WelcomeView::mouseReleaseEvent(QMouseEvent* event) {
  // Any release ends a manual drag.
  dragOffset_.reset();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace sarvel::app
