#include "app/platform/table_column_fit.h"

#include <gtest/gtest.h>

#include <numeric>

namespace sarvel::app {
namespace {

using Column = TableColumnFit::Column;

TEST(TableColumnFit, ColumnsGrowFromTheirMinimumsTowardTheirIdealsAsRoomAllows) {
  // The dictionary's columns: minimums add up to 900, ideals to 1160; the last is fixed.
  const std::vector<Column> dictionary{{160, 200}, {200, 280}, {120, 160}, {100, 120},
                                       {100, 120}, {140, 200}, {80, 80, true}};
  struct Case {
    int room;
    std::vector<int> widths;
  };
  const Case cases[] = {
      {600, {160, 200, 120, 100, 100, 140, 80}},   // short of the minimums: minimums, scrolled
      {900, {160, 200, 120, 100, 100, 140, 80}},   // exactly the minimums
      {1030, {180, 240, 140, 110, 110, 170, 80}},  // half way for every resizable column
      {1160, {200, 280, 160, 120, 120, 200, 80}},  // exactly the ideals
      {1500, {200, 280, 160, 120, 120, 200, 80}},  // beyond: ideals, the table's stretch has the rest
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TableColumnFit::widths(dictionary, c.room), c.widths) << c.room;
  }
  // Whole points that fill the room exactly, whatever the fractions.
  for (int room = 901; room < 1160; room += 7) {
    const std::vector<int> widths = TableColumnFit::widths(dictionary, room);
    EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), room) << room;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      EXPECT_GE(widths[i], dictionary[i].minimum) << room;
      EXPECT_LE(widths[i], dictionary[i].ideal) << room;
    }
    EXPECT_EQ(widths.back(), 80) << "a fixed column keeps its width";
  }
  EXPECT_TRUE(TableColumnFit::widths({}, 500).empty());
}

}  // namespace
}  // namespace sarvel::app
