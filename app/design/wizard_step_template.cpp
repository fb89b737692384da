/*
 * Builds the template step. On the left is a fixed-width scrolling list with one WizardTemplateRow
 * per entry of domain::kAllStudyTemplates. On the right is a stack that shows either an empty hint
 * or a scroll area holding the chosen template's blueprint. Clicking a row writes the template
 * into the shared model, calls refresh, then calls onChosen_. refresh syncs the rows' selection
 * and focus policy with the model, and rebuilds the preview only when the chosen template differs
 * from shown_. Arrow, Home, End and Return keys on the rows pass through this widget's
 * eventFilter, which is installed on each row.
 */
#include "app/design/wizard_step_template.h"

#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/design/wizard_preview.h"
#include "app/design/wizard_template_row.h"
#include "app/platform/theme.h"

namespace sarvel::app {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The label's colour is re-applied from the theme through a callback tied to the label itself. The
// transparent background lets the surface under the label show through.
QLabel* styledLabel(const QString& text, const QFont& font, ThemeColor color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  ThemeNotifier::track(label, [label, color] {
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::css(color)));
  });
  return label;
}

// A large bold monospaced number over a small caption, used for the counts in the preview's
// statistics row.
QWidget* statCount(int value, const QString& label, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(styledLabel(QString::number(value), Theme::monospacedFont(22, QFont::Bold), ThemeColor::ink0, box));
  layout->addWidget(styledLabel(label, Theme::uiFont(11), ThemeColor::ink3, box));
  return box;
}

// A title upper-cased through WizardPreview::upperCased, over a bordered box with one line per
// item. When items is empty the box holds a single dash, so a section is never blank.
QWidget* sectionList(const QString& title, const std::vector<std::string>& items, QWidget* parent) {
  auto* section = new QWidget(parent);
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  QFont titleFont = Theme::uiFont(11, QFont::DemiBold);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  layout->addWidget(styledLabel(q(WizardPreview::upperCased(title.toStdString())), titleFont, ThemeColor::ink3, section));
  auto* box = new QFrame(section);
  box->setObjectName(QStringLiteral("sectionBox"));
  auto* lines = new QVBoxLayout(box);
  lines->setContentsMargins(10, 10, 10, 10);
  lines->setSpacing(2);
  if (items.empty()) {
    lines->addWidget(styledLabel(QStringLiteral("—"), Theme::uiFont(12), ThemeColor::ink3, box));
  } else {
    for (const std::string& item : items) {
      auto* line = styledLabel(q(item), Theme::monospacedFont(12), ThemeColor::ink1, box);
      line->setTextFormat(Qt::PlainText);
      // The Ignored horizontal policy lets a long line be narrower than its text instead of
      // widening the preview past the scroll area, which has horizontal scrolling off.
      line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      lines->addWidget(line);
    }
  }
  ThemeNotifier::track(box, [box] {
    box->setStyleSheet(QStringLiteral("#sectionBox { background: %1; border: 0.5px solid %2; border-radius: 6px; }")
                           .arg(Theme::css(ThemeColor::surface1), Theme::css(ThemeColor::hairline)));
  });
  layout->addWidget(box);
  return section;
}

// The "nothing chosen yet" mark: a rounded square drawn with a dashed light stroke.
QPixmap dashedSquare(int size, const QColor& color) {
  // The pixmap is scaled by the device pixel ratio so the dashes stay sharp on dense screens; the
  // ratio is 1 when there is no application object. For example, size 36 at ratio 2 gives a 72×72
  // pixmap that is drawn in 36-point coordinates.
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, 1.5, Qt::CustomDashLine);
  pen.setDashPattern({3, 3});
  painter.setPen(pen);
  // The 4-point inset keeps the 1.5-wide stroke inside the pixmap. For size 36 the square is 28 by
  // 28 with a corner radius of 5.
  painter.drawRoundedRect(QRectF(4, 4, size - 8, size - 8), 5, 5);
  return pixmap;
}

}  // namespace

WizardStepTemplate::WizardStepTemplate(WizardModel& model, std::function<void()> onChosen, QWidget* parent)
    : QWidget(parent), model_(model), onChosen_(std::move(onChosen)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // listScroll_ is kept for eventFilter, which scrolls the row the keyboard moves to into view.
  auto* listScroll = listScroll_ = new QScrollArea(this);
  listScroll->setObjectName(QStringLiteral("templateList"));
  listScroll->setFixedWidth(280);
  listScroll->setWidgetResizable(true);
  listScroll->setFrameShape(QFrame::NoFrame);
  listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Not a stop of its own: the keyboard goes to the templates in it.
  listScroll->setFocusPolicy(Qt::NoFocus);
  auto* list = new QWidget(listScroll);
  list->setObjectName(QStringLiteral("templateListContent"));
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(8, 8, 8, 8);
  rows->setSpacing(4);
  for (const domain::StudyTemplate t : domain::kAllStudyTemplates) {
    auto* row = new WizardTemplateRow(t, list);
    rows_.push_back(row);
    rows->addWidget(row);
    // The order matters. The model is set first, so refresh sees the new choice, and onChosen_
    // runs last, once the rows and preview are current. t is captured by value, so each row sets
    // its own template.
    connect(row, &QAbstractButton::clicked, this, [this, t] {
      model_.chosenTemplate = t;
      refresh();
      if (onChosen_) onChosen_();
    });
    // Key presses on every row reach eventFilter before the row handles them.
    row->installEventFilter(this);
  }
  rows->addStretch();
  listScroll->setWidget(list);
  layout->addWidget(listScroll);

  auto* divider = new QFrame(this);
  divider->setFixedWidth(1);
  layout->addWidget(divider);

  preview_ = new QStackedWidget(this);
  // Page 0 of the stack: a dashed square over a hint, shown while no template is chosen.
  auto* empty = new QWidget(preview_);
  empty->setObjectName(QStringLiteral("templatePreviewEmpty"));
  auto* emptyLayout = new QVBoxLayout(empty);
  emptyLayout->setSpacing(8);
  emptyLayout->addStretch();
  auto* dashed = new QLabel(empty);
  dashed->setAlignment(Qt::AlignHCenter);
  // The colour is painted into the image, so the pixmap is redrawn on each theme change.
  ThemeNotifier::track(dashed, [dashed] { dashed->setPixmap(dashedSquare(36, Theme::color(ThemeColor::ink3))); });
  emptyLayout->addWidget(dashed);
  auto* hint = styledLabel(QStringLiteral("Selecciona un template para ver su preview."), Theme::uiFont(13), ThemeColor::ink3, empty);
  hint->setAlignment(Qt::AlignHCenter);
  emptyLayout->addWidget(hint);
  emptyLayout->addStretch();
  preview_->addWidget(empty);
  // Page 1 of the stack; rebuildPreview replaces this scroll area's content widget.
  previewScroll_ = new QScrollArea(preview_);
  previewScroll_->setObjectName(QStringLiteral("templatePreview"));
  previewScroll_->setWidgetResizable(true);
  previewScroll_->setFrameShape(QFrame::NoFrame);
  previewScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  preview_->addWidget(previewScroll_);
  layout->addWidget(preview_, 1);

  ThemeNotifier::track(this, [list, divider, listScroll] {
    list->setStyleSheet(QStringLiteral("#templateListContent { background: %1; }").arg(Theme::css(ThemeColor::surface1)));
    listScroll->setStyleSheet(QStringLiteral("#templateList { background: %1; }").arg(Theme::css(ThemeColor::surface1)));
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::css(ThemeColor::hairline)));
  });
  // Initial sync with whatever template the model already holds.
  refresh();
}

// Returns the selected row if there is one, else the first row, else nullptr when the list is
// empty.
QWidget* WizardStepTemplate::keyboardStop() const {
  for (WizardTemplateRow* row : rows_) {
    if (row->isSelected()) return row;
  }
  return rows_.empty() ? nullptr : rows_.front();
}

// Acts only on key presses on the rows; every other event, and any other watched object, goes to
// QWidget::eventFilter.
bool WizardStepTemplate::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const auto at = std::find(rows_.begin(), rows_.end(), watched);
  // Any modifier other than the keypad flag (Shift+Down, for example) leaves the key to default
  // handling, while keypad arrows still move.
  if (at == rows_.end() || (key->modifiers() & ~Qt::KeypadModifier)) return QWidget::eventFilter(watched, event);
  // Up and Down are clamped at the ends. On row 0, Up gives 0 again; on the last row, Down stays
  // on it.
  const long index = at - rows_.begin();
  const long last = static_cast<long>(rows_.size()) - 1;
  long next = -1;
  switch (key->key()) {
    case Qt::Key_Up: next = std::max(0L, index - 1); break;
    case Qt::Key_Down: next = std::min(last, index + 1); break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = last; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Chosen, and the key goes on to the wizard, whose Return is "Siguiente".
      if (!(*at)->isSelected()) (*at)->click();
      // Returning false lets the Return key continue to the row and its parents after the click.
      return false;
    default: return QWidget::eventFilter(watched, event);
  }
  WizardTemplateRow* row = rows_[static_cast<std::size_t>(next)];
  // Moving also chooses. The click runs the row's handler (model, refresh, onChosen_) before focus
  // moves.
  if (!row->isSelected()) row->click();
  row->setFocus(Qt::ShortcutFocusReason);
  // The margins of 0 horizontally and 8 vertically keep the row from sitting flush with the list's
  // edge.
  listScroll_->ensureWidgetVisible(row, 0, 8);
  // Consumes the key, so neither the row nor the scroll area also acts on it.
  return true;
}

void WizardStepTemplate::refresh() {
  // A row is selected exactly when its template equals the model's chosenTemplate.
  for (WizardTemplateRow* row : rows_) row->setSelected(model_.chosenTemplate == row->shownTemplate());
  // One stop of the Tab order for the whole list.
  QWidget* stop = keyboardStop();
  // Whether the keyboard was on a row is noted before the focus policies change, so focus can
  // follow the new stop below.
  const bool hadKeyboard = std::any_of(rows_.begin(), rows_.end(), [](const QWidget* row) { return row->hasFocus(); });
  for (WizardTemplateRow* row : rows_) row->setFocusPolicy(row == stop ? Qt::StrongFocus : Qt::NoFocus);
  // Focus moves only if it was already in the list, so a refresh triggered from elsewhere does not
  // pull the keyboard here.
  if (hadKeyboard && stop && !stop->hasFocus()) stop->setFocus(Qt::OtherFocusReason);
  // The preview is rebuilt only when the choice changed; a click on the already chosen row keeps
  // the existing preview.
  if (shown_ != model_.chosenTemplate) {
    shown_ = model_.chosenTemplate;
    rebuildPreview();
  }
  preview_->setCurrentIndex(shown_ ? 1 : 0);
}

void WizardStepTemplate::rebuildPreview() {
  // With nothing chosen there is nothing to build, since refresh shows page 0 in that case.
  if (!shown_) return;
  const domain::StudyBlueprint b = WizardPreview::templateBlueprint(*shown_);
  // Created without a parent. QScrollArea::setWidget reparents it and destroys the previous
  // content widget.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("templatePreviewContent"));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);
  auto* title = styledLabel(q(std::string(domain::displayName(*shown_))), Theme::uiFont(18, QFont::DemiBold), ThemeColor::ink0, content);
  title->setObjectName(QStringLiteral("previewTitle"));
  title->setWordWrap(true);
  layout->addWidget(title);
  auto* summary = styledLabel(q(std::string(domain::summary(*shown_))), Theme::uiFont(13), ThemeColor::ink2, content);
  summary->setObjectName(QStringLiteral("previewSummary"));
  summary->setWordWrap(true);
  layout->addWidget(summary);
  auto* stats = new QWidget(content);
  auto* statsLayout = new QHBoxLayout(stats);
  statsLayout->setContentsMargins(0, 6, 0, 6);
  statsLayout->setSpacing(18);
  // The three counts are the sizes of the blueprint's dictionary, timepoints and catalogs, cast to
  // int for display.
  statsLayout->addWidget(statCount(static_cast<int>(b.dictionary.size()), QStringLiteral("variables"), stats));
  statsLayout->addWidget(statCount(static_cast<int>(b.timepoints.size()), QStringLiteral("timepoints"), stats));
  statsLayout->addWidget(statCount(static_cast<int>(b.catalogs.size()), QStringLiteral("catálogos"), stats));
  statsLayout->addStretch();
  layout->addWidget(stats);
  layout->addWidget(sectionList(QStringLiteral("Timepoints"), WizardPreview::timepointItems(b), content));
  layout->addWidget(sectionList(QStringLiteral("Catálogos"), WizardPreview::catalogItems(b), content));
  layout->addWidget(sectionList(QStringLiteral("Variables"), WizardPreview::variableItems(b), content));
  layout->addStretch();
  ThemeNotifier::track(content, [content] {
    content->setStyleSheet(QStringLiteral("#templatePreviewContent { background: %1; }").arg(Theme::css(ThemeColor::paper)));
  });
  previewScroll_->setWidget(content);
}

}  // namespace sarvel::app
