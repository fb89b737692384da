#pragma once
// The application mark drawn as vector shapes at any side: warm paper with rounded corners, a
// faint ruled grid, an accent header bar and two translucent data blocks, with a soft shadow.
#include <QWidget>

#include "app/platform/sarvel_icon_geometry.h"

namespace sarvel::app {

class SarvelIcon : public QWidget {
  Q_OBJECT
 public:
  explicit SarvelIcon(double size, QWidget* parent = nullptr);

  const SarvelIconGeometry& markGeometry() const { return geometry_; }
  // Paints the mark (without its shadow) with its top-left corner at the painter's origin.
  static void paint(QPainter& painter, const SarvelIconGeometry& geometry, const QColor& accent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SarvelIconGeometry geometry_;
};

}  // namespace sarvel::app
