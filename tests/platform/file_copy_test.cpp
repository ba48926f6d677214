#include "platform/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "support/fixed_modes_drive.h"
#include "support/scoped_umask.h"
#include "support/temp_dir.h"

namespace vantor::platform {
namespace file_copy_test {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Seconds and nanoseconds.
constexpr std::pair<std::int64_t, std::int64_t> kOriginalAccess{1'600'000'000, 123'456'789};

std::pair<std::int64_t, std::int64_t> access_time(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_atim.tv_sec, st.st_atim.tv_nsec};
}

TEST(CopyFileStoppable, CopiesTheBytesAndKeepsAProgramRunnableWhateverTheUmask) {
  TempDir temp;
  // More than one piece, and not a whole number of them.
  const std::string content(3 * 1024 * 1024 + 17, 'x');
  write_file(temp / "game", content);
  fs::permissions(temp / "game", static_cast<fs::perms>(0755));
  const std::atomic<bool> go_on{false};
  std::expected<platform::EntryInfo, std::error_code> copied;
  {
    const test::ScopedUmask umask(077);
    copied = copy_file_stoppable(temp / "game", temp / "copy", go_on);
  }
  ASSERT_TRUE(copied.has_value()) << copied.error().message();
  EXPECT_EQ(read_file(temp / "copy"), content);
  EXPECT_EQ(mode_of(temp / "copy"), 0755u);
}

TEST(CopyFileStoppable, RefusesALinkAtEitherEndAndAFileAlreadyThere) {
  TempDir temp;
  write_file(temp / "game", "g");
  write_file(temp / "there", "mine");
  fs::create_symlink(temp / "game", temp / "link");
  fs::create_symlink(temp / "elsewhere", temp / "dangling");
  const std::atomic<bool> go_on{false};
  EXPECT_EQ(copy_file_stoppable(temp / "link", temp / "a", go_on).error(), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(copy_file_stoppable(temp / "game", temp / "there", go_on).error(), std::errc::file_exists);
  EXPECT_EQ(copy_file_stoppable(temp / "game", temp / "dangling", go_on).error(), std::errc::file_exists);
  EXPECT_EQ(read_file(temp / "there"), "mine");
  EXPECT_FALSE(fs::exists(temp / "elsewhere"));
}

// Onto a drive that keeps modes of its own (exFAT, FAT): a copy only its owner may change serves
// as the drive shows it; one the drive leaves open to others is refused.
TEST(CopyFileStoppable, OntoADriveThatKeepsItsOwnModes) {
  struct Case {
    const char* name;
    unsigned drive_file_mode;
    bool copied;
  };
  for (const Case& c : {Case{.name = "closed to others", .drive_file_mode = 0755, .copied = true},
                        Case{.name = "open to others", .drive_file_mode = 0777, .copied = false}}) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    write_file(temp / "data.pak", "d");
    fs::permissions(temp / "data.pak", static_cast<fs::perms>(0644));
    const test::FixedModesDrive drive(c.drive_file_mode, 0755, test::FixedModesDrive::Refusal::Eperm);
    const std::atomic<bool> go_on{false};
    auto copied = copy_file_stoppable(temp / "data.pak", temp / "copy", go_on);
    ASSERT_EQ(copied.has_value(), c.copied);
    if (c.copied) {
      EXPECT_EQ(read_file(temp / "copy"), "d");
    } else {
      EXPECT_EQ(copied.error(), drive_leaves_open_error());
    }
  }
}

// Whichever way the bytes go (in the kernel, or through the buffer where the kernel refuses as an
// old kernel or a driver without its calls does), a file of many pieces copies whole, and a stop
// raised after its first piece ends the copy there, leaving what it wrote.
TEST(CopyFileStoppable, CopiesWholeOrStopsAfterAPieceWhicheverWayTheBytesGo) {
  struct Case {
    const char* name;
    int kernel_refusal;
  };
  TempDir temp;
  std::string content(5 * 1024 * 1024 + 3, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 / 7);
  write_file(temp / "data.pak", content);
  for (const Case& c :
       {Case{.name = "in the kernel", .kernel_refusal = 0}, Case{.name = "no such call", .kernel_refusal = ENOSYS},
        Case{.name = "across file systems", .kernel_refusal = EXDEV},
        Case{.name = "not for these files", .kernel_refusal = EINVAL},
        Case{.name = "not supported", .kernel_refusal = EOPNOTSUPP}}) {
    SCOPED_TRACE(c.name);
    const std::atomic<bool> go_on{false};
    {
      const ScopedCopyTrial trial({.kernel_refusal = c.kernel_refusal});
      auto copied = copy_file_stoppable(temp / "data.pak", temp / "whole", go_on);
      ASSERT_TRUE(copied.has_value()) << copied.error().message();
    }
    EXPECT_TRUE(read_file(temp / "whole") == content);

    std::atomic<bool> stop{false};
    std::uint64_t first_piece = 0;
    int pieces = 0;
    {
      const ScopedCopyTrial trial({.kernel_refusal = c.kernel_refusal, .after_piece = [&](std::uint64_t copied) {
                                     if (++pieces == 1) first_piece = copied;
                                     stop.store(true);
                                   }});
      auto copied = copy_file_stoppable(temp / "data.pak", temp / "part", stop);
      ASSERT_FALSE(copied.has_value());
      EXPECT_EQ(copied.error(), std::errc::operation_canceled);
    }
    EXPECT_EQ(pieces, 1);
    ASSERT_GT(first_piece, 0u);
    EXPECT_LT(first_piece, content.size());
    EXPECT_TRUE(read_file(temp / "part") == content.substr(0, first_piece));
    fs::remove(temp / "whole");
    fs::remove(temp / "part");
  }
}

// A copy is its original's only when it holds exactly the bytes the original had when the copy
// began, and it bears the original's time: whichever way carried the bytes, a way that ended
// early is made up for by the next, and an original that changed meanwhile fails the copy.
TEST(CopyFileStoppable, AWholeCopyBearsItsOriginalsTimeAndAChangedOriginalFailsIt) {
  struct Case {
    const char* name;
    CopyTrial trial;
    std::function<void(const fs::path& original)> meanwhile;  // after the first piece
    bool copied;
  };
  const std::string content(3 * 1024 * 1024 + 5, 'c');
  for (const Case& c :
       {Case{.name = "in the kernel", .trial = {}, .meanwhile = nullptr, .copied = true},
        Case{.name = "the kernel ends early", .trial = {.kernel_ends_at = 1}, .meanwhile = nullptr, .copied = true},
        Case{.name = "through the buffer", .trial = {.kernel_refusal = ENOSYS}, .meanwhile = nullptr, .copied = true},
        Case{.name = "the original shrinks",
        .trial = {},
        .meanwhile = [](const fs::path& original) { fs::resize_file(original, 1024 * 1024 + 1); },
        .copied = false},
        Case{.name = "the original shrinks, through the buffer",
        .trial = {.kernel_refusal = EXDEV},
        .meanwhile = [](const fs::path& original) { fs::resize_file(original, 1024 * 1024 + 1); },
        .copied = false},
        Case{.name = "the original grows",
        .trial = {},
        .meanwhile = [](const fs::path& original) { fs::resize_file(original, 4 * 1024 * 1024); },
        .copied = false}}) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    write_file(temp / "data.pak", content);
    const fs::file_time_type recorded = fs::last_write_time(temp / "data.pak") - std::chrono::hours(30 * 24);
    fs::last_write_time(temp / "data.pak", recorded);
    const std::array<timespec, 2> times = {timespec{.tv_sec = kOriginalAccess.first, .tv_nsec = kOriginalAccess.second},
                                           timespec{.tv_sec = 0, .tv_nsec = UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (temp / "data.pak").c_str(), times.data(), 0), 0);
    CopyTrial trial = c.trial;
    bool changed = false;
    trial.after_piece = [&](std::uint64_t) {
      if (c.meanwhile && !changed) c.meanwhile(temp / "data.pak");
      changed = true;
    };
    const std::atomic<bool> go_on{false};
    std::expected<platform::EntryInfo, std::error_code> copied;
    {
      const ScopedCopyTrial scoped(trial);
      copied = copy_file_stoppable(temp / "data.pak", temp / "copy", go_on);
    }
    if (!c.copied) {
      ASSERT_FALSE(copied.has_value());
      EXPECT_EQ(copied.error(), std::errc::io_error);
      continue;
    }
    ASSERT_TRUE(copied.has_value()) << copied.error().message();
    // exFAT through FUSE keeps a modification time only when it comes with an access time: the
    // copy is given both of its original's (looked at before the copy is read).
    EXPECT_EQ(access_time(temp / "copy"), kOriginalAccess);
    EXPECT_TRUE(read_file(temp / "copy") == content);
    EXPECT_EQ(fs::last_write_time(temp / "copy"), recorded);
    // What the copy gives is the copy as its drive keeps it.
    EXPECT_EQ(copied->size, content.size());
    EXPECT_EQ(copied->mtime, platform::look_at(temp / "copy")->mtime);
  }
}

// The flag is read before the first piece too: a copy asked for after the stop writes nothing.
TEST(CopyFileStoppable, ARaisedStopEndsTheCopyBeforeItsFirstPiece) {
  TempDir temp;
  write_file(temp / "big", std::string(4 * 1024 * 1024, 'b'));
  const std::atomic<bool> stop{true};
  auto copied = copy_file_stoppable(temp / "big", temp / "copy", stop);
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error(), std::errc::operation_canceled);
  EXPECT_EQ(fs::file_size(temp / "copy"), 0u);
}

}  // namespace file_copy_test
}  // namespace vantor::platform
