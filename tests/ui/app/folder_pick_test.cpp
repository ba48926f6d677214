/*
 * Checks how a chosen install folder is adjusted and how the folder picker is driven.
 * folder_for_choice adds a Vantor subfolder to a non-empty folder whose name doesn't already
 * mention Vantor, and nearest_existing_folder finds where the dialog opens.
 * pick_install_folder_task stores the adjusted answer in a guarded slot and wakes the caller.
 * FakePicker returns a fixed answer and records the title and start it got, while FolderPickTest
 * builds real folders in a temporary directory.
 */
#include "ui/app/folder_pick.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/mailbox.h"
#include "support/temp_dir.h"

namespace vantor::ui {
namespace folder_pick_test {

namespace fs = std::filesystem;

// Answers like the dialog would and records where it was opened.
class FakePicker final : public platform::FolderPicker {
 public:
  explicit FakePicker(std::optional<fs::path> answer) : answer_(std::move(answer)) {}
  std::optional<fs::path> pick_folder(const std::string& title, const std::optional<fs::path>& start) override {
    this->title = title;
    this->start = start;
    return answer_;
  }
  std::string title;
  std::optional<fs::path> start;

 private:
  std::optional<fs::path> answer_;
};

class FolderPickTest : public ::testing::Test {
 protected:
  test::TempDir temp;
  // Creates the folder, and with with_file a notes.txt inside it, so the folder counts as
  // non-empty.
  fs::path folder(const std::string& name, bool with_file) {
    const fs::path path = temp.path() / name;
    fs::create_directories(path);
    if (with_file) std::ofstream(path / "notes.txt") << "x";
    return path;
  }
};

TEST_F(FolderPickTest, AFolderWithFilesGetsTheVantorSubfolderUnlessItsNameSaysVantor) {
  // The name check ignores case and matches Vantor anywhere in the name, but Vant0r, spelt with a
  // zero, doesn't match. An empty folder is used as chosen.
  const struct {
    const char* name;
    bool with_file;
    bool subfolder;
  } cases[] = {
      {"Games", true, true},  {"Games-empty", false, false}, {"VANTOR", true, false}, {"my vantor stuff", true, false},
      {"Vant0r", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path chosen = folder(c.name, c.with_file);
    EXPECT_EQ(folder_for_choice(chosen), c.subfolder ? chosen / "Vantor" : chosen);
  }
  // A folder that can't be listed is used as chosen.
  EXPECT_EQ(folder_for_choice(temp.path() / "missing"), temp.path() / "missing");
}

TEST_F(FolderPickTest, TheDialogOpensAtTheNearestExistingFolder) {
  const fs::path games = folder("Games", false);
  FakePicker picker(std::nullopt);
  (void)pick_install_folder(picker, games / "Vantor" / "deeper");
  EXPECT_EQ(picker.title, "Where should Vantor be installed?");
  EXPECT_EQ(picker.start, games);
  std::ofstream(games / "file") << "x";
  // A file gives its folder, and a relative path that doesn't exist gives none.
  EXPECT_EQ(nearest_existing_folder(games / "file"), games);
  EXPECT_EQ(nearest_existing_folder("relative/nowhere"), std::nullopt);
}

TEST_F(FolderPickTest, TheAnswerReplacesTheSlotAndACancelLeavesItAlone) {
  Guarded<std::optional<PickedFolder>> answer;
  int wakes = 0;
  const fs::path chosen = folder("Games", true);
  FakePicker picks(chosen);
  // The picked Games folder holds a file, so the stored answer becomes Games/Vantor with its
  // purpose. The later cancel neither wakes nor overwrites it, and take empties the slot.
  pick_install_folder_task(picks, chosen, answer, FolderPurpose::MoveTo, [&] { ++wakes; });
  FakePicker cancels(std::nullopt);
  pick_install_folder_task(cancels, chosen, answer, FolderPurpose::PointTo, [&] { ++wakes; });
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(take(answer), (PickedFolder{chosen / "Vantor", FolderPurpose::MoveTo}));
  EXPECT_EQ(take(answer), std::nullopt);
}

}  // namespace folder_pick_test
}  // namespace vantor::ui
