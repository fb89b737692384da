/*
 * Checks the icon geometry. forSize lays out a 64-point design and scales it by size over 64, so
 * each measure is a count of units, while the shadow blur and offset stay in points. gridLinesFor
 * places four horizontal and three vertical lines by scaling unit positions to a rectangle's width
 * and height. The paper colours are fixed values.
 */
#include "app/platform/sarvel_icon_geometry.h"

#include <gtest/gtest.h>

namespace sarvel::app {
namespace {

void expectRect(const QRectF& actual, double x, double y, double w, double h) {
  EXPECT_DOUBLE_EQ(actual.x(), x);
  EXPECT_DOUBLE_EQ(actual.y(), y);
  EXPECT_DOUBLE_EQ(actual.width(), w);
  EXPECT_DOUBLE_EQ(actual.height(), h);
}

TEST(SarvelIconGeometry, AtSixtyFourPointsOneUnitIsOnePoint) {
  const SarvelIconGeometry g = SarvelIconGeometry::forSize(64);
  EXPECT_DOUBLE_EQ(g.unit, 1);
  EXPECT_DOUBLE_EQ(g.cornerRadius, 13);
  EXPECT_DOUBLE_EQ(g.borderWidth, 1);
  EXPECT_DOUBLE_EQ(g.gridLineWidth, 0.75);
  expectRect(g.paper, 0, 0, 64, 64);
  expectRect(g.gridFrame, 2, 2, 60, 60);
  expectRect(g.header, 14, 14, 36, 6);       // x 14 to 50, y 14 to 20
  expectRect(g.firstBlock, 14, 30, 8, 10);   // x 14 to 22, y 30 to 40
  expectRect(g.secondBlock, 32, 40, 10, 10); // x 32 to 42, y 40 to 50
}

TEST(SarvelIconGeometry, AtOneHundredThirtyTwoPointsTheShadowStaysInPoints) {
  // 132 / 64 gives a unit of 2.0625. So a header at 14 units sits at 28.875, its 36-unit width
  // becomes 74.25, and the 13-unit corner becomes 26.8125.
  const SarvelIconGeometry g = SarvelIconGeometry::forSize(132);
  expectRect(g.header, 28.875, 28.875, 74.25, 12.375);
  EXPECT_DOUBLE_EQ(g.cornerRadius, 26.8125);
  expectRect(g.gridFrame, 4.125, 4.125, 123.75, 123.75);
  EXPECT_DOUBLE_EQ(SarvelIconGeometry::kShadowBlurRadius, 18);
  EXPECT_DOUBLE_EQ(SarvelIconGeometry::kShadowOffsetY, 8);
}

TEST(SarvelIconGeometry, GridLinesAreMeasuredFromTheShapesOwnCorner) {
  struct Case {
    QRectF rect;
    double unitX, unitY;
  };
  // The origin of the rectangle never moves the lines.
  const Case cases[] = {{QRectF(0, 0, 64, 64), 1, 1}, {QRectF(2, 2, 60, 60), 60.0 / 64, 60.0 / 64},
                        {QRectF(10, 5, 128, 64), 2, 1}};
  // Units in each direction are the width or height over 64: 60/64 for the grid frame, and 2 by 1
  // for a 128 by 64 rectangle. Expected positions leave out the rectangle's x and y.
  for (const Case& c : cases) {
    const std::vector<QLineF> lines = SarvelIconGeometry::gridLinesFor(c.rect);
    ASSERT_EQ(lines.size(), 7u);
    const double ys[] = {20, 30, 40, 50};
    for (int i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(lines[i].y1(), ys[i] * c.unitY);
      EXPECT_DOUBLE_EQ(lines[i].y2(), ys[i] * c.unitY);
      EXPECT_DOUBLE_EQ(lines[i].x1(), 14 * c.unitX);
      EXPECT_DOUBLE_EQ(lines[i].x2(), 50 * c.unitX);
    }
    const double xs[] = {22, 32, 42};
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(lines[4 + i].x1(), xs[i] * c.unitX);
      EXPECT_DOUBLE_EQ(lines[4 + i].x2(), xs[i] * c.unitX);
      EXPECT_DOUBLE_EQ(lines[4 + i].y1(), 14 * c.unitY);
      EXPECT_DOUBLE_EQ(lines[4 + i].y2(), 50 * c.unitY);
    }
  }
}

TEST(SarvelIconGeometry, PaperColoursAreFixedSrgb) {
  // They do not follow the appearance: only the accent parts do.
  EXPECT_NEAR(SarvelIconGeometry::paperTop().redF(), 0.984, 1e-4);
  EXPECT_NEAR(SarvelIconGeometry::paperBottom().blueF(), 0.898, 1e-4);
  EXPECT_NEAR(SarvelIconGeometry::borderColor().greenF(), 0.827, 1e-4);
  EXPECT_NEAR(SarvelIconGeometry::gridColor().redF(), 0.796, 1e-4);
}

}  // namespace
}  // namespace sarvel::app
