// The insertion-ordered map behind the engine's registries.
#include <gtest/gtest.h>

#include "talvo/core/ordered_map.h"

// Short keys live inside their strings: every growth of the entries moves
// them, and lookups during and after the growth must still find each one.
TEST(OrderedMap, GrowthKeepsEveryKeyFindableInOrder) {
    OrderedMap<int> map;
    for (int i = 0; i < 200; ++i) map.set(std::to_string(i), i);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(*map.find(std::to_string(i)), i);
    map.erase("3");
    map.set("3", 3);
    map.set("7", 70);
    std::vector<std::string> order;
    for (const auto& [key, value] : map) order.push_back(key);
    EXPECT_EQ(order.size(), 200u);
    EXPECT_EQ(order[3], "4");
    EXPECT_EQ(order.back(), "3");
    EXPECT_EQ(*map.find("7"), 70);
    EXPECT_EQ(map.find("200"), nullptr);
}
