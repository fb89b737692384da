#pragma once
// What the welcome window shows, decided without a window: the version line, each recent
// row's two lines, and the background a capsule action or a recent row takes.
#include <QString>
#include <optional>

namespace sarvel::app {

// A choice made on the welcome window, handed to its owner.
struct WelcomeAction {
  enum class Kind { openRecent, createNew, openExisting, importREDCap };
  Kind kind = Kind::createNew;
  QString path;  // openRecent only

  static WelcomeAction openRecent(QString path) { return {Kind::openRecent, std::move(path)}; }
  static WelcomeAction of(Kind kind) { return {kind, QString()}; }
  friend bool operator==(const WelcomeAction&, const WelcomeAction&) = default;
};

class WelcomePresentation {
 public:
  enum class CapsuleBackground { pressed, hovered, rest };
  enum class RowBackground { selected, hovered, clear };

  // "Versión " followed by the application's version, "0.0" when it has none.
  static QString versionLine(const std::optional<QString>& version);
  // The file's name without its last extension: datos.final.xlsx → datos.final.
  static QString nameLine(const QString& path);
  // The path with the home folder written as "~" when the file lies inside it.
  static QString prettyPath(const QString& path, const QString& home);

  // Pressed wins over hovered; a selected row keeps its colour under the pointer.
  static CapsuleBackground capsuleBackground(bool pressed, bool hovered);
  static RowBackground rowBackground(bool selected, bool hovered);

  // The recent row the keyboard moves to from `current` (none when no row is chosen) in a list
  // of `count` rows, `page` of which are in view: Up and Down by one row, Page Up and Page Down
  // by a view, Home and End to the ends, never past them. None for another key or an empty list.
  static std::optional<int> recentRowAfterKey(std::optional<int> current, int count, int key, int page);
};

}  // namespace sarvel::app
