#include "core/install/destination_map.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vantor {
namespace destination_map_test {

// Destinations under the folder of the first entry keep no text of their own; any other shape is
// kept whole, and every one reads back as it was given.
TEST(DestinationMapTest, EveryDestinationReadsBackAsItWasGiven) {
  struct Case {
    const char* path;
    std::string destination;
  };
  const Case cases[] = {
      {"data/a.pak", "/games/vantor/data/a.pak"},
      {"b.txt", "/games/vantor/b.txt"},
      {"c.bin", "/elsewhere/c.bin"},           // another folder
      {"d.bin", "/games/vantor/d.bin.moved"},  // not ending in its path
      {"e.bin", "/games/vantor/xe.bin"},       // ending in its path, not after a '/'
  };
  DestinationMap map;
  for (const Case& c : cases) map.emplace(c.path, c.destination);
  map.emplace("b.txt", "/games/other/b.txt");  // the first entry for a path stays

  ASSERT_EQ(map.size(), std::size(cases));
  for (const Case& c : cases) {
    EXPECT_TRUE(map.contains(c.path)) << c.path;
    EXPECT_EQ(map.at(c.path), c.destination) << c.path;
  }
  EXPECT_FALSE(map.contains("data"));
  EXPECT_FALSE(map.find("data/a").has_value());
  EXPECT_THROW((void)map.at("missing"), std::out_of_range);
}

}  // namespace destination_map_test
}  // namespace vantor
