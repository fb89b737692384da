/*
 * Builds the editor's top bar and keeps it in step with the study session. The constructor creates
 * the five buttons, each forwarding its click to the matching Actions callback, and the search
 * box, whose text is bound both ways to the session's search text. Document, autosave and
 * unsaved-input signals all re-run refresh, which asks EditorChromeModel for each button's
 * enabling, tooltip and the save button's image. Positions are set by hand in relayout on every
 * resize and sidebar toggle. restyle runs on each theme change, and paintEvent draws the
 * translucent paper plus a ring around the search box while the field has focus.
 */
#include "app/study_window/editor_chrome.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "app/platform/app_style.h"
#include "app/platform/theme.h"
#include "app/platform/symbol_icon.h"
#include "app/study_window/editor_chrome_model.h"
#include "app/study_window/ide_chrome_button.h"
#include "app/study_window/window_drag_surface.h"
#include "app/platform/plain_text.h"

namespace sarvel::app {

namespace {
// Converts the model's std::string results for Qt; fromStdString reads them as UTF-8.
QString q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

EditorChrome::EditorChrome(StudySession& session, Actions actions, QWidget* parent)
    : QWidget(parent), session_(session) {
  setObjectName(QStringLiteral("editorChrome"));
  setFixedHeight(42);
  dragSurface_ = new WindowDragSurface(this);

  // An empty std::function is checked on each click, so a button given no action ignores clicks
  // instead of throwing std::bad_function_call.
  auto button = [this](const char* symbol, const QString& tooltip, const char* name, std::function<void()> action) {
    auto* b = new IDEChromeButton(QString::fromLatin1(symbol), tooltip, this);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QAbstractButton::clicked, this, [action] {
      if (action) action();
    });
    return b;
  };
  showSidebar_ = button("sidebar.left", QString::fromUtf8(EditorChromeModel::kShowSidebarTooltip), "showSidebarButton",
                        actions.showSidebar);
  // Undo, redo and save start with no tooltip because refresh sets theirs from the document and
  // autosave status.
  undo_ = button("arrow.uturn.backward", {}, "undoButton", actions.undo);
  redo_ = button("arrow.uturn.forward", {}, "redoButton", actions.redo);
  save_ = button("square.and.arrow.down", {}, "saveButton", actions.save);
  export_ = button("square.and.arrow.up", QString::fromUtf8(EditorChromeModel::kExportTooltip), "exportButton",
                   actions.exportREDCap);

  searchBox_ = new QFrame(this);
  searchBox_->setObjectName(QStringLiteral("searchBox"));
  searchBox_->setFixedHeight(28);
  auto* row = new QHBoxLayout(searchBox_);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(7);
  searchIcon_ = new QLabel(searchBox_);
  searchField_ = new QLineEdit(searchBox_);
  searchField_->setObjectName(QStringLiteral("recordSearchField"));
  searchField_->setPlaceholderText(QStringLiteral("Buscar por record_id..."));
  searchField_->setFrame(false);
  searchField_->setFont(Theme::uiFont(12));
  row->addWidget(searchIcon_);
  row->addWidget(searchField_, 1);
  // The field draws no frame of its own; the bar rings the whole box while typing goes there.
  searchField_->installEventFilter(this);
  connect(searchField_, &QLineEdit::textChanged, &session_, &StudySession::setSearchText);
  // The comparison stops the echo from the session calling setText on the field's own text, which
  // would move the cursor to the end and emit textChanged again.
  connect(&session_, &StudySession::searchTextChanged, this, [this](const QString& text) {
    if (searchField_->text() != text) searchField_->setText(text);
  });

  connect(&session_, &StudySession::documentStateChanged, this, &EditorChrome::refresh);
  connect(&session_, &StudySession::autosaveStatusChanged, this, &EditorChrome::refresh);
  connect(&session_, &StudySession::unstoredInputChanged, this, &EditorChrome::refresh);
  ThemeNotifier::track(this, [this] { restyle(); });
  // Run once here so the buttons' visibility, enabling and positions are consistent before any
  // session signal arrives.
  setSidebarVisible(true);
}

void EditorChrome::setSidebarVisible(bool visible) {
  // The show-sidebar button appears only while the sidebar is hidden; its style's isActive tracks
  // the sidebar state.
  showSidebar_->setVisible(!visible);
  showSidebar_->setStyle({visible, false});
  refresh();
  relayout();
}

void EditorChrome::refresh() {
  const auto& document = session_.document();
  const auto& status = session_.autosave().status();
  const bool hasFile = session_.fileURL().has_value();
  undo_->setEnabled(document.canUndo());
  undo_->setToolTip(plainToolTip(q(EditorChromeModel::undoTooltip(document.nextUndoLabel()))));
  redo_->setEnabled(document.canRedo());
  redo_->setToolTip(plainToolTip(q(EditorChromeModel::redoTooltip(document.nextRedoLabel()))));
  using Image = EditorChromeModel::SaveImage;
  // Unsaved input turns a saved or idle status into the dirty image; failed, pending and saving
  // ignore it.
  const Image image = EditorChromeModel::saveImage(status, session_.hasUnsavedInput());
  // While busy the button draws a spinner instead of its symbol; the plain symbol set below for
  // saving is what shows once the spinner stops.
  save_->setBusy(image == Image::saving);
  switch (image) {
    case Image::saved:
      save_->setSymbol(QStringLiteral("checkmark.circle.fill"), ThemeColor::success);
      break;
    case Image::failed:
      save_->setSymbol(QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::danger);
      break;
    case Image::dirty:
      // No colour is passed for dirty and clean, which clears any colour left from an earlier
      // saved, failed or pending state so the style's label colour applies.
      save_->setSymbol(QStringLiteral("square.and.arrow.down.fill"));
      break;
    case Image::clean:
    case Image::saving:
      save_->setSymbol(QStringLiteral("square.and.arrow.down"));
      break;
    case Image::pending:
      save_->setSymbol(QStringLiteral("clock"), ThemeColor::warn);
      break;
  }
  save_->setToolTip(plainToolTip(q(EditorChromeModel::saveTooltip(status, hasFile))));
  save_->setEnabled(EditorChromeModel::saveEnabled(status, hasFile));
}

void EditorChrome::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void EditorChrome::relayout() {
  // The drag surface was created before the buttons and search box, so those sit above it and keep
  // their clicks.
  dragSurface_->setGeometry(rect());
  // Visible buttons are 24 px apart by 8. With the sidebar shown the first button is hidden: undo
  // at 10, redo 42, save 74, export 106, so buttonsEnd is 130; in the 42 px bar each button sits
  // at y 9.
  int x = EditorChromeModel::kButtonRowInset;
  int buttonsEnd = x;
  for (IDEChromeButton* b : {showSidebar_, undo_, redo_, save_, export_}) {
    if (b->isHidden()) continue;
    b->move(x, (height() - 24) / 2);
    buttonsEnd = x + 24;
    x += 24 + 8;
  }
  // In an 800 px bar the box is 310 wide and centred at x 245, clear of the buttons; it sits at y
  // 7 in the bar.
  const EditorChromeModel::Place box = EditorChromeModel::searchBoxPlace(width(), buttonsEnd);
  searchBox_->setGeometry(box.x, (height() - 28) / 2, box.width, 28);
}

void EditorChrome::restyle() {
  // The field's text takes the palette's ink: a colour in the style sheet would stand for the
  // placeholder too, at half its strength.
  searchBox_->setStyleSheet(QStringLiteral("QFrame#searchBox { background: %1; border: 0.5px solid %2; border-radius: 14px; }"
                                           "QLineEdit { background: transparent; border: 0; }")
                                .arg(Theme::css(ThemeColor::searchField), Theme::css(ThemeColor::hairlineStrong)));
  // Drawn at the widget's device pixel ratio, so it is redone here whenever restyle runs.
  searchIcon_->setPixmap(
      SymbolIcon::pixmap(QStringLiteral("magnifyingglass"), 12, Theme::color(ThemeColor::ink3), devicePixelRatioF()));
  QPalette palette = searchField_->palette();
  // The placeholder's colour is chosen against the search box's fill composited over the paper,
  // and ink3 is passed through Theme::readable with kTextContrast against that colour.
  const QColor box = Theme::composite(Theme::color(ThemeColor::searchField), Theme::color(ThemeColor::paper));
  palette.setColor(QPalette::PlaceholderText, Theme::readable(Theme::color(ThemeColor::ink3), box, Theme::kTextContrast));
  searchField_->setPalette(palette);
  // Repaints the bar so paintEvent's paper and focus ring take the new colours.
  update();
}

bool EditorChrome::eventFilter(QObject* watched, QEvent* event) {
  // The focus ring is painted by this bar, not by the field, so the bar must repaint when the
  // field gains or loses focus.
  if (watched == searchField_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  // Down from the search goes on into the subjects it found, as a search field over a list does.
  if (watched == searchField_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only a bare Down, or Down from the numeric keypad, is taken; Shift+Down and other chords go
    // on to the line edit. Returning true keeps the field from seeing the key.
    if (key->key() == Qt::Key_Down && !(key->modifiers() & ~Qt::KeypadModifier)) {
      session_.requestListKeyboard();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void EditorChrome::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor paper = Theme::color(ThemeColor::paper);
  // The paper colour is drawn at 92% of its own alpha, for example an opaque paper becomes alpha
  // 0.92.
  paper.setAlphaF(paper.alphaF() * 0.92f);
  painter.fillRect(rect(), paper);
  if (searchField_->hasFocus()) {
    // The ring sits 3 px outside the box with radius 17, the box's 14 px corner radius plus 3, so
    // it follows the rounded border.
    AppStyle::drawFocusRing(&painter, QRectF(searchBox_->geometry()).adjusted(-3, -3, 3, 3), 17,
                            Theme::color(ThemeColor::paper));
  }
}

}  // namespace sarvel::app
