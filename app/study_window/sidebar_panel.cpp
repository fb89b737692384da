#include "app/study_window/sidebar_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/platform/plain_text.h"
#include "app/platform/theme.h"
#include "app/platform/symbol_icon.h"
#include "app/study_window/editor_chrome_model.h"
#include "app/study_window/ide_chrome_button.h"
#include "app/study_window/sidebar_model.h"
#include "app/study_window/window_drag_surface.h"

namespace sarvel::app {

namespace {
constexpr int kSelectionRole = Qt::UserRole + 1;
constexpr int kRowIndexRole = Qt::UserRole + 2;

// The list's keys: the row the keyboard moves to (arrows, Home, End, Page keys, typing a row's
// first letters) is picked as it is reached, as a click picks it; Return and Space pick the row
// the keyboard is on. Nothing else picks: focus coming in, or the list being rebuilt, moves the
// keyboard's row without choosing anything.
class SidebarList final : public QListWidget {
 public:
  SidebarList(std::function<void(int row)> onPick, QWidget* parent) : QListWidget(parent), onPick_(std::move(onPick)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
      if (currentRow() >= 0) onPick_(currentRow());
      event->accept();
      return;
    }
    const int before = currentRow();
    // The list's ends are headers and counts: Home and End go to the first and last rows that
    // can be picked, and so do the page keys where a page would pass them.
    const int key = event->key();
    if (plain && (key == Qt::Key_Home || key == Qt::Key_End)) {
      setCurrentRow(pickableRow(key == Qt::Key_Home), QItemSelectionModel::NoUpdate);
      event->accept();
    } else {
      QListWidget::keyPressEvent(event);
      if (plain && currentRow() == before && (key == Qt::Key_PageUp || key == Qt::Key_PageDown))
        setCurrentRow(pickableRow(key == Qt::Key_PageUp), QItemSelectionModel::NoUpdate);
    }
    if (currentRow() != before && currentRow() >= 0) onPick_(currentRow());
  }

 private:
  int pickableRow(bool first) const {
    for (int i = 0; i < count(); ++i) {
      const int row = first ? i : count() - 1 - i;
      if (item(row)->flags() & Qt::ItemIsEnabled) return row;
    }
    return currentRow();
  }

  std::function<void(int)> onPick_;
};
}  // namespace

SidebarPanel::SidebarPanel(StudySession& session, std::function<void()> onHide, QWidget* parent)
    : QWidget(parent), session_(session) {
  setObjectName(QStringLiteral("sidebarPanel"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  chrome_ = new QWidget(this);
  chrome_->setFixedHeight(42);
  dragSurface_ = new WindowDragSurface(chrome_);
  hideButton_ = new IDEChromeButton(QStringLiteral("sidebar.left"), QStringLiteral("Ocultar barra lateral"), chrome_);
  hideButton_->setObjectName(QStringLiteral("hideSidebarButton"));
  hideButton_->setStyle({true, false});
  connect(hideButton_, &QAbstractButton::clicked, this, [onHide] { onHide(); });
  column->addWidget(chrome_);

  header_ = new QLabel(QStringLiteral("SARVEL"), this);
  header_->setFixedHeight(20);
  header_->setContentsMargins(14, 0, 14, 0);
  header_->setFont(Theme::uiFont(11, QFont::DemiBold));
  header_->setAutoFillBackground(true);
  column->addWidget(header_);

  list_ = new SidebarList([this](int row) { pickRow(row); }, this);
  list_->setObjectName(QStringLiteral("sidebarList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setIconSize(QSize(16, 16));
  list_->setFocusPolicy(Qt::StrongFocus);
  // The row the keyboard is on gets the style's accent ring once the keyboard has moved focus in
  // the window; a click or a programmatic focus alone marks nothing beyond the picked row's tint.
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pickRow(list_->row(item)); });
  column->addWidget(list_, 1);

  // Rebuilt on the next turn of the event loop: a click's own row must outlive its signal.
  connect(&session_, &StudySession::studyChanged, this, &SidebarPanel::rebuild, Qt::QueuedConnection);
  connect(&session_, &StudySession::selectionChanged, this, &SidebarPanel::rebuild, Qt::QueuedConnection);
  ThemeNotifier::track(this, [this] { restyle(); });
}

void SidebarPanel::pickRow(int row) {
  QListWidgetItem* item = list_->item(row);
  if (!item || !item->data(kSelectionRole).isValid()) return;
  const auto rows = SidebarModel::rows(session_.document().study(), session_.selection());
  const int index = item->data(kRowIndexRole).toInt();
  if (index >= 0 && index < static_cast<int>(rows.size()) && rows[static_cast<std::size_t>(index)].selection) {
    pick(*rows[static_cast<std::size_t>(index)].selection);
  }
}

void SidebarPanel::pick(const SidebarSelection& selection) {
  if (selection == session_.selection()) return;  // the row already picked keeps a stacked subject
  session_.setSelection(selection);
  // Another screen was asked for: a subject stacked over the editor would hide it.
  while (!session_.navigationPath().empty()) session_.popSubject();
}

void SidebarPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  dragSurface_->setGeometry(chrome_->rect());
  hideButton_->move(EditorChromeModel::kButtonRowInset, (chrome_->height() - hideButton_->height()) / 2);
}

void SidebarPanel::restyle() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::color(ThemeColor::surface1));
  setPalette(palette);
  QColor strip = Theme::color(ThemeColor::surface1);
  strip.setAlphaF(strip.alphaF() * 0.88f);
  QPalette headerPalette = header_->palette();
  headerPalette.setColor(QPalette::Window, strip);
  headerPalette.setColor(QPalette::WindowText, Theme::color(ThemeColor::ink3));
  header_->setPalette(headerPalette);
  // Colours through the palette, so that a row's own background (the selection) shows.
  QPalette listPalette = list_->palette();
  listPalette.setColor(QPalette::Base, Theme::color(ThemeColor::surface1));
  listPalette.setColor(QPalette::Text, Theme::color(ThemeColor::ink0));
  listPalette.setColor(QPalette::Highlight, Theme::color(ThemeColor::hover));
  list_->setPalette(listPalette);
  list_->setStyleSheet(QStringLiteral("QListWidget { padding: 0 8px; border: 0; }"));
  styled_ = true;
  shownRows_.clear();
  rebuild();
}

void SidebarPanel::rebuild() {
  auto rows = SidebarModel::rows(session_.document().study(), session_.selection());
  if (styled_ && rows == shownRows_) return;
  shownRows_ = rows;
  const int scroll = list_->verticalScrollBar() ? list_->verticalScrollBar()->value() : 0;
  const int current = list_->currentRow();
  list_->clear();
  int index = 0;
  for (const SidebarRow& row : rows) {
    auto* item = new QListWidgetItem(list_);
    item->setData(kRowIndexRole, index++);
    switch (row.kind) {
      case SidebarRow::Kind::header: {
        item->setFlags(Qt::NoItemFlags);
        QFont font = Theme::uiFont(11, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        item->setFont(font);
        item->setText(shownText(row.text));
        item->setForeground(Theme::color(ThemeColor::ink3));
        item->setSizeHint(QSize(0, index == 1 ? 24 : 32));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
        break;
      }
      case SidebarRow::Kind::item: {
        item->setFlags(Qt::ItemIsEnabled);
        item->setText(shownText(row.text));
        item->setIcon(QIcon(SymbolIcon::pixmap(QString::fromStdString(row.symbol), 16,
                                                  Theme::color(row.isSelected ? ThemeColor::chromeActive : ThemeColor::ink2),
                                                  devicePixelRatioF())));
        item->setFont(Theme::uiFont(13));
        item->setData(kSelectionRole, true);
        item->setSizeHint(QSize(0, 26));
        if (row.isSelected) {
          item->setBackground(Theme::color(ThemeColor::accentTint));
          item->setForeground(Theme::color(ThemeColor::chromeActive));
        }
        break;
      }
      case SidebarRow::Kind::summary: {
        // A count is read, never picked: the keyboard passes it by, as it passes the headers.
        item->setFlags(Qt::NoItemFlags);
        item->setSizeHint(QSize(0, 22));
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(6, 0, 10, 0);
        auto* label = new QLabel(shownText(row.text));
        label->setTextFormat(Qt::PlainText);
        label->setFont(Theme::uiFont(12));
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::css(ThemeColor::ink3)));
        auto* value = new QLabel(shownText(row.value));
        value->setTextFormat(Qt::PlainText);
        value->setFont(Theme::monospacedFont(12));
        value->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::css(ThemeColor::ink1)));
        layout->addWidget(label);
        layout->addStretch(1);
        layout->addWidget(value);
        list_->setItemWidget(item, line);
        break;
      }
    }
  }
  // The keyboard's row follows the selection, whoever changed it, and otherwise stays where it
  // was, so its ring does not vanish.
  const auto keyboard = SidebarModel::keyboardRow(
      rows, current >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(current)) : std::nullopt);
  if (keyboard) list_->setCurrentRow(static_cast<int>(*keyboard), QItemSelectionModel::NoUpdate);
  if (list_->verticalScrollBar()) list_->verticalScrollBar()->setValue(scroll);
}

}  // namespace sarvel::app
