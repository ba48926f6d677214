/*
 * Checks three desktop-shortcut helpers: how one argument is written into an Exec line, which
 * desktop folder a user-dirs text names for a given home, and which folder each shortcut place
 * gives from a looked-up environment.
 */
#include "platform/shortcuts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vantor::platform {
namespace shortcuts_test {

struct ExecCase {
  const char* name;
  const char* argument;
  const char* written;
};

class ExecArgument : public testing::TestWithParam<ExecCase> {};

TEST_P(ExecArgument, QuotedAndEscaped) {
  EXPECT_EQ(desktop_exec_argument(GetParam().argument), GetParam().written);
}

// Two escape layers show in these literals: inside quotes $, `, " and backslash each get a
// backslash, then every backslash is doubled, so $ gains two and one backslash becomes four; %
// becomes %% unquoted, and a line feed is written as \n inside quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecArgument,
    testing::Values(ExecCase{"plain", "--minimized", "--minimized"},
                    ExecCase{"plain_path", "/opt/vantor/vantor-launcher", "/opt/vantor/vantor-launcher"},
                    ExecCase{"space", "/opt/my games/launcher", "\"/opt/my games/launcher\""},
                    ExecCase{"shell_characters", "/a/$HOME`x`\"q\"", "\"/a/\\\\$HOME\\\\`x\\\\`\\\\\"q\\\\\"\""},
                    ExecCase{"backslash", "/a\\b", "\"/a\\\\\\\\b\""}, ExecCase{"percent", "/a/100%", "/a/100%%"},
                    ExecCase{"line_feed", "/a\nb", "\"/a\\nb\""}, ExecCase{"empty", "", "\"\""}),
    [](const auto& info) { return std::string(info.param.name); });

struct UserDirsCase {
  const char* name;
  const char* text;
  const char* expected;  // nullptr: none
};

class UserDirs : public testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirs, DesktopDir) {
  const auto dir = desktop_dir_from_user_dirs(GetParam().text, "/home/ann");
  if (GetParam().expected == nullptr) {
    // The streamed message is built only when the expectation fails, that is when dir holds a
    // value, so *dir is read only then.
    EXPECT_FALSE(dir.has_value()) << *dir;
  } else {
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->string(), GetParam().expected);
  }
}

// $HOME becomes the home passed in, and "$HOME/" gives /home/ann with no trailing slash; the last
// line wins, and a commented line, relative path, unclosed quote or other keys alone give none.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDirs,
    testing::Values(UserDirsCase{"home_relative", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/ann/Desktop"},
                    UserDirsCase{"absolute", "XDG_DESKTOP_DIR=\"/data/desk\"", "/data/desk"},
                    UserDirsCase{"home_itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "/home/ann"},
                    UserDirsCase{"escaped_quote", "XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"\n", "/home/ann/a\"b"},
                    UserDirsCase{"last_wins", "XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"\n",
                                 "/home/ann/B"},
                    UserDirsCase{"commented_out", "# XDG_DESKTOP_DIR=\"$HOME/A\"\n", nullptr},
                    UserDirsCase{"relative", "XDG_DESKTOP_DIR=\"Desktop\"\n", nullptr},
                    UserDirsCase{"unclosed", "XDG_DESKTOP_DIR=\"$HOME/A\n", nullptr},
                    UserDirsCase{"other_keys_only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShortcutFolder, FromTheXdgVariablesOrHome) {
  // The relative XDG_DATA_HOME is ignored, so Programs falls back to HOME; once HOME is erased,
  // Programs and Desktop both give none.
  std::map<std::string, std::string> vars = {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "relative/ignored"}};
  const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(shortcut_folder(ShortcutPlace::Programs, env), "/home/ann/.local/share/applications");
  EXPECT_EQ(shortcut_folder(ShortcutPlace::Startup, env), "/home/ann/.config/autostart");
  vars["XDG_CONFIG_HOME"] = "/cfg";
  EXPECT_EQ(shortcut_folder(ShortcutPlace::Startup, env), "/cfg/autostart");
  EXPECT_EQ(shortcut_folder(ShortcutPlace::Desktop, env), "/home/ann/Desktop");  // no user-dirs.dirs in /cfg
  vars.erase("HOME");
  EXPECT_EQ(shortcut_folder(ShortcutPlace::Desktop, env), std::nullopt);
  EXPECT_EQ(shortcut_folder(ShortcutPlace::Programs, env), std::nullopt);
}

}  // namespace shortcuts_test
}  // namespace vantor::platform
