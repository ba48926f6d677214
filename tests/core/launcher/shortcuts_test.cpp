/*
 * Tests set_shortcut, which writes or removes a Vantor.desktop entry for a launcher executable in
 * the desktop, menu or autostart folder of a fake home made by ScopedHome. Each test creates an
 * executable file and calls set_shortcut with wanted true or false. It then checks the entry's
 * text and mode and the lines LogMark caught in the log. Failures are never returned to the
 * caller; they show up as WARN lines.
 */
#include "core/launcher/shortcuts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/log_mark.h"
#include "support/scoped_home.h"
#include "support/scoped_umask.h"
#include "support/temp_dir.h"

namespace vantor {
namespace shortcuts_test {

namespace fs = std::filesystem;
using test::LogMark;
using test::read_file;
using test::ScopedHome;
using test::write_file;

// One row of the parameterised suite: the kind passed to set_shortcut, the folder under the fake
// HOME where the entry must appear, and the text the Exec line must carry after the quoted
// executable path.
struct KindCase {
  const char* name;
  ShortcutKind kind;
  const char* folder;  // below HOME
  const char* exec_args;
};

class ShortcutKinds : public testing::TestWithParam<KindCase> {};

TEST_P(ShortcutKinds, CreatedWithItsArgumentsThenRemoved) {
  const auto& c = GetParam();
  ScopedHome home;
  // The folder name holds a space, so the Exec line expected below wraps the path in double
  // quotes.
  const fs::path exe = home.root() / "opt dir" / "vantor-launcher";
  write_file(exe, "program");
  const fs::path link = home.home() / c.folder / "Vantor.desktop";

  // Taken before the call, so logged() sees only lines written by this set_shortcut.
  LogMark mark;
  set_shortcut(c.kind, true, exe);
  ASSERT_TRUE(fs::is_regular_file(link));
  const std::string entry = read_file(link);
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Vantor\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Exec=\"" + exe.string() + "\"" + c.exec_args + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Path=" + exe.parent_path().string() + "\n"), std::string::npos) << entry;
  // The INFO line names the kind through shortcut_kind_text and gives the full path of the entry.
  EXPECT_TRUE(mark.logged("INFO " + std::string(shortcut_kind_text(c.kind)) + " shortcut: " + link.string()));

  // symlink_status is used so that a dangling link would still count as present; removing the
  // entry must leave the executable itself alone.
  set_shortcut(c.kind, false, exe);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(exe));
}

// Only the autostart row expects the ' --minimized' argument. The lambda names each instance after
// its row, for example Kinds/ShortcutKinds.CreatedWithItsArgumentsThenRemoved/autostart.
INSTANTIATE_TEST_SUITE_P(Kinds, ShortcutKinds,
                         testing::Values(KindCase{"desktop", ShortcutKind::Desktop, "Desktop", ""},
                                         KindCase{"menu", ShortcutKind::Menu, ".local/share/applications", ""},
                                         KindCase{"autostart", ShortcutKind::Autostart, ".config/autostart",
                                                  " --minimized"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Shortcut, WantedAgainRewritesTheFileAndLogsAgain) {
  ScopedHome home;
  const fs::path exe = home.root() / "vantor-launcher";
  write_file(exe, "program");
  const fs::path link = home.home() / "Desktop" / "Vantor.desktop";

  set_shortcut(ShortcutKind::Desktop, true, exe);
  const std::string first = read_file(link);
  // Overwrites the entry so the second call has something to replace. The result must equal the
  // first text, so an existing entry is rewritten in full and not left alone, and the INFO line is
  // logged again.
  write_file(link, "[Desktop Entry]\nName=Edited\n");
  LogMark mark;
  set_shortcut(ShortcutKind::Desktop, true, exe);
  EXPECT_EQ(read_file(link), first);
  EXPECT_TRUE(mark.logged("INFO Desktop shortcut: "));
  // The rewritten file keeps the owner execute bit.
  EXPECT_NE(fs::status(link).permissions() & fs::perms::owner_exec, fs::perms::none);
}

// The desktop reads and starts a shortcut; only the player may change what it starts, whatever
// the umask.
TEST(Shortcut, OnlyThePlayerMayChangeItUnderEveryUmask) {
  // Each umask is in force while the fresh home and entries are made. The mode must come out 0755
  // whether the umask strips group and other read (077) or would grant group or other write (002,
  // 000).
  for (const mode_t mask : {022, 002, 077, 000}) {
    SCOPED_TRACE(mask);
    const test::ScopedUmask umask(mask);
    ScopedHome home;
    const fs::path exe = home.root() / "vantor-launcher";
    write_file(exe, "program");
    for (const ShortcutKind kind : {ShortcutKind::Desktop, ShortcutKind::Menu}) {
      set_shortcut(kind, true, exe);
    }
    for (const char* folder : {"Desktop", ".local/share/applications"}) {
      SCOPED_TRACE(folder);
      EXPECT_EQ(test::mode_of(home.home() / folder / "Vantor.desktop"), 0755u);
    }
  }
}

TEST(Shortcut, DesktopFolderComesFromUserDirs) {
  ScopedHome home;
  const fs::path exe = home.root() / "vantor-launcher";
  write_file(exe, "program");
  // The desktop folder is read from user-dirs.dirs in the fake config folder. Here XDG_DESKTOP_DIR
  // uses $HOME and a name with a space, while the comment line and the download entry must be
  // passed over.
  write_file(home.config() / "user-dirs.dirs",
             "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
             "XDG_DESKTOP_DIR=\"$HOME/Schreib tisch\"\n");
  set_shortcut(ShortcutKind::Desktop, true, exe);
  EXPECT_TRUE(fs::is_regular_file(home.home() / "Schreib tisch" / "Vantor.desktop"));
  // The default Desktop folder must not be created when the config names another one.
  EXPECT_FALSE(fs::exists(home.home() / "Desktop"));
}

TEST(Shortcut, UnwantedLeavesFoldersAndMissingFilesAloneAndRemovesOnlyALinkNotItsTarget) {
  ScopedHome home;
  const fs::path exe = home.root() / "vantor-launcher";
  const fs::path autostart = home.config() / "autostart" / "Vantor.desktop";
  // A directory stands where the autostart entry would be; removing the entry must leave it, since
  // it is not a file.
  fs::create_directories(autostart);
  const fs::path menu_link = home.data() / "applications" / "Vantor.desktop";
  const fs::path elsewhere = home.root() / "keep.desktop";
  write_file(elsewhere, "keep");
  fs::create_directories(menu_link.parent_path());
  // The menu entry is a symlink to a file outside the home; removal must unlink it and leave
  // keep.desktop as it was.
  fs::create_symlink(elsewhere, menu_link);

  LogMark mark;
  set_shortcut(ShortcutKind::Desktop, false, exe);  // none there
  set_shortcut(ShortcutKind::Autostart, false, exe);
  set_shortcut(ShortcutKind::Menu, false, exe);
  // None of the three removals logs anything: not the absent desktop entry, not the directory, not
  // the link.
  EXPECT_EQ(mark.since(), "");
  EXPECT_TRUE(fs::is_directory(autostart));
  EXPECT_FALSE(fs::exists(fs::symlink_status(menu_link)));
  EXPECT_EQ(read_file(elsewhere), "keep");
}

TEST(Shortcut, FailuresAreLoggedNotRaised) {
  ScopedHome home;
  {
    LogMark mark;
    // An EnvLookup that answers nothing for every variable, so no folder for the entry can be
    // found; exactly one WARN line must follow.
    const platform::EnvLookup no_folders = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    set_shortcut(ShortcutKind::Desktop, true, home.root() / "vantor-launcher", no_folders);
    const std::string lines = mark.since();
    EXPECT_TRUE(lines.ends_with(" WARN no place for a Desktop shortcut on this system\n")) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
  }
  {
    LogMark mark;
    // The executable does not exist, so the Menu entry is not made and a WARN is logged.
    set_shortcut(ShortcutKind::Menu, true, home.root() / "missing-launcher");
    EXPECT_TRUE(mark.logged("WARN couldn't make the Menu shortcut: ")) << mark.since();
    EXPECT_FALSE(fs::exists(home.data() / "applications" / "Vantor.desktop"));
  }
  {
    // A folder in the shortcut's place can't be replaced by the file.
    const fs::path exe = home.root() / "vantor-launcher";
    write_file(exe, "program");
    fs::create_directories(home.home() / "Desktop" / "Vantor.desktop" / "inside");
    LogMark mark;
    set_shortcut(ShortcutKind::Desktop, true, exe);
    EXPECT_TRUE(mark.logged("WARN couldn't make the Desktop shortcut: ")) << mark.since();
  }
}

}  // namespace shortcuts_test
}  // namespace vantor
