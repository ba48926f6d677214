#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/stranger.h"
#include "support/temp_dir.h"

namespace vantor::platform {
namespace files_test {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The usual desktop umask, for the length of a test.
class Umask022 {
 public:
  Umask022() : old_(::umask(022)) {}
  ~Umask022() { ::umask(old_); }
  Umask022(const Umask022&) = delete;
  Umask022& operator=(const Umask022&) = delete;

 private:
  mode_t old_;
};

TEST(AppendFile, IsOwnerOnlyAndNeverWritesThroughALink) {
  const Umask022 umask;
  TempDir dir;
  auto created = AppendFile::open(dir / "new.log");
  ASSERT_TRUE(created.has_value());
  ASSERT_TRUE(created->append("line\n"));
  EXPECT_EQ(mode_of(dir / "new.log"), 0600u);

  // Another's link at the log's place, to a file the player owns.
  write_file(dir / "victim", "secret\n");
  fs::create_symlink(dir / "victim", dir / "planted.log");
  const auto through_link = AppendFile::open(dir / "planted.log");
  ASSERT_FALSE(through_link.has_value());
  EXPECT_EQ(through_link.error(), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(read_file(dir / "victim"), "secret\n");
}

TEST(PrivateFolder, CreatedOrMadeOwnerOnlyUnderTheUsualUmask) {
  const Umask022 umask;
  TempDir dir;
  ASSERT_TRUE(make_private_folder(dir / "new/home"));
  EXPECT_EQ(mode_of(dir / "new/home"), 0700u);
  EXPECT_EQ(mode_of(dir / "new"), 0755u) << "folders above it keep the usual permissions";

  fs::create_directory(dir / "open");
  EXPECT_EQ(mode_of(dir / "open"), 0755u);
  ASSERT_TRUE(make_private_folder(dir / "open"));
  EXPECT_EQ(mode_of(dir / "open"), 0700u);
}

TEST(PrivateFolder, FoldersOthersCanChangeAreRefused) {
  TempDir dir;
  fs::create_directories(dir / "everyone/inside");
  fs::permissions(dir / "everyone", fs::perms::all);
  fs::create_directories(dir / "shared-tmp/mine");
  fs::permissions(dir / "shared-tmp", fs::perms::all | fs::perms::sticky_bit);
  using Reason = FolderRefusal::Reason;
  struct Case {
    const char* name;
    fs::path folder;
    std::optional<Reason> refused;  // nothing: accepted
    fs::path blamed;
  } cases[] = {
      {"own", dir.path(), std::nullopt, {}},
      {"writable_by_all", dir / "everyone", Reason::WritableByOther, dir / "everyone"},
      {"inside_a_folder_writable_by_all", dir / "everyone/inside", Reason::WritableByOther, dir / "everyone"},
      {"not_yet_there_inside_it", dir / "everyone/new/game", Reason::WritableByOther, dir / "everyone"},
      // The sticky bit keeps others from renaming what isn't theirs.
      {"inside_a_sticky_shared_folder", dir / "shared-tmp/mine", std::nullopt, {}},
      {"not_yet_there_in_a_sticky_folder", dir / "shared-tmp/new", std::nullopt, {}},
      {"the_sticky_shared_folder_itself", dir / "shared-tmp", Reason::WritableByOther, dir / "shared-tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = check_folder_not_shared(c.folder);
    ASSERT_EQ(checked.has_value(), !c.refused.has_value());
    if (!c.refused) continue;
    EXPECT_EQ(checked.error().reason, *c.refused);
    EXPECT_EQ(checked.error().folder, fs::canonical(c.blamed));
  }
  const auto made = make_private_folder(dir / "everyone/inside");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().reason, Reason::WritableByOther);
}

TEST(PrivateFolder, AnotherUsersFolderIsRefusedAndLeftAlone) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  TempDir dir;
  fs::create_directories(dir / "theirs/below");
  test::give_to_stranger(dir / "theirs");
  test::give_to_stranger(dir / "theirs/below");
  fs::create_directories(dir / "mine");
  test::give_to_stranger(dir / "mine");
  fs::create_directories(dir / "mine/own");  // root's, inside a folder the stranger owns

  for (const fs::path& folder : {dir / "theirs", dir / "theirs/below", dir / "mine/own"}) {
    SCOPED_TRACE(folder);
    const auto checked = check_folder_not_shared(folder);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().reason, FolderRefusal::Reason::OwnedByOther);
  }
  const unsigned before = mode_of(dir / "theirs");
  const auto made = make_private_folder(dir / "theirs");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().reason, FolderRefusal::Reason::OwnedByOther);
  EXPECT_EQ(mode_of(dir / "theirs"), before);
}

}  // namespace files_test
}  // namespace vantor::platform
