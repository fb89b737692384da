/*
 * Paints the study window's frame from two strings fixed in the constructor: a tinted sidebar
 * whose width follows the widget, a hairline under a 42-point chrome bar, the study's name elided
 * at the top of the sidebar, and the counts centred in the editor column. A theme change only
 * repaints.
 */
#include "app/shell/study_frame_placeholder.h"

#include <QPainter>

#include "app/platform/plain_text.h"
#include "app/platform/theme.h"

namespace sarvel::app {

StudyFramePlaceholder::StudyFramePlaceholder(const domain::Study& study, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("studyFramePlaceholder"));
  name_ = shownText(study.name());
  summary_ = QStringLiteral("%1 sujetos \u00b7 %2 variables \u00b7 %3 catálogos")
                 .arg(study.subjects().size())
                 .arg(study.dictionary().size())
                 .arg(study.catalogs().size());
  // Only a repaint: the name and counts were captured at construction, so a later change to the
  // study does not reach this widget.
  ThemeNotifier::track(this, [this] { update(); });
}

void StudyFramePlaceholder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The sidebar is 22% of the width, held between 190 and 460: at 1000 wide it is 220, at 600 it
  // stays 190, at 2500 it stops at 460.
  const int sidebar = qBound(190, static_cast<int>(width() * 0.22), 460);
  const int bar = 42;
  painter.fillRect(rect(), Theme::color(ThemeColor::paper));
  painter.fillRect(QRect(0, 0, sidebar, height()), Theme::color(ThemeColor::surface1));
  painter.fillRect(QRect(sidebar, 0, 1, height()), Theme::color(ThemeColor::hairline));
  painter.fillRect(QRect(0, bar, width(), 1), Theme::color(ThemeColor::hairline));

  painter.setPen(Theme::color(ThemeColor::ink0));
  painter.setFont(Theme::uiFont(15, QFont::DemiBold));
  const QRect header(16, bar + 14, sidebar - 32, 24);
  painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(name_, Qt::ElideRight, header.width()));
  painter.setPen(Theme::color(ThemeColor::ink3));
  painter.setFont(Theme::uiFont(12));
  painter.drawText(QRect(sidebar, bar, width() - sidebar, height() - bar), Qt::AlignCenter, summary_);
}

}  // namespace sarvel::app
