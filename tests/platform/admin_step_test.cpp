/*
 * Tests admin_step_command and the shell script it returns. The command is "/bin/sh -c" with a
 * fixed script, then a name for $0, and then plain arguments: the protected folder, the source
 * folder, the setup name, the file count, each file's name and hash, and the two operation words.
 * StepRun builds a source folder of hashed files and runs the command as the current user. Its
 * fake setup program records its working folder and arguments, so the tests can see whether and
 * how it ran.
 */
#include "platform/admin_step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/hashes.h"
#include "support/temp_dir.h"

namespace vantor::platform {
namespace admin_step_test {

using test::read_file;
using test::sha256_hex;
using test::TempDir;
using test::write_file;

TEST(AdminStepCommand, EveryPathAndNameIsOneArgument) {
  const AdminStepRequest request{
      .protected_folder = "/opt/Vantor Easy Anti-Cheat setup",
      .source_folder = "/home/ann/My \"Games\" $HOME/Vantor/EasyAntiCheat",
      .files = {{"EasyAntiCheat_EOS_Setup.exe", std::string(64, 'a')}, {"Licenses/EULA (1).txt", std::string(64, 'b')}},
      .setup_name = "EasyAntiCheat_EOS_Setup.exe",
      .operation = {"install", "0123456789abcdef0123456789abcdef"}};
  const auto command = admin_step_command(request);
  // The 3 shell words, $0, two folders, the setup name, the count, two name-hash pairs and two
  // operation words make 14.
  ASSERT_EQ(command.size(), 14u);
  EXPECT_EQ(command[0], "/bin/sh");
  EXPECT_EQ(command[1], "-c");
  // The script is the same text for every install: no path is written into it.
  EXPECT_EQ(command[2].find("/home/"), std::string::npos);
  // The script is compared with the one for an empty request. Paths with quotes, '$' or spaces
  // therefore reach the shell only as separate arguments.
  EXPECT_EQ(command[2], admin_step_command({})[2]);
  const std::vector<std::string> rest(command.begin() + 3, command.end());
  // The count is written as text ("2"), and the files follow as name-hash pairs in request order.
  EXPECT_EQ(rest, (std::vector<std::string>{"vantor-eac-step", "/opt/Vantor Easy Anti-Cheat setup",
                                            "/home/ann/My \"Games\" $HOME/Vantor/EasyAntiCheat",
                                            "EasyAntiCheat_EOS_Setup.exe", "2", "EasyAntiCheat_EOS_Setup.exe",
                                            std::string(64, 'a'), "Licenses/EULA (1).txt", std::string(64, 'b'),
                                            "install", "0123456789abcdef0123456789abcdef"}));
}

// The generated script prints $PWD and then each argument, one per line, into `record`, and exits
// with the given code.
std::string setup_program(const std::filesystem::path& record, int exit_code) {
  return "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > '" + record.string() + "'\nexit " + std::to_string(exit_code) +
         "\n";
}

// Runs the step's script as the current user (no prompt), with the protected folder inside a
// temporary folder, on an install folder whose path holds spaces, quotes and '$'.
struct StepRun {
  StepRun() {
    check("EasyAntiCheat_EOS_Setup.exe", setup_program(record, 0));
    check("Licenses/EULA.txt", "terms\n");
    check("empty.dat", "");
  }

  // Puts a file in the source folder and records its hash as the launcher's check would.
  void check(const std::string& rel, const std::string& content) {
    write_file(source / rel, content);
    // Checking a name again replaces its hash. The failure cases rely on this when they rewrite
    // the setup program with a different exit code.
    std::erase_if(files, [&](const AdminStepFile& f) { return f.relative_name == rel; });
    files.push_back({rel, sha256_hex(content)});
  }

  ExitStatus run() {
    auto command = admin_step_command({.protected_folder = protected_folder,
                                       .source_folder = source,
                                       .files = files,
                                       .setup_name = "EasyAntiCheat_EOS_Setup.exe",
                                       .operation = {"install", "abc"}});
    // The first word is the shell program; the rest, starting at "-c", become its arguments.
    const std::filesystem::path shell = command.front();
    command.erase(command.begin());
    auto process = spawn_process({.program = shell, .args = command, .output = OutputStreams::Discard});
    EXPECT_TRUE(process.has_value());
    auto status = process->wait();
    EXPECT_TRUE(status.has_value());
    return *status;
  }

  TempDir dir;
  // The source path holds a double quote, "$HOME" and backticks. Any expansion by the script would
  // change the path and break the copy.
  std::filesystem::path source = dir / "My \"Games\" $HOME `x`" / "EasyAntiCheat";
  std::filesystem::path protected_folder = dir / "Vantor Easy Anti-Cheat setup";
  std::filesystem::path record = dir / "setup-ran";
  std::vector<AdminStepFile> files;
};

TEST(StepScript, CopiesChecksRunsTheCopyAndCleansUp) {
  StepRun step;
  // A leftover file from an earlier run must not stop the step.
  write_file(step.protected_folder / "stale", "from an earlier step");
  const ExitStatus status = step.run();
  ASSERT_TRUE(status.has_code);
  EXPECT_EQ(status.code, 0);
  // The setup ran from the copy folder inside the protected folder, with the operation words as
  // its arguments. After success the protected folder is removed.
  EXPECT_EQ(read_file(step.record), (step.protected_folder / "EasyAntiCheat").string() + "\ninstall\nabc\n");
  EXPECT_FALSE(std::filesystem::exists(step.protected_folder));
}

// The script's own failures use small codes. A changed file fails the hash check, and a missing
// file fails the copy; in both cases the setup never runs. The setup's own code passes through.
// When that code equals one the script uses itself, or the prompt's 126 as the case names it, it
// is replaced by kStepSetupCodeHidden.
TEST(StepScript, ReportsItsOwnFailuresWithSmallCodes) {
  struct Case {
    const char* name;
    std::function<void(StepRun&)> arrange;
    int code;
    bool setup_ran;
  } cases[] = {
      {"changed after the check", [](StepRun& s) { write_file(s.source / "Licenses/EULA.txt", "other\n"); },
       kStepNotTheCheckedFiles, false},
      {"missing source", [](StepRun& s) { std::filesystem::remove(s.source / "empty.dat"); }, kStepCannotCopy, false},
      {"setup failed", [](StepRun& s) { s.check("EasyAntiCheat_EOS_Setup.exe", setup_program(s.record, 3)); }, 3, true},
      {"setup code like the script's",
       [](StepRun& s) { s.check("EasyAntiCheat_EOS_Setup.exe", setup_program(s.record, kStepCannotCopy)); },
       kStepSetupCodeHidden, true},
      {"setup code like the prompt's",
       [](StepRun& s) { s.check("EasyAntiCheat_EOS_Setup.exe", setup_program(s.record, 126)); }, kStepSetupCodeHidden,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh StepRun, so no case sees another's changes.
    StepRun step;
    c.arrange(step);
    const ExitStatus status = step.run();
    ASSERT_TRUE(status.has_code);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(std::filesystem::exists(step.record), c.setup_ran);
    // A failed step leaves its folder until the next step replaces it.
    EXPECT_TRUE(std::filesystem::exists(step.protected_folder));
  }
}

}  // namespace admin_step_test
}  // namespace vantor::platform
