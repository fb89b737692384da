#include "app/platform/app_style.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
#include <QToolButton>

#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"

namespace sarvel::app {
namespace {

bool isTextArea(const QWidget* widget) {
  return qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

// Text fields mark focus however it came, since that is where typing goes; other controls only
// once the keyboard has moved focus in their window.
bool isTextField(const QWidget* widget) {
  return isTextArea(widget) || qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// Fusion outlines fields in a shade of the window colour, which all but vanishes on dark paper;
// fields are outlined in the placeholder's ink instead, toned down, so they stand out in both
// appearances.
void drawFieldFrame(QPainter* painter, const QStyleOption* option, qreal radius = 2) {
  QColor ink = option->palette.color(QPalette::PlaceholderText);
  ink.setAlphaF(0.8f);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(Theme::composite(ink, option->palette.color(QPalette::Base)), 1));
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter->restore();
}

bool keyboardFocus(const QStyleOption* option) {
  return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

}  // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::install() {
  QApplication::setStyle(new AppStyle());
  ThemeNotifier::install();
}

void AppStyle::drawFocusRing(QPainter* painter, const QRectF& rect, qreal radius, const QColor& background) {
  QColor ring = Theme::color(ThemeColor::accent);
  // On a fill of the accent itself (a selected row), the accent would vanish. A translucent
  // fill (the accent's tint) lies on the paper.
  QColor under = background;
  if (under.isValid() && under.alphaF() < 1) under = Theme::composite(under, Theme::color(ThemeColor::paper));
  if (under.isValid() && Theme::contrast(ring, under) < 3) ring = Theme::inkOn(under);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(ring, 2));
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
  painter->restore();
}

bool AppStyle::showsFocus(const QWidget* widget) {
  if (!widget || !widget->hasFocus()) return false;
  return isTextField(widget) || widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
  switch (element) {
    case PE_FrameFocusRect: {
      // Fusion's own mark is a faint tint; tool buttons, list and table cells, check boxes
      // get the ring instead. Item views claim a keyboard focus change for every focused cell,
      // so the window says whether the keyboard has moved focus.
      if (!(option->state & State_KeyboardFocusChange)) return;
      if (widget && !widget->window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
      // Tool buttons ask for a mark well inside their frame; the ring goes round the button.
      const QRect rect = qobject_cast<const QToolButton*>(widget) ? widget->rect() : option->rect;
      QColor background = option->palette.color(QPalette::Window);
      if (const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
          focus && focus->backgroundColor.isValid()) {
        background = focus->backgroundColor;
      }
      drawFocusRing(painter, QRectF(rect), 3, background);
      return;
    }
    case PE_FrameLineEdit:
      drawFieldFrame(painter, option);
      if (option->state & State_HasFocus) {
        drawFocusRing(painter, QRectF(option->rect), 3, option->palette.color(QPalette::Base));
      }
      return;
    case PE_Frame:
      if (!isTextArea(widget)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
      }
      // A multi-line field is framed like a one-line field, focus included (Fusion frames it
      // the same focused or not).
      drawFieldFrame(painter, option);
      if (option->state & State_HasFocus) drawFocusRing(painter, QRectF(option->rect), 3, option->palette.color(QPalette::Base));
      return;
    case PE_IndicatorCheckBox:
      // A check box is a small field: outlined like one, so its box shows on dark paper.
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      drawFieldFrame(painter, option, 1);
      return;
    case PE_PanelButtonCommand:
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      if (keyboardFocus(option)) drawFocusRing(painter, QRectF(option->rect), 3, option->palette.color(QPalette::Button));
      return;
    default:
      QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const {
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  // A choice menu: Fusion only tints its outline.
  if (control == CC_ComboBox && keyboardFocus(option)) {
    drawFocusRing(painter, QRectF(option->rect), 3, option->palette.color(QPalette::Button));
  }
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  // Room for the whole focus ring around a multi-line field's text, as a one-line field has.
  if (metric == PM_DefaultFrameWidth && isTextArea(widget)) return 2;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

QIcon AppStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
  const QIcon base = QProxyStyle::standardIcon(icon, option, widget);
  switch (icon) {
    // The style takes these symbols from the icon theme, drawn for one appearance; a field's
    // clear button, arrows and the file dialog's tools take the theme's ink instead.
    case SP_LineEditClearButton:
    case SP_ArrowBack:
    case SP_ArrowForward:
    case SP_ArrowLeft:
    case SP_ArrowRight:
    case SP_ArrowUp:
    case SP_ArrowDown:
    case SP_FileDialogToParent:
    case SP_FileDialogNewFolder:
    case SP_FileDialogDetailedView:
    case SP_FileDialogListView:
    case SP_FileDialogInfoView:
    case SP_FileDialogContentsView:
    case SP_BrowserReload:
    case SP_BrowserStop:
      return SymbolIcon::themed(base, ThemeColor::ink1);
    default:
      return base;
  }
}

}  // namespace sarvel::app
