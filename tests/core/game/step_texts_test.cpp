/*
 * Checks the texts for the Windows elevated Easy Anti-Cheat step, compared character for
 * character. write_setup_step builds the cmd script: it makes the protected folder under Program
 * Files, copies each EasyAntiCheat file into it and checks each non-empty copy's SHA-256 with
 * certutil and findstr. It then runs the setup with the operation and removes the folder on
 * success. write_verify_step builds the single cmd command line that copies that script into the
 * protected folder, checks its hash the same way and runs it. Failing steps exit with 61001 to
 * 61004, which explain_step_exit_code turns into the player's text.
 */
#include "core/game/step_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantor {
namespace step_texts_test {

const std::string kSha(64, 'a');
// The setup hash mixes letter cases; the script must carry it lowered.
const std::string kSetupSha = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";
const StepFolders kFolders{.windows_folder = "\\\\?\\C:\\Windows\\System32\\", .program_files = "C:\\Program Files\\"};

// The setup program must be in the list, and the zero-size file is made empty rather than copied.
std::vector<StepFileEntry> usual_files() {
  return {{"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe", kSetupSha, 10},
          {"EasyAntiCheat/Licenses/EULA.txt", kSha, 5},
          {"EasyAntiCheat/empty.dat", kSha, 0}};
}

TEST(WriteSetupStep, WritesTheScriptExactly) {
  // The operation goes onto the setup's command line after all the checks.
  const auto script = write_setup_step(kFolders, usual_files(), "install 0123abcd");
  ASSERT_TRUE(script.has_value()) << script.error();
  // p is the protected folder, i.e. Program Files plus a fixed name. d mirrors EasyAntiCheat
  // inside p, and s is the Windows folder without prefix or trailing backslash.
  const std::string p = "C:\\Program Files\\Vantor Easy Anti-Cheat setup";
  const std::string d = p + "\\EasyAntiCheat";
  const std::string s = "C:\\Windows\\System32";
  // Lines end in CRLF, and each step is (command || exit code). 61001 means a folder couldn't be
  // made and 61002 that a copy or creation failed. 61003 means certutil couldn't hash, and 61004
  // that findstr didn't find the lowered hash as a whole line of sha256.txt. Subfolders such as
  // Licenses are made before any copy. Source paths are relative to the current folder, which the
  // verify command sets to the EasyAntiCheat folder.
  const std::string expected =
      "@echo off\r\n"
      "(mkdir \"" +
      d +
      "\" || exit 61001)\r\n"
      "(mkdir \"" +
      d +
      "\\Licenses\" || exit 61001)\r\n"
      "(copy /b /y \"EasyAntiCheat_EOS_Setup.exe\" \"" +
      d +
      "\\EasyAntiCheat_EOS_Setup.exe\" >nul || exit 61002)\r\n"
      "(copy /b /y \"Licenses\\EULA.txt\" \"" +
      d +
      "\\Licenses\\EULA.txt\" >nul || exit 61002)\r\n"
      "(type nul >\"" +
      d +
      "\\empty.dat\" || exit 61002)\r\n"
      "(cd /d \"" +
      s +
      "\" || exit 61003)\r\n"
      "(\"" +
      s + "\\certutil.exe\" -hashfile \"" + d + "\\EasyAntiCheat_EOS_Setup.exe\" SHA256 >\"" + p +
      "\\sha256.txt\" || exit 61003)\r\n"
      "(\"" +
      s + "\\findstr.exe\" /l /x /i /c:\"abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\" \"" + p +
      "\\sha256.txt\" >nul || exit 61004)\r\n"
      "(\"" +
      s + "\\certutil.exe\" -hashfile \"" + d + "\\Licenses\\EULA.txt\" SHA256 >\"" + p +
      "\\sha256.txt\" || exit 61003)\r\n"
      "(\"" +
      s + "\\findstr.exe\" /l /x /i /c:\"" + kSha + "\" \"" + p +
      "\\sha256.txt\" >nul || exit 61004)\r\n"
      "(cd /d \"" +
      d +
      "\" || exit 61001)\r\n"
      "\"" +
      d + "\\EasyAntiCheat_EOS_Setup.exe\" install 0123abcd && (cd /d \"" + s + "\" & rmdir /s /q \"" + p +
      "\" & exit 0)\r\n";
  // empty.dat is made with type nul and never hashed. After the checks the script changes into d
  // and runs the setup. Only on success does it move back to s, so that p isn't its current
  // folder, then remove p and exit 0.
  EXPECT_EQ(*script, expected);
}

// Each case breaks one rule and checks the exact message. The rules cover names cmd would misread
// (&, .., a trailing dot, an empty part) and files outside EasyAntiCheat/. They also cover a hash
// like abc, names equal when case is ignored, a missing setup program, an operation with a
// command, % in the protected folder and a Windows folder that isn't ASCII.
TEST(WriteSetupStep, RefusesWhatTheScriptCantCarry) {
  struct Case {
    const char* name;
    StepFolders folders = kFolders;
    std::vector<StepFileEntry> files = usual_files();
    std::string operation = "install abc";
    std::string error;
  } cases[] = {
      {.name = "ampersand in a name",
       .files = {{"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe", kSha, 1}, {"EasyAntiCheat/a&b.dll", kSha, 1}},
       .error = "EasyAntiCheat/a&b.dll can't be written in the elevated step's script"},
      {.name = "dot-dot part",
       .files = {{"EasyAntiCheat/../x.dll", kSha, 1}},
       .error = "EasyAntiCheat/../x.dll can't be written in the elevated step's script"},
      {.name = "part ending in a dot",
       .files = {{"EasyAntiCheat/dir./x.dll", kSha, 1}},
       .error = "EasyAntiCheat/dir./x.dll can't be written in the elevated step's script"},
      {.name = "empty part",
       .files = {{"EasyAntiCheat//x.dll", kSha, 1}},
       .error = "EasyAntiCheat//x.dll can't be written in the elevated step's script"},
      {.name = "outside the folder",
       .files = {{"Binaries/x.dll", kSha, 1}},
       .error = "Binaries/x.dll isn't in EasyAntiCheat/"},
      {.name = "no SHA-256",
       .files = {{"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe", "abc", 1}},
       .error = "EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe's hash isn't a SHA-256"},
      {.name = "listed twice",
       .files = {{"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe", kSha, 1},
                 {"EasyAntiCheat/easyanticheat_eos_setup.EXE", kSha, 1}},
       .error = "EasyAntiCheat/easyanticheat_eos_setup.EXE is listed twice"},
      {.name = "no setup program",
       .files = {{"EasyAntiCheat/Settings.json", kSha, 1}},
       .error = "the file list has no EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe"},
      {.name = "operation with a command",
       .operation = "install x & calc",
       .error = "\"install x & calc\" isn't an operation for the setup"},
      {.name = "percent in Program Files",
       .folders = {.windows_folder = "C:\\Windows\\System32", .program_files = "C:\\100%"},
       .error = "the protected folder (C:\\100%\\Vantor Easy Anti-Cheat setup) has a '%' in it, which the elevated "
                "step doesn't take. Move Vantor (SETTINGS \u203A MOVE) into a folder without % in its path"},
      {.name = "Windows' folder not ASCII",
       .folders = {.windows_folder = "C:\\Wíndows", .program_files = "C:\\Program Files"},
       .error = "Windows' folder (C:\\Wíndows) isn't plain ASCII, which the elevated step's script needs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto script = write_setup_step(c.folders, c.files, c.operation);
    ASSERT_FALSE(script.has_value());
    EXPECT_EQ(script.error(), c.error);
  }
}

TEST(WriteSetupStep, RefusesALineLongerThanCmdTakes) {
  // A 4000-character folder name pushes one script line past cmd's line length; the message begins
  // with fixed text followed by the figures.
  const std::string deep = "EasyAntiCheat/" + std::string(4000, 'a') + "/" + std::string(100, 'b');
  std::vector<StepFileEntry> files = {{"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe", kSha, 1}, {deep, kSha, 1}};
  const auto script = write_setup_step(kFolders, files, "install abc");
  ASSERT_FALSE(script.has_value());
  EXPECT_TRUE(script.error().starts_with("a line of the elevated step's script is too long for cmd ("))
      << script.error();
}

TEST(CheckCommandLineText, NamesTheRefusedCharacter) {
  const std::string advice =
      " in it, which the elevated step doesn't take. Move Vantor (SETTINGS \u203A MOVE) into a folder without % in "
      "its path";
  struct Case {
    std::string value;
    std::string error;  // empty: accepted
  } cases[] = {
      {"C:\\Games\\Vantor", ""},
      {"C:\\Games (x86)\\V'an tor", ""},
      {"", "X can't be written on the elevated command line"},
      {"\\\\?\\C:\\Games", "X can't be written on the elevated command line"},
      {"C:\\50%", "X (C:\\50%) has a '%'" + advice},
      {"C:\\\"q\"", "X (C:\\\"q\") has a '\"'" + advice},
      {"C:\\a\tb", "X (C:\\a\tb) has a '\\t'" + advice},
      {"C:\\a\x01", "X (C:\\a\x01) has a '\\u{1}'" + advice},
      {"C:\\a\u0085", "X (C:\\a\u0085) has a '\\u{85}'" + advice},
      {"C:\\a\x7f", "X (C:\\a\x7f) has a '\\u{7f}'" + advice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto checked = check_command_line_text("X", c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value());
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

// The whole step is one cmd /C line with AutoRun off (/D), extensions on and delayed expansion
// off. /S strips only the outer quotes, so the inner quoted paths pass through.
TEST(WriteVerifyStep, WritesTheCommandExactly) {
  const std::string hash = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
  const auto command = write_verify_step(kFolders, "\\\\?\\D:\\Games\\Vantor\\EasyAntiCheat",
                                         "C:\\Users\\Ann\\AppData\\Local\\Temp\\vantor-eac-step-1-2.cmd", hash);
  ASSERT_TRUE(command.has_value()) << command.error();
  const std::string p = "C:\\Program Files\\Vantor Easy Anti-Cheat setup";
  const std::string s = "C:\\Windows\\System32";
  EXPECT_EQ(command->program, s + "\\cmd.exe");
  // Any old protected folder is removed first. The copied step.cmd is then hashed and compared
  // with the given hash, lowered. Only then does the command change into the EasyAntiCheat folder
  // (61002 on failure) and run the script.
  EXPECT_EQ(
      command->parameters,
      "/D /E:ON /V:OFF /S /C \"(if exist \"" + p + "\\\" rmdir /s /q \"" + p + "\") & (mkdir \"" + p +
          "\" || exit 61001) & (copy /b /y \"C:\\Users\\Ann\\AppData\\Local\\Temp\\vantor-eac-step-1-2.cmd\" \"" + p +
          "\\step.cmd\" >nul || exit 61002) & (cd /d \"" + s + "\" || exit 61003) & (\"" + s +
          "\\certutil.exe\" -hashfile \"" + p + "\\step.cmd\" SHA256 >\"" + p + "\\sha256.txt\" || exit 61003) & (\"" +
          s + "\\findstr.exe\" /l /x /i /c:\"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\" \"" +
          p + "\\sha256.txt\" >nul || exit 61004) & (cd /d \"D:\\Games\\Vantor\\EasyAntiCheat\" || exit 61002) & \"" +
          p + "\\step.cmd\"\"");
}

// The protected folder is matched regardless of case, so a lower-case path inside it is still
// refused. The 8191-character cmd limit is checked on the whole command line.
TEST(WriteVerifyStep, RefusesUnsafeInputs) {
  const std::string prot = "C:\\Program Files\\Vantor Easy Anti-Cheat setup";
  struct Case {
    const char* name;
    std::string eac = "D:\\Games\\EasyAntiCheat";
    std::string script = "C:\\Temp\\step.cmd";
    std::string hash = std::string(64, 'f');
    std::string error;
  } cases[] = {
      {.name = "percent in the install folder",
       .eac = "D:\\100% Games\\EasyAntiCheat",
       .error = "Easy Anti-Cheat's folder (D:\\100% Games\\EasyAntiCheat) has a '%' in it, which the elevated step "
                "doesn't take. Move Vantor (SETTINGS \u203A MOVE) into a folder without % in its path"},
      {.name = "bad hash", .hash = "xyz", .error = "the script's hash isn't a SHA-256"},
      {.name = "install inside the protected folder",
       .eac = "c:\\program files\\vantor easy anti-cheat setup\\EasyAntiCheat",
       .error = "Easy Anti-Cheat's folder lies in " + prot + " itself"},
      {.name = "script inside the protected folder",
       .script = prot + "\\step.cmd",
       .error = "the step's script lies in " + prot + " itself"},
      {.name = "too long",
       .eac = "D:\\" + std::string(8000, 'g'),
       .error = "the elevated command line would be longer than cmd takes (8191 characters); move Vantor (SETTINGS "
                "\u203A MOVE) into a shorter folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto command = write_verify_step(kFolders, c.eac, c.script, c.hash);
    ASSERT_FALSE(command.has_value());
    EXPECT_EQ(command.error(), c.error);
  }
}

// 61001 to 61004 name the protected folder in their text. Any other non-zero code, however large,
// is reported as its decimal value.
TEST(ExplainStepExitCode, MapsEveryCode) {
  const std::string p = "P";
  struct Case {
    std::uint32_t code;
    StepOutcome outcome;
    std::string debug;
  } cases[] = {
      {0, StepOutcome::done(), "Done"},
      {61001, StepOutcome::failed("the protected folder P couldn't be made"),
       "Failed(\"the protected folder P couldn't be made\")"},
      {61002, StepOutcome::failed("Easy Anti-Cheat's files couldn't be copied into P"), ""},
      {61003, StepOutcome::failed("Easy Anti-Cheat's files in P couldn't be checked"), ""},
      {61004, StepOutcome::failed("Easy Anti-Cheat's files in P aren't the checked files, so the setup was not run"),
       ""},
      {3221225477u, StepOutcome::failed("the setup ended with code 3221225477"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const StepOutcome outcome = explain_step_exit_code(p, c.code);
    EXPECT_EQ(outcome, c.outcome);
    if (!c.debug.empty()) {
      EXPECT_EQ(outcome.debug_text(), c.debug);
    }
  }
  // debug_text prints Done, Declined, or Failed with the text quoted and its quotes and line feeds
  // escaped.
  EXPECT_EQ(StepOutcome::declined().debug_text(), "Declined");
  EXPECT_EQ(StepOutcome::failed("a \"b\"\n").debug_text(), "Failed(\"a \\\"b\\\"\\n\")");
}

}  // namespace step_texts_test
}  // namespace vantor
