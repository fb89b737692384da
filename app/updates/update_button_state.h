#pragma once
// What the update control shows, decided from the last status post alone: nothing survives
// from one post to the next.
#include <QString>
#include <QVariantMap>
#include <optional>

namespace sarvel::app {

struct UpdateButtonState {
  enum class Label { hidden, spinner, percent, failedSymbol, availableSymbol };

  QString state = QStringLiteral("idle");
  std::optional<QString> version;
  std::optional<double> progress;
  std::optional<QString> message;

  // Every field from the post's user information; a value of the wrong kind counts as absent.
  static UpdateButtonState fromUserInfo(const QVariantMap& userInfo);

  Label label() const;
  // "42%" for a progress of 0.426: truncated toward zero, kept within 0 and 100 for values the
  // service never sends (not finite, outside 0 to 1).
  QString percentText() const;
  QString toolTip() const;
  bool isEnabled() const;
};

}  // namespace sarvel::app
