/*
 * Tests `write_file_atomically` and `write_file_atomically_in_pieces`. The cases check that
 * missing folders are made, that the target is replaced whole, and that the temporary file is
 * never left behind or written through. They also check that owner-only access gives mode 0600 and
 * that failures are returned. Each test uses its own `TempDir`. The temporary file's name is the
 * target's name plus ".tmp" and the process id, which the tests rebuild to plant files at that
 * place.
 */
#include "base/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/system.h"
#include "support/fixed_modes_drive.h"
#include "support/temp_dir.h"

namespace vantor {
namespace atomic_write_test {

TEST(WriteFileAtomically, CreatesFoldersAndReplacesTheTarget) {
  test::TempDir dir;
  const auto target = dir / "a/b/settings.json";
  ASSERT_TRUE(write_file_atomically(target, "first version, rather long"));
  ASSERT_TRUE(write_file_atomically(target, "second"));
  EXPECT_EQ(test::read_file(target), "second");
  // Exactly one entry in the folder: the second write's temporary file was renamed over the
  // target, not left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
}

TEST(WriteFileAtomically, OwnerOnlyModeEvenOverALeftoverTemporaryFile) {
  test::TempDir dir;
  const auto target = dir / "session.token";
  auto leftover = target;
  leftover += ".tmp" + std::to_string(platform::current_process_id());
  test::write_file(leftover, "old");
  // The leftover gets every permission, so a 0600 result shows the mode is set on the new file
  // rather than kept from the old one.
  std::filesystem::permissions(leftover, std::filesystem::perms::all);
  ASSERT_TRUE(write_file_atomically(target, "secret", FileAccess::OwnerOnly));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteFileAtomically, ALinkAtTheTemporaryPlaceIsNeverWrittenThrough) {
  test::TempDir dir;
  const auto target = dir / "session.token";
  const auto victim = dir / "elsewhere.txt";
  test::write_file(victim, "someone else's file");
  std::filesystem::permissions(victim, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  auto temp = target;
  temp += ".tmp" + std::to_string(platform::current_process_id());
  // A symbolic link now sits where the write will make its temporary file, pointing at another
  // file.
  std::filesystem::create_symlink(victim, temp);

  ASSERT_TRUE(write_file_atomically(target, "secret", FileAccess::OwnerOnly));
  // The linked file keeps its content and its 0644 mode. `lstat` does not follow links, so the
  // checks below prove the target is a regular file of its own.
  EXPECT_EQ(test::read_file(victim), "someone else's file");
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::read_file(target), "secret");
}

TEST(WriteFileAtomically, FailedRenameRemovesTheTemporaryFile) {
  test::TempDir dir;
  const auto target = dir / "taken";
  // A folder in the target's place makes the final rename fail.
  std::filesystem::create_directories(target / "inside");
  const auto result = write_file_atomically(target, "data");
  ASSERT_FALSE(result.has_value());
  // Only "taken" is left in the folder, so the temporary file was removed after the failed rename.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A write that fails once its temporary file is made leaves the old target whole and nothing beside
// it: a drive that refuses every such file (one that keeps no permissions) would otherwise gather
// one more at every save.
TEST(WriteFileAtomically, FailedWriteRemovesTheTemporaryFile) {
  struct Case {
    const char* name;
    bool drive_leaves_open;  // else the bytes can't be produced
  };
  for (const Case& c : {Case{.name = "the bytes fail", .drive_leaves_open = false},
                        Case{.name = "the drive leaves it open", .drive_leaves_open = true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto target = dir / "install.json";
    ASSERT_TRUE(write_file_atomically(target, "old"));
    std::optional<test::FixedModesDrive> drive;
    // In the second case the writer's own writes succeed, and the failure comes from the drive set
    // up here. The expected error is then `drive_leaves_open_error` instead of the writer's
    // io_error.
    if (c.drive_leaves_open) drive.emplace(0777, 0755, test::FixedModesDrive::Refusal::Ignored);
    const auto result = write_file_atomically_in_pieces(target, [&](const platform::PieceWriter& write) {
      if (auto written = write("half of it"); !written) return written;
      if (c.drive_leaves_open) return write(" and the rest");
      // In the first case the writer fails after half the bytes are written, and that io_error is
      // what the write returns.
      return std::expected<void, std::error_code>(std::unexpected(std::make_error_code(std::errc::io_error)));
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              c.drive_leaves_open ? platform::drive_leaves_open_error() : std::make_error_code(std::errc::io_error));
    drive.reset();
    // The old content and a single folder entry show that neither kind of failure touched the
    // target or left a temporary file.
    EXPECT_EQ(test::read_file(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

TEST(WriteFileAtomically, FailureToCreateTheFolderIsReturned) {
  test::TempDir dir;
  test::write_file(dir / "file", "x");
  // A regular file where a folder must go makes folder creation fail, and the write returns an
  // error.
  EXPECT_FALSE(write_file_atomically(dir / "file/sub/target", "data").has_value());
}

// Several threads save the same file while another reads it: every save succeeds (none trips
// over another's temporary file) and the reader only ever sees one whole version.
TEST(WriteFileAtomically, ConcurrentSavesOfOneTargetStayWhole) {
  test::TempDir dir;
  const auto target = dir / "state.json";
  std::vector<std::string> versions;
  // Four versions, each one repeated letter from 'a' to 'd', with distinct lengths of 65536 to
  // 65539 bytes. A mix of two versions, or a cut-off one, matches none of them.
  for (char c = 'a'; c < 'e'; ++c) versions.emplace_back(64 * 1024 + (c - 'a'), c);
  ASSERT_TRUE(write_file_atomically(target, versions[0]));

  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = test::read_file(target);
      // Any read that matches no version counts as torn, including an empty or partly written
      // file.
      if (std::find(versions.begin(), versions.end(), seen) == versions.end()) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (const auto& v : versions) {
    writers.emplace_back([&, v] {
      for (int i = 0; i < 10; ++i) {
        // Ten saves per thread, forty in all, racing on the same target and temporary name.
        if (!write_file_atomically(target, v)) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  // After all the writers finish, the file holds one whole version.
  EXPECT_NE(std::find(versions.begin(), versions.end(), test::read_file(target)), versions.end());
}

}  // namespace atomic_write_test
}  // namespace vantor
