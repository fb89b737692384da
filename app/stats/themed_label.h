#pragma once
// A plain-text label drawn in one theme colour (optionally at an opacity), recoloured when
// the application palette switches appearance.
#include <QLabel>

#include "app/platform/theme.h"

namespace sarvel::app {

class ThemedLabel : public QLabel {
  Q_OBJECT
 public:
  ThemedLabel(const QString& text, const QFont& font, ThemeColor color, QWidget* parent = nullptr);

  ThemeColor colorRole() const { return color_; }
  void setColorRole(ThemeColor color);

 private:
  void restyle();

  ThemeColor color_;
};

}  // namespace sarvel::app
