#include "app/data_entry/date_field_editor.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"

namespace sarvel::app {

DateFieldEditor::DateFieldEditor(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("dateText"));
  field_->setReadOnly(true);
  field_->setMaximumWidth(160);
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
  row->addWidget(field_);
  row->addWidget(pickButton_);
  row->addWidget(clearButton_);
  row->addStretch(1);

  connect(pickButton_, &QToolButton::clicked, this, &DateFieldEditor::openCalendar);
  connect(clearButton_, &QToolButton::clicked, this, [this] { Q_EMIT cleared(); });
  ThemeNotifier::track(this, [this] { applyTheme(); });
}

void DateFieldEditor::applyTheme() {
  if (!calendar_) return;
  tintCalendarArrows();
  // Weekend days are red, in a red that reads on paper.
  QTextCharFormat weekend = calendar_->weekdayTextFormat(Qt::Saturday);
  weekend.setForeground(Theme::systemColor(SystemColor::red));
  calendar_->setWeekdayTextFormat(Qt::Saturday, weekend);
  calendar_->setWeekdayTextFormat(Qt::Sunday, weekend);
}

void DateFieldEditor::display(const QString& text, std::optional<QDate> day, bool showsClear) {
  if (field_->text() != text) field_->setText(text);
  day_ = day;
  clearButton_->setVisible(showsClear);
}

QString DateFieldEditor::displayedText() const { return field_->text(); }

void DateFieldEditor::tintCalendarArrows() {
  // The month arrows stand on the calendar's accent bar. The calendar takes its arrows from the
  // style again whenever its style changes (when it is first shown, among others).
  for (const QString& name : {QStringLiteral("qt_calendar_prevmonth"), QStringLiteral("qt_calendar_nextmonth")}) {
    if (auto* arrow = calendar_->findChild<QToolButton*>(name)) {
      arrow->setIcon(SymbolIcon::tinted(arrow->icon(), Theme::inkOn(Theme::color(ThemeColor::accent))));
    }
  }
}

void DateFieldEditor::buildCalendar() {
  // A calendar is a heavy widget and a form can hold dozens of dates: it is made on first use.
  popup_ = new QWidget(this, Qt::Popup);
  auto* popupLayout = new QVBoxLayout(popup_);
  popupLayout->setContentsMargins(4, 4, 4, 4);
  calendar_ = new QCalendarWidget(popup_);
  calendar_->setObjectName(QStringLiteral("dateCalendar"));
  calendar_->setGridVisible(false);
  popupLayout->addWidget(calendar_);
  applyTheme();
  // A click on a day, or Return on the focused day, picks it.
  connect(calendar_, &QCalendarWidget::clicked, this, [this](const QDate& day) {
    popup_->hide();
    Q_EMIT picked(day);
  });
  connect(calendar_, &QCalendarWidget::activated, this, [this](const QDate& day) {
    popup_->hide();
    Q_EMIT picked(day);
  });
}

void DateFieldEditor::openCalendar() {
  if (!calendar_) buildCalendar();
  // Opening on today (or the stored day) only shows it; nothing is stored until a pick.
  const QDate start = day_.value_or(QDate::currentDate());
  calendar_->setSelectedDate(start);
  popup_->adjustSize();
  popup_->move(field_->mapToGlobal(QPoint(0, field_->height())));
  popup_->show();
  tintCalendarArrows();
  calendar_->setFocus();
}

bool DateFieldEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
        (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))) {
      openCalendar();
      return true;
    }
    if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && clearButton_->isVisible()) {
      Q_EMIT cleared();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace sarvel::app
