/*
 * Tests the self-update helpers: naming the download file, computing progress, building the signed
 * statement text, swapping the running launcher for a downloaded one, cleaning up leftovers and
 * restarting. The swap goes through an UpdateFiles interface. FailingFiles wraps the real file
 * system from system_update_files() and makes one chosen step fail, so each failure path can be
 * checked against the promise that the running program stays in place. SwapTest lays out a
 * program, a download and a stale .old file in a TempDir before each case.
 */
#include "core/selfupdate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <thread>

#include "support/temp_dir.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

TEST(UpdateDownloadName, KeepsOnlyLettersDigitsAndDotsWithinTmp) {
  struct Case {
    std::string version;
    std::string name;
  };
  // A version keeps only letters, digits and dots and is capped at 32 characters.
  // '1.0.16-beta+build/7' loses '-', '+' and '/' to give 1.0.16betabuild7. The separators in
  // '../../bin/sh' vanish, so the dots remain but can form no path step. Forty sevens become 32,
  // and the two high bytes in the last row are dropped.
  const Case cases[] = {
      {"1.0.16", "launcher-1.0.16.new"},
      {"1.0.16-beta+build/7", "launcher-1.0.16betabuild7.new"},
      {"../../bin/sh", "launcher-....binsh.new"},
      {"..\\..\\x", "launcher-....x.new"},
      {"", "launcher-.new"},
      {std::string(40, '7'), "launcher-" + std::string(32, '7') + ".new"},
      {"2.0\xC3\xA9/", "launcher-2.0.new"},
  };
  const fs::path tmp = "/data/tmp";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string name = update_download_name(c.version);
    EXPECT_EQ(name, c.name);
    // Joined to a tmp folder, every name must stay directly inside it.
    EXPECT_EQ((tmp / name).parent_path(), tmp);
  }
}

TEST(UpdatePercent, SaturatesAndNeverPassesHundred) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t done, size;
    int percent;
  };
  // Worked rows: 400 of 1000 is 40. A zero size gives 0 when nothing is done and 100 otherwise.
  // Done beyond size, even the largest uint64, gives 100, so the result is clamped and never
  // wraps.
  const Case cases[] = {{0, 0, 0},       {5, 0, 100},       {kMax, 10, 100},  {400, 1000, 40},
                        {800, 1000, 80}, {1000, 1000, 100}, {1001, 1000, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.done << "/" << c.size);
    EXPECT_EQ(update_percent(c.done, c.size), c.percent);
  }
}

TEST(UpdateStatement, IsTheExactSignedText) {
  // The statement has a fixed header and field order, one field per line, and the hash is written
  // in lowercase: ABCDEF comes out as abcdef.
  EXPECT_EQ(update_statement("1.0.16", "linux", 1001, "ABCDEF"),
            "vantor-launcher 1\nversion 1.0.16\nos linux\nsize 1001\nsha256 abcdef\n");
}

// The real file system with one chosen operation failing, so a swap can be cut off half-way.
class FailingFiles : public UpdateFiles {
 public:
  // Which single operation fails; None passes every call through to the real file system.
  enum class Step { None, Copy, Mode, MoveAside, PutInPlace };
  explicit FailingFiles(Step fail) : fail_(fail) {}

  std::error_code remove(const fs::path& p) override { return real().remove(p); }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    const std::string f = from.filename().string(), t = to.filename().string();
    // With Copy, a rename onto a .new name from anything that is not .old fails as cross-device.
    // That pushes the swap onto its copy path, where copy then fails as well.
    if (fail_ == Step::Copy && t.ends_with(".new") && !f.ends_with(".old")) return cross_device();
    // MoveAside fails the rename of the program to its .old name; PutInPlace fails the rename of
    // the .new file onto the program.
    if (fail_ == Step::MoveAside && t.ends_with(".old")) return denied();
    if (fail_ == Step::PutInPlace && f.ends_with(".new")) return denied();
    return real().rename(from, to);
  }
  std::error_code copy(const fs::path& from, const fs::path& to) override {
    if (fail_ == Step::Copy) {
      // A copy that dies after writing part of the file.
      (void)real().copy(from, to);
      // The partial copy is left on disk, and each failure case later expects no .new file beside
      // the program, so the swap must clear it away itself.
      return std::make_error_code(std::errc::no_space_on_device);
    }
    return real().copy(from, to);
  }
  std::error_code copy_mode(const fs::path& from, const fs::path& to) override {
    if (fail_ == Step::Mode) return denied();
    return real().copy_mode(from, to);
  }

 private:
  // Every call that is not failed goes to the process's real UpdateFiles.
  static UpdateFiles& real() { return system_update_files(); }
  static std::error_code denied() { return std::make_error_code(std::errc::permission_denied); }
  static std::error_code cross_device() { return std::make_error_code(std::errc::cross_device_link); }
  Step fail_;
};

class SwapTest : public testing::Test {
 protected:
  void SetUp() override {
    test::write_file(program, "old program");
    // The program is 0750 and the download 0600, so the tests can see which of the two modes ends
    // up on the swapped-in file.
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    test::write_file(download, "new program");
    fs::permissions(download, fs::perms::owner_read | fs::perms::owner_write);
    // A stale .old from an earlier update, which a successful swap replaces with the current
    // program.
    test::write_file(with_suffix(program, ".old"), "older leftover");
  }

  test::TempDir dir;
  // Program and download sit in different subfolders of the temp dir, bin and data/tmp.
  fs::path program = dir / "bin/vantor-launcher";
  fs::path download = dir / "data/tmp/launcher-1.0.16.new";
};

TEST_F(SwapTest, PutsTheNewProgramInPlaceRunnableAndKeepsTheOld) {
  ASSERT_TRUE(swap_launcher_program(download, program).has_value());
  EXPECT_EQ(test::read_file(program), "new program");
  EXPECT_EQ(test::read_file(with_suffix(program, ".old")), "old program");
  EXPECT_FALSE(fs::exists(download));
  EXPECT_FALSE(fs::exists(with_suffix(program, ".new")));
  // The new program carries the replaced program's 0750 and not the download's 0600.
  EXPECT_EQ(fs::status(program).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST_F(SwapTest, CopiesWhenTheDownloadCantBeMoved) {
  // A cross-device rename fails; the swap falls back to a copy and removes the download.
  class CrossDevice : public FailingFiles {
   public:
    CrossDevice() : FailingFiles(Step::None) {}
    std::error_code rename(const fs::path& from, const fs::path& to) override {
      // Only the download's rename is refused, matched by its launcher- prefix; the swap's other
      // renames pass through.
      if (from.filename().string().starts_with("launcher-")) return std::make_error_code(std::errc::cross_device_link);
      return FailingFiles::rename(from, to);
    }
  } files;
  ASSERT_TRUE(swap_launcher_program(download, program, files).has_value());
  EXPECT_EQ(test::read_file(program), "new program");
  EXPECT_FALSE(fs::exists(download));
}

TEST_F(SwapTest, AFailureAtAnyStepLeavesTheRunningProgramInPlace) {
  using Step = FailingFiles::Step;
  struct Case {
    const char* name;
    Step step;
    std::string reason;
  };
  const std::string denied = std::make_error_code(std::errc::permission_denied).message();
  const Case cases[] = {
      {"copy", Step::Copy,
       "the launcher's folder can't be written to (" + std::make_error_code(std::errc::no_space_on_device).message() +
           ")"},
      {"mode", Step::Mode, "the launcher's folder can't be written to (" + denied + ")"},
      {"move aside", Step::MoveAside, "the running launcher couldn't be moved aside (" + denied + ")"},
      {"put in place", Step::PutInPlace, "the new launcher couldn't be put in place (" + denied + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp is called again for each case so every failure starts from the same program, download
    // and .old file; this relies on write_file replacing what the previous case left.
    SetUp();
    FailingFiles files(c.step);
    const auto result = swap_launcher_program(download, program, files);
    ASSERT_FALSE(result.has_value());
    // The error names the stage that failed and adds the system message in parentheses.
    EXPECT_EQ(result.error(), c.reason);
    EXPECT_EQ(test::read_file(program), "old program");
    EXPECT_TRUE(fs::status(program).permissions() ==
                (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec));
    EXPECT_FALSE(fs::exists(with_suffix(program, ".new")));
  }
}

TEST(SwapWithoutOwnPath, RefusesRatherThanTouchTheWorkingFolder) {
  // An empty program path must be refused with its own message before the swap does anything, as
  // the test name states.
  const auto result = swap_launcher_program("/nowhere/launcher-1.new", "");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the launcher's own file can't be found");
}

TEST(RemoveUpdateLeftovers, DeletesTheOldProgramAndLauncherDownloadsOnly) {
  test::TempDir dir;
  const fs::path program = dir / "vantor-launcher";
  test::write_file(program, "running");
  test::write_file(dir / "vantor-launcher.old", "old");
  test::write_file(dir / "tmp/launcher-1.0.16.new", "partial");
  // A file named just launcher- counts as a download too, while unrelated files in tmp stay.
  test::write_file(dir / "tmp/launcher-", "odd");
  test::write_file(dir / "tmp/notes.txt", "keep");
  remove_update_leftovers(program, dir / "tmp");
  EXPECT_TRUE(fs::exists(program));
  EXPECT_FALSE(fs::exists(dir / "vantor-launcher.old"));
  EXPECT_FALSE(fs::exists(dir / "tmp/launcher-1.0.16.new"));
  EXPECT_FALSE(fs::exists(dir / "tmp/launcher-"));
  EXPECT_TRUE(fs::exists(dir / "tmp/notes.txt"));
  remove_update_leftovers(program, dir / "missing-tmp");  // nothing to list: no crash
}

TEST(RestartUpdated, StartsTheProgramWithUpdated) {
  test::TempDir dir;
  const fs::path program = dir / "new launcher";
  // The stand-in launcher records its arguments beside itself.
  test::write_file(program, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(restart_updated(program).has_value());
  const fs::path args = dir / "new launcher.args";
  // restart_updated does not wait for the program, so the test polls for the args file for up to
  // ten seconds. The script writes the file under a temporary name and then moves it, so it is
  // never read half-written.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(args) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The script prints each argument followed by '|', so this shows exactly one argument,
  // --updated.
  EXPECT_EQ(test::read_file(args), "--updated|");
}

TEST(RestartUpdated, GivesTheSystemsTextWhenTheProgramIsMissing) {
  test::TempDir dir;
  // The error text is the system's own message for a missing file.
  const auto result = restart_updated(dir / "gone");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

}  // namespace
}  // namespace vantor
