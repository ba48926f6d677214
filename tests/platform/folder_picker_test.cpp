/*
 * Tests the folder picker through a fake zenity, a shell script placed first on PATH that writes
 * each argument it receives on its own line to an "args" file and then runs the test's answer.
 * Each test writes the script before calling system_folder_picker, so both the arguments passed
 * and how the answer's output and exit status are read get checked.
 */
#include "platform/folder_picker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vantor::platform {
namespace {

namespace fs = std::filesystem;

// A stand-in zenity first on PATH: records its arguments and answers as the script says.
class FolderPickerTest : public ::testing::Test {
 protected:
  void SetUp() override { env.put_first_on_path(temp.path()); }

  void fake_zenity(const std::string& answer) {
    const fs::path script = temp.path() / "zenity";
    // The redirect truncates "args" on every run, so recorded_args shows only the latest call.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << (temp.path() / "args").string() << "'\n"
                          << answer << "\n";
    ::chmod(script.c_str(), 0755);
  }
  std::string recorded_args() { return test::read_file(temp.path() / "args"); }

  test::TempDir temp;
  test::ScopedEnv env;
};

TEST_F(FolderPickerTest, ThePickedFolderComesBackAndTheDialogStartsInsideTheFolder) {
  fake_zenity("echo '/home/rook/My Games'");
  auto picked = system_folder_picker()->pick_folder("Where?", fs::path("/home/rook"));
  EXPECT_EQ(picked, fs::path("/home/rook/My Games"));
  // The start folder is passed with a trailing slash, so the dialog opens inside /home/rook rather
  // than selecting it.
  EXPECT_EQ(recorded_args(), "--file-selection\n--directory\n--title\nWhere?\n--filename=/home/rook/\n");
}

TEST_F(FolderPickerTest, CancelAndFailuresGiveNothing) {
  // A plain failure, output followed by a failing exit, and success with empty output must each
  // give nullopt.
  const char* answers[] = {"exit 1", "echo /x; exit 5", "exit 0"};
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    fake_zenity(answer);
    EXPECT_EQ(system_folder_picker()->pick_folder("Where?", std::nullopt), std::nullopt);
  }
  // Only the last run's arguments remain; with no start folder there is no --filename.
  EXPECT_EQ(recorded_args(), "--file-selection\n--directory\n--title\nWhere?\n");
}

TEST_F(FolderPickerTest, NoDialogProgramMeansNoPicker) {
  env.set("PATH", temp.path().string());  // nothing but the test's folder, which has no zenity
  EXPECT_EQ(system_folder_picker(), nullptr);
  // system_folder_picker checks PATH again on each call, so writing zenity now makes a picker
  // available.
  fake_zenity("exit 1");
  EXPECT_NE(system_folder_picker(), nullptr);
}

}  // namespace
}  // namespace vantor::platform
