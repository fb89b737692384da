#include "app/data_entry/date_field_editor.h"

#include <QCalendarWidget>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "app/data_entry/field_rules.h"
#include "app/platform/interface_locale.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"

namespace sarvel::app {

DateFieldEditor::DateFieldEditor(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("dateText"));
  field_->setPlaceholderText(QStringLiteral("aaaa-mm-dd"));
  field_->setToolTip(QStringLiteral("Escribe la fecha como aaaa-mm-dd; Alt+↓ abre el calendario"));
  field_->setMaximumWidth(kFieldWidth);
  field_->installEventFilter(this);
  pickButton_ = new QToolButton(this);
  pickButton_->setObjectName(QStringLiteral("datePick"));
  // The symbols in the theme's secondary ink: the icon theme's own colours vanish on dark paper.
  // Made once for all the date fields of a form.
  static const QIcon calendarIcon = SymbolIcon::themed(QIcon::fromTheme(QStringLiteral("view-calendar")), ThemeColor::ink2);
  static const QIcon clearIcon = SymbolIcon::themed(QIcon::fromTheme(QStringLiteral("edit-clear")), ThemeColor::ink2);
  pickButton_->setIcon(calendarIcon);
  pickButton_->setText(QStringLiteral("Elegir…"));  // shown when the icon theme lacks the symbol
  pickButton_->setToolTip(QStringLiteral("Elegir fecha"));
  pickButton_->setAutoRaise(true);
  clearButton_ = new QToolButton(this);
  clearButton_->setObjectName(QStringLiteral("dateClear"));
  clearButton_->setIcon(clearIcon);
  clearButton_->setText(QStringLiteral("Borrar"));
  clearButton_->setToolTip(QStringLiteral("Borrar fecha"));
  clearButton_->setAutoRaise(true);
  clearButton_->hide();
  // The field is one stop of the form's keyboard order: its keys open the calendar (Alt+Down)
  // and clear the day (erase it and confirm), so the buttons are for the pointer only.
  pickButton_->setFocusPolicy(Qt::NoFocus);
  clearButton_->setFocusPolicy(Qt::NoFocus);
  row->addWidget(field_);
  row->addWidget(pickButton_);
  row->addWidget(clearButton_);
  row->addStretch(1);

  connect(pickButton_, &QToolButton::clicked, this, &DateFieldEditor::openCalendar);
  connect(clearButton_, &QToolButton::clicked, this, [this] {
    dropDraft();
    Q_EMIT cleared();
  });
  // textEdited is sent for the user's typing only, never for setText.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    const bool first = !draft_;
    draft_ = true;
    Q_EMIT typed(first);
    // A whole day counts as soon as it is typed, as the number and text fields' keystrokes
    // do: stored now (the autosave writes it once the typing pauses), shown as typed.
    const FieldRules::TypedDate read = FieldRules::readTypedDate(text);
    if (read.kind == FieldRules::TypedDate::Kind::day) {
      setRejected(std::nullopt);
      storingTyped_ = true;
      Q_EMIT picked(read.day);
      storingTyped_ = false;
    }
    updateUnstored();
  });
  ThemeNotifier::track(this, [this] { applyTheme(); });
}

DateFieldEditor::~DateFieldEditor() {
  // Destroying a focused field sends it a loss of focus; this editor is no longer there to
  // confirm anything.
  field_->removeEventFilter(this);
}

void DateFieldEditor::applyTheme() {
  if (!calendar_) return;
  tintCalendarArrows();
  // Weekend days are red, in a red that reads on paper.
  QTextCharFormat weekend = calendar_->weekdayTextFormat(Qt::Saturday);
  weekend.setForeground(Theme::systemColor(SystemColor::red));
  calendar_->setWeekdayTextFormat(Qt::Saturday, weekend);
  calendar_->setWeekdayTextFormat(Qt::Sunday, weekend);
  // The days of the months either side are drawn in the palette's disabled text, which the
  // theme keeps faint for controls that are off; these days are picked like any other, so they
  // take the faintest ink that still reads on the paper.
  QPalette palette = calendar_->palette();
  palette.setColor(QPalette::Disabled, QPalette::Text, Theme::color(ThemeColor::ink3));
  calendar_->setPalette(palette);
}

void DateFieldEditor::display(const QString& text, std::optional<QDate> day, bool showsClear) {
  const bool storedChanged = text != shown_;
  shown_ = text;
  day_ = day;
  clearButton_->setVisible(showsClear);
  fitFieldTo(text);
  // Another field's edit shows this one again with the same value, and a day typed here
  // comes back stored: what the user is typing stays. A new value of its own (an undo, a
  // reload) replaces the draft.
  if (storingTyped_ || (draft_ && !storedChanged)) {
    updateUnstored();
    return;
  }
  dropDraft();
}

void DateFieldEditor::fitFieldTo(const QString& text) {
  // What the line edit needs around a text: its frame, its margins, the cursor and a little air.
  QStyleOptionFrame option;
  option.initFrom(field_);
  option.lineWidth = field_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field_);
  const QMargins margins = field_->textMargins();
  const QSize contents(field_->fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() + 2 * 2 + 4,
                       field_->fontMetrics().height());
  const int needed = field_->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, field_).width();
  field_->setMinimumWidth(needed);
  field_->setMaximumWidth(std::max(needed, kFieldWidth));
}

QString DateFieldEditor::displayedText() const { return field_->text(); }

std::optional<DateFieldEditor::Draft> DateFieldEditor::draft() const {
  if (!draft_) return std::nullopt;
  return Draft{field_->text(), rejected_.has_value()};
}

void DateFieldEditor::resumeDraft(const Draft& draft) {
  draft_ = true;
  field_->setText(draft.text);
  setRejected(draft.rejected ? std::optional(draft.text) : std::nullopt);
  updateUnstored();
}

void DateFieldEditor::tintCalendarArrows() {
  // The month arrows stand on the calendar's accent bar. The calendar takes its arrows from the
  // style again whenever its style changes (when it is first shown, among others).
  for (const QString& name : {QStringLiteral("qt_calendar_prevmonth"), QStringLiteral("qt_calendar_nextmonth")}) {
    if (auto* arrow = calendar_->findChild<QToolButton*>(name)) {
      arrow->setIcon(SymbolIcon::tinted(arrow->icon(), Theme::inkOn(Theme::color(ThemeColor::accent))));
    }
  }
}

void DateFieldEditor::dropDraft() {
  draft_ = false;
  setRejected(std::nullopt);
  if (field_->text() != shown_) {
    field_->setText(shown_);
    // A text too long for the field shows from its start.
    if (!field_->hasFocus()) field_->setCursorPosition(0);
  }
  updateUnstored();
}

void DateFieldEditor::revertDraft() {
  if (!draft_) return;
  Q_EMIT reverted();
  dropDraft();
}

void DateFieldEditor::updateUnstored() {
  bool unstored = false;
  if (draft_) {
    const FieldRules::TypedDate read = FieldRules::readTypedDate(field_->text());
    switch (read.kind) {
      case FieldRules::TypedDate::Kind::empty: unstored = !shown_.isEmpty(); break;
      case FieldRules::TypedDate::Kind::day: unstored = QString::fromStdString(FieldRules::isoDateText(read.day)) != shown_; break;
      case FieldRules::TypedDate::Kind::invalid: unstored = true; break;
    }
  }
  if (unstored == unstored_) return;
  unstored_ = unstored;
  Q_EMIT unstoredTextChanged();
}

void DateFieldEditor::setRejected(std::optional<QString> text) {
  if (rejected_ == text) return;
  rejected_ = std::move(text);
  Q_EMIT rejectionChanged();
}

void DateFieldEditor::confirmDraft() {
  if (!draft_) return;
  const QString typed = field_->text();
  const FieldRules::TypedDate read = FieldRules::readTypedDate(typed);
  switch (read.kind) {
    case FieldRules::TypedDate::Kind::invalid:
      // Kept for the user to mend; a day typed on the way to it (1984-07-09 of
      // 1984-07-09T10:00) is taken back, so the stored value is what it was before the typing.
      storingTyped_ = true;
      Q_EMIT reverted();
      storingTyped_ = false;
      setRejected(typed);
      return;
    case FieldRules::TypedDate::Kind::empty:
      dropDraft();
      if (!clearButton_->isHidden()) Q_EMIT cleared();  // something is stored
      return;
    case FieldRules::TypedDate::Kind::day:
      // The field shows the stored value again, which the pick then replaces (blanks
      // around the typed day go with it); the day already shown stores nothing.
      dropDraft();
      Q_EMIT picked(read.day);
      return;
  }
}

void DateFieldEditor::buildCalendar() {
  // A calendar is a heavy widget and a form can hold dozens of dates: it is made on first use.
  popup_ = new QWidget(this, Qt::Popup);
  auto* popupLayout = new QVBoxLayout(popup_);
  popupLayout->setContentsMargins(4, 4, 4, 4);
  calendar_ = new QCalendarWidget(popup_);
  calendar_->setObjectName(QStringLiteral("dateCalendar"));
  // Month and day names in the interface's language, whatever the machine's.
  const QLocale locale = interfaceLocale();
  calendar_->setLocale(locale);
  calendar_->setFirstDayOfWeek(locale.firstDayOfWeek());
  calendar_->setGridVisible(false);
  popupLayout->addWidget(calendar_);
  applyTheme();
  // A click on a day, or Return on the focused day, picks it.
  auto pick = [this](const QDate& day) {
    popup_->hide();
    dropDraft();
    Q_EMIT picked(day);
  };
  connect(calendar_, &QCalendarWidget::clicked, this, pick);
  connect(calendar_, &QCalendarWidget::activated, this, pick);
}

QPoint DateFieldEditor::calendarPosition(const QRect& field, const QSize& popup, const QRect& window) {
  // From the field's left edge, moved left as far as the window's right edge asks.
  const int x = std::max(window.left(), std::min(field.left(), window.right() + 1 - popup.width()));
  const int below = field.bottom() + 1;
  const int above = field.top() - popup.height();
  if (below + popup.height() <= window.bottom() + 1) return {x, below};
  if (above >= window.top()) return {x, above};
  // Room on neither side: as low as the window lets it be.
  return {x, std::max(window.top(), window.bottom() + 1 - popup.height())};
}

void DateFieldEditor::openCalendar() {
  if (!calendar_) buildCalendar();
  // Opening on today (or the stored day) only shows it; nothing is stored until a pick.
  const QDate start = day_.value_or(QDate::currentDate());
  calendar_->setSelectedDate(start);
  calendar_->setCurrentPage(start.year(), start.month());
  const auto place = [this] {
    const QWidget* host = window();
    popup_->move(calendarPosition(QRect(field_->mapToGlobal(QPoint(0, 0)), field_->size()), popup_->size(),
                                  QRect(host->mapToGlobal(QPoint(0, 0)), host->size())));
  };
  popup_->ensurePolished();
  popup_->adjustSize();
  place();
  popup_->show();
  // The first showing settles the calendar's size (the style's arrows): placed again with it.
  place();
  tintCalendarArrows();
  calendar_->setFocus();
}

bool DateFieldEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched != field_) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) || key->key() == Qt::Key_F4) {
      openCalendar();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (!draft_) return false;
      confirmDraft();
      return true;
    }
    if (key->key() == Qt::Key_Escape && draft_) {
      revertDraft();
      return true;
    }
  }
  // Leaving the field confirms what was typed; the calendar's popup (or the field's own
  // context menu) taking the focus is not leaving it.
  if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
    confirmDraft();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace sarvel::app
