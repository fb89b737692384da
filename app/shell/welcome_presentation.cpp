#include "app/shell/welcome_presentation.h"

#include <QFileInfo>

namespace sarvel::app {

QString WelcomePresentation::versionLine(const std::optional<QString>& version) {
  return QStringLiteral("Versión ") + (version && !version->isEmpty() ? *version : QStringLiteral("0.0"));
}

QString WelcomePresentation::nameLine(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? name.left(dot) : name;
}

QString WelcomePresentation::prettyPath(const QString& path, const QString& home) {
  // Whole folder names only: /home/ana2/x is not inside /home/ana.
  QString base = home;
  while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
  if (base.isEmpty() || base == QLatin1String("/")) return path;
  if (path == base) return QStringLiteral("~");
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

}  // namespace sarvel::app
