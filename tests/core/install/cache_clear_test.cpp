/*
 * Clears what the launcher can download again and checks the freed byte count. The test places a
 * cache file, a nested temp file, and three 10 MiB `.part` files with records and install-state
 * entries beside an installed game file. It then checks that the cache file, the part files and
 * their state entries go, while the nested temp file and the game file stay. A second call after
 * adding a `.new` file counts only that file's bytes.
 */
#include "core/install/cache_clear.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/files/install_state.h"
#include "support/installed_game.h"
#include "support/temp_dir.h"

namespace vantor {
namespace cache_clear_test {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(ClearCache, DeletesWhatCanBeFetchedAgainAndCountsItsBytes) {
  TempDir temp;
  const LauncherDirs dirs{.config = temp / "config", .data = temp / "data"};
  write_file(dirs.cache_file(), std::string(5000, 'r'));
  fs::create_directories(dirs.temp_dir());
  write_file(dirs.temp_dir() / "sub" / "kept", "k");
  const fs::path install = temp / "Vantor";
  InstallState state = test::write_installed_game(install, {{"game.bin", "g"}});
  for (const char* name : {"a.pak", "b.pak", "data/c.pak"}) {
    write_file(install / (std::string(name) + ".part.meta"), "{}");
    write_file(install / (std::string(name) + ".part"), "");
    // `resize_file` makes each part 10 MiB, so the three parts make up nearly all the freed bytes
    // that the text shows as 30 MB.
    fs::resize_file(install / (std::string(name) + ".part"), 10 * 1024 * 1024);
    state.parts.insert(name);
  }
  ASSERT_TRUE(save_install_state(state, install).has_value());

  const std::uint64_t freed = clear_cache_files(dirs, install);
  EXPECT_EQ(cache_cleared_text(freed), "Cache cleared \u00b7 30 MB freed");
  EXPECT_FALSE(fs::exists(dirs.cache_file()));
  EXPECT_TRUE(fs::exists(dirs.temp_dir() / "sub" / "kept"));
  EXPECT_TRUE(load_install_state(install).parts.empty());
  EXPECT_FALSE(fs::exists(install / "data" / "c.pak.part"));
  EXPECT_FALSE(fs::exists(install / "a.pak.part.meta"));
  EXPECT_TRUE(fs::exists(install / "game.bin"));

  write_file(dirs.temp_dir() / "launcher-2.0.new", std::string(1500, 'n'));
  // The cache file is already gone and the nested file is kept, so only the 1500 new bytes are
  // counted.
  EXPECT_EQ(clear_cache_files(dirs, install), 1500u);
}

}  // namespace cache_clear_test
}  // namespace vantor
