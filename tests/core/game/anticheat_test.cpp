/*
 * Checks the Easy Anti-Cheat helpers: reading the product id from Settings.json, asking the setup
 * program whether Easy Anti-Cheat is installed, turning an elevated step's result into the text
 * the player sees, and refusing an elevated step before it starts. eac_verify_installation is run
 * on a shell script written at the setup program's path. The script records its working folder and
 * arguments and exits with a chosen code, so these tests rely on a POSIX shell and on file modes.
 */
#include "core/game/anticheat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/log.h"
#include "support/temp_dir.h"

namespace vantor {
namespace anticheat_test {

using test::read_file;
using test::TempDir;
using test::write_file;

// The id must be exactly 32 hex digits, given as the string value of the top-level productid key.
// Upper-case digits come back lowered, and anything else gives nullopt, including a number, a
// nested key or text that isn't JSON.
TEST(EacProductId, TakesOnly32HexDigits) {
  // The id has 32 hex digits with an upper-case half. substr(1) leaves 31 digits, and appending g
  // makes 32 characters with one that isn't hex.
  const std::string id = "0123456789abcdef0123456789ABCDEF";
  struct Case {
    const char* name;
    std::string settings;
    std::optional<std::string> id;
  } cases[] = {
      {"upper case is lowered", R"({"productid":")" + id + R"(","other":1})", "0123456789abcdef0123456789abcdef"},
      {"31 digits", R"({"productid":")" + id.substr(1) + R"("})", std::nullopt},
      {"a g", R"({"productid":")" + id.substr(1) + R"(g"})", std::nullopt},
      {"a number", R"({"productid":12})", std::nullopt},
      {"nested only", R"({"x":{"productid":")" + id + R"("}})", std::nullopt},
      {"not JSON", "productid=" + id, std::nullopt},
      {"not an object", "[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_eac_product_id(c.settings), c.id);
  }

  // With no EasyAntiCheat/Settings.json under the folder the reader gives nullopt; once the file
  // is written, it is parsed as in the cases above.
  TempDir dir;
  EXPECT_EQ(read_eac_product_id(dir.path()), std::nullopt);
  write_file(dir / "EasyAntiCheat" / "Settings.json", R"({"productid":")" + id + R"("})");
  EXPECT_EQ(read_eac_product_id(dir.path()), "0123456789abcdef0123456789abcdef");
}

// Wraps an existing file as a MatchedFile with a fixed 64-character hash, size 1 and the file
// opened read-only.
MatchedFile matched(const std::filesystem::path& path) {
  auto file = platform::ReadOnlyFile::open(path);
  EXPECT_TRUE(file.has_value());
  return MatchedFile{.path = path, .sha256 = std::string(64, 'a'), .size = 1, .file = std::move(*file)};
}

TEST(EacVerifyInstallation, AsksTheSetupProgram) {
  TempDir dir;
  const auto setup = dir / "EasyAntiCheat" / "EasyAntiCheat_EOS_Setup.exe";
  const auto record = dir / "asked";
  // Exit code 0 must read as installed and 1 as not installed. Each pass rewrites the script, so
  // the record file holds only that call's working folder and arguments.
  for (const auto& [code, installed] : {std::pair{0, true}, std::pair{1, false}}) {
    SCOPED_TRACE(code);
    // The script prints $PWD and then each argument on its own line into the record file, then
    // exits with the chosen code.
    write_file(setup, "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > '" + record.string() + "'\nexit " +
                          std::to_string(code) + "\n");
    // owner_all makes the script executable for its owner; the end of the test takes execute away
    // to make the start fail.
    std::filesystem::permissions(setup, std::filesystem::perms::owner_all);
    const auto answer = eac_verify_installation(matched(setup), "abc");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, installed);
    // The setup runs from its own folder and receives verify-installation followed by the product
    // id.
    EXPECT_EQ(read_file(record), setup.parent_path().string() + "\nverify-installation\nabc\n");
    // 1 << 20 reads the last 1 MiB of the launcher log, which is enough to reach the line just
    // written.
    EXPECT_NE(
        read_log_tail(1 << 20).find("Easy Anti-Cheat: verify-installation answered exit code: " + std::to_string(code)),
        std::string::npos);
  }

  // Without execute permission the start itself fails. The result is an error made of the setup's
  // path and the system's message, not an answer of false.
  std::filesystem::permissions(setup, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto answer = eac_verify_installation(matched(setup), "abc");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), setup.string() + ": Permission denied");
}

TEST(ExplainAdminStepResult, GivesThePlayersOutcome) {
  using End = platform::AdminStepResult::End;
  const std::filesystem::path prot = "/opt/Vantor Easy Anti-Cheat setup";
  struct Case {
    platform::AdminStepResult result;
    StepOutcome outcome;
  } cases[] = {
      {{.end = End::Ran, .code = 0}, StepOutcome::done()},
      {{.end = End::Dismissed}, StepOutcome::declined()},
      {{.end = End::NotAuthorised},
       StepOutcome::failed("this account may not install system software, or no administrator prompt could be shown")},
      {{.end = End::NoPrompt},
       StepOutcome::failed("pkexec, which asks for administrator rights, isn't installed on this PC")},
      {{.end = End::Broken, .detail = "signal: 9 (SIGKILL)"},
       StepOutcome::failed("the administrator prompt failed (signal: 9 (SIGKILL))")},
      {{.end = End::Ran, .code = platform::kStepCannotMakeFolder},
       StepOutcome::failed("the protected folder " + prot.string() + " couldn't be made")},
      {{.end = End::Ran, .code = platform::kStepCannotCopy},
       StepOutcome::failed("Easy Anti-Cheat's files couldn't be copied into " + prot.string())},
      {{.end = End::Ran, .code = platform::kStepCannotCheck},
       StepOutcome::failed("Easy Anti-Cheat's files in " + prot.string() + " couldn't be checked")},
      {{.end = End::Ran, .code = platform::kStepNotTheCheckedFiles},
       StepOutcome::failed("Easy Anti-Cheat's files in " + prot.string() +
                           " aren't the checked files, so the setup was not run")},
      {{.end = End::Ran, .code = platform::kStepSetupCodeHidden},
       StepOutcome::failed("the setup ended with an error code the step couldn't pass on")},
      {{.end = End::Ran, .code = 3}, StepOutcome::failed("the setup ended with code 3")},
  };
  // Ran with code 0 is done, Dismissed is declined, and the step's own kStep codes give texts that
  // name the protected folder. Any other code is reported as a number.
  for (const auto& c : cases) {
    // debug_text labels each case, since the cases carry no names.
    SCOPED_TRACE(c.outcome.debug_text());
    EXPECT_EQ(explain_admin_step_result(prot, c.result), c.outcome);
  }
}

// A file name with '&' can't go into the step's cmd script. The step is therefore refused with the
// script writer's message, and a WARN line is logged.
TEST(RunElevatedStep, RefusesBeforeAnyPrompt) {
  TempDir dir;
  write_file(dir / "a&b.dll", "x");
  write_file(dir / "EasyAntiCheat_EOS_Setup.exe", "x");
  EacSetup setup{.folder = dir.path()};
  setup.files.push_back({"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe", matched(dir / "EasyAntiCheat_EOS_Setup.exe")});
  setup.files.push_back({"EasyAntiCheat/a&b.dll", matched(dir / "a&b.dll")});
  const StepOutcome outcome = run_elevated_step(setup, "install abc");
  EXPECT_EQ(outcome, StepOutcome::failed("EasyAntiCheat/a&b.dll can't be written in the elevated step's script"));
  EXPECT_NE(read_log_tail(1 << 20).find("WARN Easy Anti-Cheat: the elevated step wasn't started: "
                                        "EasyAntiCheat/a&b.dll can't be written"),
            std::string::npos);

  // With the '&' file dropped, the files pass, so this refusal comes from the operation text
  // alone.
  setup.files.pop_back();
  EXPECT_EQ(run_elevated_step(setup, "install abc; reboot"),
            StepOutcome::failed("\"install abc; reboot\" isn't an operation for the setup"));
}

}  // namespace anticheat_test
}  // namespace vantor
