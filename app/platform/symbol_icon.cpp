#include "app/platform/symbol_icon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIconEngine>
#include <QPalette>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <map>

namespace sarvel::app {
namespace {

// Symbol name → freedesktop icon names, best first: the one table every screen draws from.
const std::map<QString, QStringList>& table() {
  static const std::map<QString, QStringList> rows = {
      {QStringLiteral("arrow.uturn.backward"), {QStringLiteral("edit-undo")}},
      {QStringLiteral("arrow.uturn.forward"), {QStringLiteral("edit-redo")}},
      {QStringLiteral("archivebox"), {QStringLiteral("archive-insert")}},
      {QStringLiteral("books.vertical"), {QStringLiteral("documentation"), QStringLiteral("bookmarks")}},
      {QStringLiteral("calendar"), {QStringLiteral("view-calendar")}},
      {QStringLiteral("chart.bar.xaxis"), {QStringLiteral("office-chart-bar")}},
      {QStringLiteral("chevron.down.square"), {QStringLiteral("go-down")}},
      {QStringLiteral("clock"), {QStringLiteral("clock")}},
      {QStringLiteral("doc.text"), {QStringLiteral("x-office-spreadsheet"), QStringLiteral("text-x-generic")}},
      {QStringLiteral("exclamationmark.triangle.fill"), {QStringLiteral("data-warning")}},
      {QStringLiteral("function"), {QStringLiteral("code-function")}},
      {QStringLiteral("info.circle"), {QStringLiteral("help-about"), QStringLiteral("dialog-information")}},
      {QStringLiteral("list.bullet.rectangle"), {QStringLiteral("view-list-details")}},
      {QStringLiteral("lock.shield"), {QStringLiteral("security-high")}},
      {QStringLiteral("magnifyingglass"), {QStringLiteral("edit-find")}},
      {QStringLiteral("number"), {QStringLiteral("format-number-percent")}},
      {QStringLiteral("pencil"), {QStringLiteral("document-edit")}},
      {QStringLiteral("person.text.rectangle.fill"), {QStringLiteral("user-identity")}},
      {QStringLiteral("plus"), {QStringLiteral("list-add")}},
      {QStringLiteral("sidebar.left"), {QStringLiteral("sidebar-show-symbolic")}},
      {QStringLiteral("square.and.arrow.up"), {QStringLiteral("document-export")}},
      {QStringLiteral("tag"), {QStringLiteral("tag")}},
      {QStringLiteral("text.alignleft"), {QStringLiteral("format-justify-left")}},
      {QStringLiteral("trash"), {QStringLiteral("edit-delete")}},
      {QStringLiteral("xmark"), {QStringLiteral("window-close")}},
  };
  return rows;
}

// Symbols with no close match in the theme, drawn here on a 24-unit square.
using Drawer = void (*)(QPainter&);

void drawStethoscope(QPainter& p) {
  QPen pen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Ear tips, the two tubes joining into one, and the chest piece on its own tube.
  QPainterPath tubes;
  tubes.moveTo(5, 2.5);
  tubes.lineTo(5, 8);
  tubes.cubicTo(5, 12.5, 7.5, 14.5, 9.5, 14.5);
  tubes.cubicTo(11.5, 14.5, 14, 12.5, 14, 8);
  tubes.lineTo(14, 2.5);
  tubes.moveTo(9.5, 14.5);
  tubes.lineTo(9.5, 17);
  tubes.cubicTo(9.5, 20.5, 11.5, 21.5, 14, 21.5);
  tubes.cubicTo(17, 21.5, 19, 20, 19, 16.5);
  tubes.lineTo(19, 14.5);
  p.drawPath(tubes);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(19, 12), 2.6, 2.6);
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(3.8, 2.5), QPointF(6.2, 2.5));
  p.drawLine(QPointF(12.8, 2.5), QPointF(15.2, 2.5));
}

void drawWarningTriangle(QPainter& p) {
  QPainterPath triangle;
  triangle.moveTo(12, 2.5);
  triangle.lineTo(22.5, 21);
  triangle.lineTo(1.5, 21);
  triangle.closeSubpath();
  p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(triangle);
  p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(12, 9), QPointF(12, 14.5));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(12, 17.6), 1.2, 1.2);
}

void drawCheckmarkCircleFill(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(12, 12), 10, 10);
  // The tick is cut out of the disc.
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath tick;
  tick.moveTo(7.2, 12.3);
  tick.lineTo(10.6, 15.6);
  tick.lineTo(16.8, 8.8);
  p.drawPath(tick);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// The theme's "checkbox" is a bare tick and it has no radio symbol, so the two field types
// would look alike: a ticked square and a ring around a dot are drawn here.
void drawCheckmarkSquare(QPainter& p) {
  p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(3, 3, 18, 18), 3.5, 3.5);
  QPainterPath tick;
  tick.moveTo(7.5, 12.3);
  tick.lineTo(10.6, 15.4);
  tick.lineTo(16.5, 8.8);
  p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
}

void drawSmallCircleFilledCircle(QPainter& p) {
  p.setPen(QPen(Qt::black, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(12, 12), 9.2, 9.2);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(12, 12), 4, 4);
}

void drawTableCellsBadge(QPainter& p) {
  // A small table (outline, header rule, grid) with a round badge holding an ellipsis.
  QPen pen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(2, 3.5, 17, 14), 2.5, 2.5);
  p.drawLine(QPointF(2, 8), QPointF(19, 8));
  p.drawLine(QPointF(2, 12.75), QPointF(13, 12.75));
  p.drawLine(QPointF(8, 8), QPointF(8, 17.5));
  p.drawLine(QPointF(13.5, 8), QPointF(13.5, 13));
  // The badge is cut out of the table, then drawn.
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(17.5, 17), 5.6, 5.6);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawEllipse(QPointF(17.5, 17), 4.4, 4.4);
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.setPen(Qt::NoPen);
  for (double x : {15.4, 17.5, 19.6}) p.drawEllipse(QPointF(x, 17), 0.75, 0.75);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A window with a prompt: the theme has a terminal application icon but no terminal symbol.
void drawTerminal(QPainter& p) {
  p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(2, 4, 20, 16), 2.4, 2.4);
  p.drawPolyline(QPolygonF({QPointF(6.2, 9.1), QPointF(9.6, 12), QPointF(6.2, 14.9)}));
  p.drawLine(QPointF(11.5, 15.4), QPointF(16.8, 15.4));
}

// A tray with an arrow down into it; the theme's save icon is another picture, and it has no
// filled form, which the dirty state needs.
void drawTrayArrowDown(QPainter& p) {
  p.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(4, 13), QPointF(4, 20.5), QPointF(20, 20.5), QPointF(20, 13)}));
  p.drawLine(QPointF(12, 3), QPointF(12, 14.5));
  p.drawPolyline(QPolygonF({QPointF(7.8, 10.5), QPointF(12, 14.7), QPointF(16.2, 10.5)}));
}

// The same with a solid bar across the foot of the tray.
void drawTrayArrowDownFilled(QPainter& p) {
  drawTrayArrowDown(p);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawRoundedRect(QRectF(4, 17, 16, 3.5), 1, 1);
}

// A question mark in a ring; the theme's question icons are a bare mark or a speech bubble.
void drawQuestionmarkCircle(QPainter& p) {
  p.setPen(QPen(Qt::black, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(12, 12), 10, 10);
  QPainterPath mark;
  mark.moveTo(8.9, 9.3);
  mark.cubicTo(8.9, 7.4, 10.3, 6.2, 12.1, 6.2);
  mark.cubicTo(13.9, 6.2, 15.2, 7.4, 15.2, 9);
  mark.cubicTo(15.2, 10.6, 14.1, 11.3, 13.1, 11.9);
  mark.cubicTo(12.3, 12.4, 12, 12.9, 12, 13.9);
  mark.lineTo(12, 14.4);
  p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(mark);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(12, 17.6), 1.25, 1.25);
}

// A plus in a ring: the theme's "list-add" is a bare plus, the same as "plus".
void drawPlusCircle(QPainter& p) {
  p.setPen(QPen(Qt::black, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(12, 12), 10, 10);
  p.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(12, 7), QPointF(12, 17));
  p.drawLine(QPointF(7, 12), QPointF(17, 12));
}

// A closed folder with its tab, wider than tall; the theme's open-document icons are pages.
void drawFolder(QPainter& p) {
  QPainterPath folder;
  folder.moveTo(2.5, 6.5);
  folder.quadTo(2.5, 4.5, 4.5, 4.5);
  folder.lineTo(9, 4.5);
  folder.lineTo(11, 7);
  folder.lineTo(19.5, 7);
  folder.quadTo(21.5, 7, 21.5, 9);
  folder.lineTo(21.5, 17.5);
  folder.quadTo(21.5, 19.5, 19.5, 19.5);
  folder.lineTo(4.5, 19.5);
  folder.quadTo(2.5, 19.5, 2.5, 17.5);
  folder.closeSubpath();
  p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(folder);
  p.drawLine(QPointF(2.5, 10), QPointF(21.5, 10));
}

// Three people, the middle one in front: at large sizes the theme's "system-users" is a
// full-colour icon on a disc, which painted in one ink is a blot.
void drawPersonThree(QPainter& p) {
  p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(12, 8), 3.2, 3.2);
  QPainterPath front;
  front.moveTo(5.5, 20.5);
  front.cubicTo(5.5, 16, 8.5, 13.8, 12, 13.8);
  front.cubicTo(15.5, 13.8, 18.5, 16, 18.5, 20.5);
  front.closeSubpath();
  p.drawPath(front);
  for (const qreal side : {-1.0, 1.0}) {
    const qreal x = 12 + side * 7.2;
    p.drawEllipse(QPointF(x, 9.5), 2.3, 2.3);
    // The shoulders behind the one in front, seen only beside them.
    QPainterPath back;
    back.moveTo(x + side * 3.2, 18.5);
    back.cubicTo(x + side * 3.2, 15.6, x + side * 1.6, 14.2, x, 14.2);
    back.lineTo(x - side * 1.2, 14.3);
    p.drawPath(back);
  }
}

const std::map<QString, Drawer>& drawn() {
  static const std::map<QString, Drawer> rows = {
      {QStringLiteral("stethoscope"), &drawStethoscope},
      {QStringLiteral("exclamationmark.triangle"), &drawWarningTriangle},
      {QStringLiteral("checkmark.circle.fill"), &drawCheckmarkCircleFill},
      {QStringLiteral("checkmark.square"), &drawCheckmarkSquare},
      {QStringLiteral("smallcircle.filled.circle"), &drawSmallCircleFilledCircle},
      {QStringLiteral("tablecells.badge.ellipsis"), &drawTableCellsBadge},
      {QStringLiteral("terminal"), &drawTerminal},
      {QStringLiteral("square.and.arrow.down"), &drawTrayArrowDown},
      {QStringLiteral("square.and.arrow.down.fill"), &drawTrayArrowDownFilled},
      {QStringLiteral("questionmark.circle"), &drawQuestionmarkCircle},
      {QStringLiteral("plus.circle"), &drawPlusCircle},
      {QStringLiteral("folder"), &drawFolder},
      {QStringLiteral("person.3"), &drawPersonThree},
  };
  return rows;
}

QPixmap drawnPixmap(Drawer drawer, int pixels) {
  QPixmap pixmap(pixels, pixels);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(pixels / 24.0, pixels / 24.0);
  drawer(painter);
  return pixmap;
}

}  // namespace

QStringList SymbolIcon::themeNames(const QString& symbol) {
  const auto it = table().find(symbol);
  return it == table().end() ? QStringList() : it->second;
}

bool SymbolIcon::isDrawn(const QString& symbol) { return drawn().count(symbol) > 0; }

QIcon SymbolIcon::icon(const QString& symbol) {
  if (const auto it = drawn().find(symbol); it != drawn().end()) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(drawnPixmap(it->second, size));
    return icon;
  }
  static const bool themeReady = [] {
    ensureIconTheme();
    return true;
  }();
  (void)themeReady;
  for (const QString& name : themeNames(symbol)) {
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  }
  return QIcon();
}

namespace {

// `base` centred on a transparent square of `pixels`, every opaque pixel painted in `color`
// (its alpha kept as coverage).
QPixmap recolored(const QPixmap& base, int pixels, const QColor& color, qreal devicePixelRatio) {
  QPixmap result(pixels, pixels);
  result.fill(Qt::transparent);
  if (!base.isNull()) {
    QPainter painter(&result);
    painter.drawPixmap((pixels - base.width()) / 2, (pixels - base.height()) / 2, base);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
  }
  result.setDevicePixelRatio(devicePixelRatio);
  return result;
}

QPixmap themePixmap(const QIcon& icon, int pixels) {
  QPixmap base = icon.pixmap(QSize(pixels, pixels));
  if (!base.isNull() && base.size() != QSize(pixels, pixels)) {
    base = base.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return base;
}

constexpr int kIconSizes[] = {16, 24, 32, 48};

QColor disabledOr(const QColor& color) {
  if (color.isValid()) return color;
  return qApp ? QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText) : QColor(Qt::gray);
}

// Draws the icon it wraps in a theme colour of the moment (the application palette's disabled
// text for the disabled state), so one icon follows every switch of appearance.
class ThemedIconEngine final : public QIconEngine {
 public:
  ThemedIconEngine(QIcon base, ThemeColor ink) : base_(std::move(base)), ink_(ink) {}

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    const int pixels = qMax(1, qRound(qMax(size.width(), size.height()) * scale));
    const QColor color = mode == QIcon::Disabled ? disabledOr(QColor()) : Theme::color(ink_);
    return recolored(base_.pixmap(QSize(pixels, pixels), QIcon::Normal, state), pixels, color, scale);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State state) override {
    return base_.actualSize(size, QIcon::Normal, state);
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return base_.availableSizes(); }
  bool isNull() override { return base_.isNull(); }
  QIconEngine* clone() const override { return new ThemedIconEngine(base_, ink_); }
  QString key() const override { return QStringLiteral("sarvel-themed"); }

 private:
  QIcon base_;
  ThemeColor ink_;
};

}  // namespace

QPixmap SymbolIcon::pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio) {
  const int pixels = qMax(1, qRound(size * devicePixelRatio));
  const auto it = drawn().find(symbol);
  const QPixmap base = it != drawn().end() ? drawnPixmap(it->second, pixels) : themePixmap(icon(symbol), pixels);
  return recolored(base, pixels, color, devicePixelRatio);
}

QIcon SymbolIcon::themed(const QIcon& icon, ThemeColor ink) {
  // Wrapped even while null: an icon theme's icon resolves once a theme is set.
  return QIcon(new ThemedIconEngine(icon, ink));
}

QIcon SymbolIcon::tinted(const QIcon& icon, const QColor& color, const QColor& disabledColor) {
  QIcon result;
  if (icon.isNull()) return result;
  for (int size : kIconSizes) {
    const QPixmap base = themePixmap(icon, size);
    result.addPixmap(recolored(base, size, color, 1.0), QIcon::Normal);
    result.addPixmap(recolored(base, size, disabledOr(disabledColor), 1.0), QIcon::Disabled);
  }
  return result;
}

namespace {

bool themeInstalled(const QString& name) {
  if (name.isEmpty() || name == QLatin1String("hicolor")) return false;
  for (const QString& path : QIcon::themeSearchPaths()) {
    if (QFileInfo::exists(path + QLatin1Char('/') + name + QStringLiteral("/index.theme"))) return true;
  }
  return false;
}

// The family of icon themes the application draws from: the desktop's, or Breeze when the
// desktop names none (or one that is absent); always named by its light member.
QString& iconFamily() {
  static QString family;
  return family;
}

// The member of `family` for `appearance`: its dark variant ("breeze-dark" for "breeze"), where
// one is installed, on dark paper; the family itself on light paper.
QString iconThemeFor(const QString& family, Appearance appearance) {
  if (appearance == Appearance::dark) {
    for (const QString& dark : {family + QStringLiteral("-dark"), family + QStringLiteral("-Dark")}) {
      if (themeInstalled(dark)) return dark;
    }
  }
  return family;
}

void followAppearance() {
  const QString wanted = iconThemeFor(iconFamily(), Theme::currentAppearance());
  if (QIcon::themeName() != wanted) QIcon::setThemeName(wanted);
}

}  // namespace

void SymbolIcon::ensureIconTheme() {
  if (!iconFamily().isEmpty()) {
    followAppearance();
    return;
  }
  // Where Debian installs icon themes, in case the search paths miss it (a sandbox or a test
  // environment with its own data folders).
  const QString system = QStringLiteral("/usr/share/icons");
  if (!QIcon::themeSearchPaths().contains(system)) {
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << system);
  }
  QString family = QIcon::themeName();
  if (!themeInstalled(family)) family = QStringLiteral("breeze");
  // A desktop that names a dark variant names its family too.
  for (const QString& suffix : {QStringLiteral("-dark"), QStringLiteral("-Dark")}) {
    if (family.endsWith(suffix) && themeInstalled(family.chopped(suffix.size()))) family.chop(suffix.size());
  }
  iconFamily() = family;
  followAppearance();
  // Qt's own dialogs and menus draw the icon theme's symbols in the colours of one appearance:
  // a palette switch takes the icon theme of the new appearance along.
  QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::appearanceChanged, &ThemeNotifier::instance(),
                   [] { followAppearance(); });
}

}  // namespace sarvel::app
