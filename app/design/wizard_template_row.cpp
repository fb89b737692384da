#include "app/design/wizard_template_row.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>

#include "app/platform/app_style.h"
#include "app/platform/theme.h"

namespace sarvel::app {
namespace {
constexpr int kPadding = 10;
constexpr int kLineGap = 4;
}  // namespace

WizardTemplateRow::WizardTemplateRow(domain::StudyTemplate shownTemplate, QWidget* parent)
    : QAbstractButton(parent), template_(shownTemplate) {
  setObjectName(QStringLiteral("templateRow_") + QString::fromLatin1(domain::rawValue(template_).data()));
  setText(QString::fromStdString(std::string(domain::displayName(template_))));
  setCursor(Qt::PointingHandCursor);
  // As tall as its lines at the width it gets: a list that shows its scroll bar is narrower than
  // the size hint's width, and a fixed height would cut a line that wraps there.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WizardTemplateRow::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

// The title broken into lines of the given width, cut after the second line.
QString WizardTemplateRow::titleText(int width) const {
  const QFont font = Theme::uiFont(13, QFont::DemiBold);
  QTextLayout layout(text(), font);
  layout.beginLayout();
  QStringList lines;
  for (int i = 0; i < 2; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    lines << text().mid(line.textStart(), line.textLength()).trimmed();
  }
  const bool more = layout.createLine().isValid();
  layout.endLayout();
  if (more && !lines.isEmpty()) {
    lines.back() = QFontMetrics(font).elidedText(lines.back() + QStringLiteral("…"), Qt::ElideRight, width);
  }
  return lines.join(QLatin1Char('\n'));
}

// The specialty broken into lines of the given width: it is shown whole, however many lines
// that takes (a title longer than two lines is the only text cut).
QStringList WizardTemplateRow::specialtyLines(int width) const {
  const QString specialty = QString::fromStdString(std::string(domain::specialty(template_)));
  QTextLayout layout(specialty, Theme::uiFont(11));
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines << specialty.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

int WizardTemplateRow::heightForWidth(int width) const {
  const int inner = width - 2 * kPadding;
  const int titleLines = titleText(inner).count(QLatin1Char('\n')) + 1;
  const int specialtyLineCount = std::max<int>(1, static_cast<int>(specialtyLines(inner).size()));
  return kPadding * 2 + titleLines * QFontMetrics(Theme::uiFont(13, QFont::DemiBold)).lineSpacing() + kLineGap +
         specialtyLineCount * QFontMetrics(Theme::uiFont(11)).lineSpacing();
}

QSize WizardTemplateRow::sizeHint() const { return {264, heightForWidth(264)}; }

void WizardTemplateRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, 8, 8);
  // The list lies on surface1; the row's tint or hover lies over it, and the texts on both.
  QColor under = Theme::color(ThemeColor::surface1);
  const QColor fill = selected_ ? Theme::color(ThemeColor::accentTint) : underMouse() ? Theme::color(ThemeColor::hover) : QColor();
  if (fill.isValid()) {
    painter.fillPath(path, fill);
    under = Theme::composite(fill, under);
  }
  painter.setPen(QPen(Theme::color(selected_ ? ThemeColor::accent : ThemeColor::hairline), selected_ ? 1.0 : 0.5));
  painter.drawPath(path);

  const int inner = width() - 2 * kPadding;
  const QString title = titleText(inner);
  const QFont titleFont = Theme::uiFont(13, QFont::DemiBold);
  const int titleHeight = (title.count(QLatin1Char('\n')) + 1) * QFontMetrics(titleFont).lineSpacing();
  painter.setFont(titleFont);
  painter.setPen(Theme::color(ThemeColor::ink0));
  painter.drawText(QRect(kPadding, kPadding, inner, titleHeight), Qt::AlignLeft | Qt::AlignTop, title);
  painter.setFont(Theme::uiFont(11));
  painter.setPen(Theme::readable(Theme::color(ThemeColor::ink3), under, Theme::kTextContrast));
  const QStringList specialty = specialtyLines(inner);
  const int lineSpacing = QFontMetrics(Theme::uiFont(11)).lineSpacing();
  painter.drawText(QRect(kPadding, kPadding + titleHeight + kLineGap, inner,
                         static_cast<int>(specialty.size()) * lineSpacing),
                   Qt::AlignLeft | Qt::AlignTop, specialty.join(QLatin1Char('\n')));
  if (AppStyle::showsFocus(this)) AppStyle::drawFocusRing(&painter, QRectF(rect()), 8, under);
}

}  // namespace sarvel::app
