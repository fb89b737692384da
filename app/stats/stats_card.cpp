/*
 * Builds the statistics card: a vertical layout holding the header label, a horizontal hairline
 * and a nested content layout that callers fill. paintEvent draws the rounded surface and border
 * behind all three. The header is stored as given and shown in upper case only through its font.
 */
#include "app/stats/stats_card.h"

#include <QPainter>
#include <QPainterPath>

#include "app/platform/theme.h"
#include "app/stats/hairline_rule.h"
#include "app/stats/themed_label.h"

namespace sarvel::app {

namespace {
constexpr double kCornerRadius = 8;
}

StatsCard::StatsCard(const QString& header, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statsCard"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  QFont font = Theme::uiFont(12, QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
  // Upper case comes from the font, so header() and setHeader work with the text as passed.
  font.setCapitalization(QFont::AllUppercase);
  header_ = new ThemedLabel(header, font, ThemeColor::ink2, this);
  header_->setObjectName(QStringLiteral("cardHeader"));
  header_->setContentsMargins(14, 10, 14, 10);
  layout->addWidget(header_);
  layout->addWidget(new HairlineRule(Qt::Horizontal, this));

  content_ = new QVBoxLayout();
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(0);
  // The content layout has no margins and no spacing, so each tab sets its own padding.
  layout->addLayout(content_);
}

QString StatsCard::header() const { return header_->text(); }

void StatsCard::setHeader(const QString& header) { header_->setText(header); }

void StatsCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by a quarter point, half the 0.5 pen, so the border's stroke lies wholly inside the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
  QPainterPath shape;
  shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
  // The fill comes first and the stroke second, so the border stays on top of the surface.
  painter.fillPath(shape, Theme::color(ThemeColor::surface1));
  painter.setPen(QPen(Theme::color(ThemeColor::hairline), 0.5));
  painter.drawPath(shape);
}

}  // namespace sarvel::app
