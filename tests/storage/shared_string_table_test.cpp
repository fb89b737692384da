// The shared-string table keeps where each item lies in about a byte per item: every item of
// a table, empty ones and long ones, across many marks, is given back as it was written.
#include "core/storage/shared_string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sarvel::storage {
namespace {

TEST(SharedStringTable, EveryItemReadsBackWhateverItsLengthAndPlace) {
  // Lengths around the one-byte and two-byte boundaries of the length encoding, and past
  // them, in a pattern that does not repeat with the marks.
  const std::size_t lengths[] = {0, 1, 127, 128, 129, 0, 16383, 16384, 70000, 3, 0, 0, 255};
  std::vector<std::string> items;
  std::string document = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  for (std::size_t i = 0; i < 1000; ++i) {
    const std::size_t length = lengths[(i * 7) % std::size(lengths)];
    std::string text(length, static_cast<char>('a' + i % 26));
    if (!text.empty()) text.back() = static_cast<char>('0' + i % 10);
    document += text.empty() && i % 2 == 0 ? "<si/>" : "<si><t>" + text + "</t></si>";
    items.push_back(std::move(text));
  }
  const SharedStringTable table = SharedStringTable::parse(document + "</sst>");
  ASSERT_EQ(table.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto text = table.at(i);
    ASSERT_TRUE(text.has_value()) << i;
    EXPECT_EQ(*text, items[i]) << i;
  }
  // From the last item back to the first, as cells name them in any order.
  for (std::size_t i = items.size(); i-- > 0;) EXPECT_EQ(table.at(i), items[i]) << i;
  EXPECT_EQ(table.at(items.size()), std::nullopt);
  EXPECT_EQ(SharedStringTable::parse(R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)").at(0), std::nullopt);
}

}  // namespace
}  // namespace sarvel::storage
