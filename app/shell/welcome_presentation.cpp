/*
 * Pure functions behind the welcome window's texts, background choices and keyboard movement in
 * the recents list. None of them touches a widget, so each can be checked with plain values.
 */
#include "app/shell/welcome_presentation.h"

#include <QFileInfo>
#include <algorithm>

namespace sarvel::app {

QString WelcomePresentation::versionLine(const std::optional<QString>& version) {
  // An empty string counts as no version: both give "Versión 0.0".
  return QStringLiteral("Versión ") + (version && !version->isEmpty() ? *version : QStringLiteral("0.0"));
}

QString WelcomePresentation::nameLine(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // dot > 0 keeps a leading dot, so ".profile" stays whole, as does a name with no dot at all.
  return dot > 0 ? name.left(dot) : name;
}

QString WelcomePresentation::prettyPath(const QString& path, const QString& home) {
  // Whole folder names only: /home/ana2/x is not inside /home/ana.
  QString base = home;
  while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
  // An empty or root home would place every path inside it, so nothing is replaced.
  if (base.isEmpty() || base == QLatin1String("/")) return path;
  if (path == base) return QStringLiteral("~");
  // "/home/ana/x.xlsx" gives "~/x.xlsx"; mid starts at the slash, so the slash is kept.
  if (path.startsWith(base + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(base.size());
  return path;
}

WelcomePresentation::CapsuleBackground WelcomePresentation::capsuleBackground(bool pressed, bool hovered) {
  if (pressed) return CapsuleBackground::pressed;
  return hovered ? CapsuleBackground::hovered : CapsuleBackground::rest;
}

WelcomePresentation::RowBackground WelcomePresentation::rowBackground(bool selected, bool hovered) {
  if (selected) return RowBackground::selected;
  return hovered ? RowBackground::hovered : RowBackground::clear;
}

std::optional<int> WelcomePresentation::recentRowAfterKey(std::optional<int> current, int count, int key, int page) {
  if (count <= 0) return std::nullopt;
  const int last = count - 1;
  // A page under 1 still moves by one row.
  page = std::max(1, page);
  // With no row chosen yet, every key starts from the top; End goes to the bottom.
  const int from = current ? std::clamp(*current, 0, last) : -1;
  switch (key) {
    case Qt::Key_Down: return from < 0 ? 0 : std::min(from + 1, last);
    case Qt::Key_Up: return from < 0 ? 0 : std::max(from - 1, 0);
    case Qt::Key_PageDown: return from < 0 ? 0 : std::min(from + page, last);
    case Qt::Key_PageUp: return from < 0 ? 0 : std::max(from - page, 0);
    case Qt::Key_Home: return 0;
    case Qt::Key_End: return last;
    default: return std::nullopt;
  }
}

}  // namespace sarvel::app
