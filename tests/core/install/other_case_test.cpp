#include "core/install/other_case.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {
namespace other_case_test {

// Where an older build's path meets a listed one in other case alone: the file itself, a file of
// one where the other has a folder, and nothing for folders named alike that hold other files, for
// a path written alike or for one that differs in more than case. Letters beyond ASCII fold as the
// file list's rule of one name per path folds them.
TEST(OtherCaseIndexTest, MeetsAListedPathWhereAFileOfOneStandsInTheOther) {
  const std::vector<std::string> listed_paths{"bin/vantor", "readme.txt",  "data/maps/arena.pak", "docs/new.txt",
                                              "maps",       "Ünï/ÄBC.txt", "same/path.txt"};
  DestinationMap listed;
  for (const std::string& path : listed_paths) listed.emplace(path, "/games/vantor/" + path);
  struct Case {
    const char* older;
    std::optional<OtherCase> met;
  };
  const Case cases[] = {
      {"Readme.txt", OtherCase{.older = "Readme.txt", .listed = "readme.txt", .same_file = true}},
      {"üNÏ/äbc.TXT", OtherCase{.older = "üNÏ/äbc.TXT", .listed = "Ünï/ÄBC.txt", .same_file = true}},
      {"data/Maps", OtherCase{.older = "data/Maps", .listed = "data/maps", .same_file = false}},
      {"Maps/arena.pak", OtherCase{.older = "Maps", .listed = "maps", .same_file = false}},
      {"Docs/old.txt", std::nullopt},  // its folder is named alike, the file left the build
      {"readme.md", std::nullopt},     // more than case
      {"data/maps", std::nullopt},     // the listed folder itself, written alike
  };
  std::vector<std::string_view> older;
  for (const Case& c : cases) older.push_back(c.older);
  const OtherCaseIndex index(listed, older);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.older);
    const OtherCase* met = index.of_older(c.older);
    ASSERT_EQ(met != nullptr, c.met.has_value());
    if (met == nullptr) continue;
    EXPECT_EQ(met->older, c.met->older);
    EXPECT_EQ(met->listed, c.met->listed);
    EXPECT_EQ(met->same_file, c.met->same_file);
    EXPECT_EQ(index.of_listed_file(c.met->listed), c.met->same_file ? met : nullptr);
  }
  EXPECT_EQ(index.of_listed_file("bin/vantor"), nullptr);
}

}  // namespace other_case_test
}  // namespace vantor
