/*
 * Checks the sentences built from std::error_code values, whose system message is spliced in
 * unchanged. Also checks folder_has_entry, which tells from a directory iterator whether a folder
 * holds anything at all.
 */
#include "core/install/folder_texts.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantor {
namespace folder_texts_test {

namespace fs = std::filesystem;

TEST(FolderTexts, CarryTheErrorsOwnTextAndThePathUnchanged) {
  const auto no_space = std::make_error_code(std::errc::no_space_on_device);
  const auto denied = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(folder_not_created_text(denied), "That folder can't be created (Permission denied).");
  EXPECT_EQ(io_error_text(no_space), "No space left on device");
  EXPECT_EQ(copy_failed_text("Game Data/level 1.pak", no_space),
            "Game Data/level 1.pak couldn't be copied (No space left on device). The game is still in the old "
            "folder.");
}

TEST(FolderTexts, FolderHasEntry) {
  test::TempDir dir;
  // A fresh temporary folder is empty, so this is false.
  EXPECT_FALSE(folder_has_entry(fs::directory_iterator(dir.path())));
  test::write_file(dir / ".hidden", "");
  // An entry whose name begins with a dot still counts, so hidden files keep a folder from being
  // empty.
  EXPECT_TRUE(folder_has_entry(fs::directory_iterator(dir.path())));
}

}  // namespace folder_texts_test
}  // namespace vantor
