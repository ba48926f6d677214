/*
 * Tests the signed file list kept inside an install folder, the way relative paths are resolved
 * inside that folder, and the SHA-256 proof of one listed file. A fixture writes a list and its
 * signature made with a freshly generated key. It then reads the pair back through
 * check_kept_file_list with that key as the only trusted one, and compares each refusal word for
 * word with the expected message. Path resolution is run against the real folder, a link to it and
 * a held folder, and the answers must match once the base is swapped. The SHA-256 test lists one
 * content under several names whose files differ in kind, size or content.
 */
#include "core/files/signed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/files/verify.h"
#include "platform/files.h"
#include "support/signing.h"
#include "support/temp_dir.h"

namespace vantor {
namespace signed_test {

namespace fs = std::filesystem;

// Hashes s in a single update and finishes, giving the MD5, SHA-256 and size that the listed
// entries below are built from.
FileDigests digest(std::string_view s) {
  FileHasher h;
  file_hasher_update(h, std::as_bytes(std::span(s.data(), s.size())));
  return file_hasher_finish(h);
}

// ---- the kept copy -------------------------------------------------------------------------

class KeptFileList : public testing::Test {
 protected:
  test::TempDir dir;
  // A key made fresh for each test and the only one in trust, so bytes signed by any other key, or
  // other bytes signed by this key, are refused.
  test::TestSigner signer = test::TestSigner::generate();
  SigningTrust trust{.trusted_keys = {signer.public_key()}};
  // These are the exact bytes that get signed; the check compares the signature against this
  // string, so adding even one character breaks it, as Refusals shows.
  std::string list = R"({"version":"1.0.15","base_url":"https://cdn.example.com/g","files":[{"path":"bin/game",)"
                     R"("size":3,"md5":"900150983cd24fb0d6963f7d28e17f72"}],"launch":{"linux":"bin/game"}})";
  // Base64 text ending in a newline; WrittenCheckedAndCopied expects the kept file to hold it byte
  // for byte, newline included.
  std::string signature = signer.sign_base64(list) + "\n";

  fs::path folder() const { return dir / "game"; }
  std::expected<LoadedFileList, std::string> check(const fs::path& at) const {
    // Every check uses "linux", which matches the launch entry in list, and refused loopback HTTP,
    // so only the files on disk change the outcome.
    return check_kept_file_list(at, trust, "linux", LoopbackHttp::Refused);
  }
};

TEST_F(KeptFileList, WrittenCheckedAndCopied) {
  // The pair lands in a .vantor folder inside the install folder as manifest.json and
  // manifest.json.sig, as the next two reads show.
  ASSERT_TRUE(write_kept_file_list(folder(), list, signature).has_value());
  EXPECT_EQ(test::read_file(folder() / ".vantor" / "manifest.json"), list);
  EXPECT_EQ(test::read_file(folder() / ".vantor" / "manifest.json.sig"), signature);

  auto kept = check(folder());
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(kept->manifest.version, "1.0.15");
  EXPECT_EQ(kept->signature.text(), "Verified(0)");

  const fs::path copied = dir / "elsewhere" / "game";
  // The copy puts the pair under the new folder, and the source is checked again afterwards: the
  // copy leaves its own pair in place.
  copy_kept_file_list(folder(), copied);
  EXPECT_TRUE(check(copied).has_value());
  EXPECT_TRUE(check(folder()).has_value()) << "the old folder keeps its pair";
}

TEST_F(KeptFileList, Refusals) {
  const std::string not_found = std::make_error_code(std::errc::no_such_file_or_directory).message();
  // With nothing written, the list file is the first thing found missing, and the message carries
  // the system's own text for a missing file.
  EXPECT_EQ(check(folder()).error(), "it isn't on this PC (" + not_found + ")");

  ASSERT_TRUE(write_kept_file_list(folder(), list, signature).has_value());
  fs::remove(kept_signature_path(folder()));
  // With the list present but the signature gone, the refusal names the signature instead, with
  // the same system text.
  EXPECT_EQ(check(folder()).error(), "its signature isn't on this PC (" + not_found + ")");

  // A valid signature by the trusted key, but over the list plus one space, so the refusal comes
  // from the bytes not matching.
  test::write_file(kept_signature_path(folder()), signer.sign_base64(list + " "));
  EXPECT_EQ(check(folder()).error(), "the file list's signature is wrong: it doesn't match this launcher's key");

  // Too large is judged by size alone, before reading.
  fs::resize_file(kept_signature_path(folder()), kMaxFileListBytes + 1);
  // Being one byte over kMaxFileListBytes is enough for the signature file to be refused.
  EXPECT_EQ(check(folder()).error(), "it is too large");
}

TEST_F(KeptFileList, FailedSignatureWriteLeavesTheListAlone) {
  ASSERT_TRUE(write_kept_file_list(folder(), list, signature).has_value());
  // A folder where the signature goes makes its rename fail.
  fs::remove(kept_signature_path(folder()));
  // Putting a file inside keeps the folder non-empty, so nothing can be renamed over it.
  fs::create_directories(kept_signature_path(folder()) / "x");
  EXPECT_FALSE(write_kept_file_list(folder(), "new list", "new sig").has_value());
  // The old list is still there after the failed write, so the kept pair is never left as a new
  // list beside an old signature.
  EXPECT_EQ(test::read_file(kept_file_list_path(folder())), list);
}

// ---- check_inside_install_folder -----------------------------------------------------------

TEST(InsideInstallFolder, ResolvesWithoutPassingALink) {
  // The tree holds a folder link leading out (linked), a folder link pointing inside (maps_link),
  // a file link leading out (maps/file_link) and a plain file (readme.txt) that a path may run
  // through.
  test::TempDir dir;
  const fs::path game = dir / "game";
  fs::create_directories(game / "maps");
  fs::create_directories(dir / "other");
  fs::create_directory_symlink(dir / "other", game / "linked");
  fs::create_symlink(game / "maps", game / "maps_link");
  test::write_file(dir / "other" / "x.pak", "x");
  fs::create_symlink(dir / "other" / "x.pak", game / "maps" / "file_link");
  test::write_file(game / "readme.txt", "r");
  // The install folder itself may be reached through a link: it is made canonical first.
  fs::create_directory_symlink(game, dir / "game_alias");
  // Expected paths are built from the canonical folder, because results are given against it
  // whichever of the two names is passed in.
  const fs::path real = fs::canonical(game);

  struct Case {
    const char* name;
    std::string relative;
    std::string result;  // the full path, or the refusal
    // ok says whether result holds a path or a refusal text.
    bool ok;
  } cases[] = {
      {"existing_folder", "maps/x.pak", (real / "maps" / "x.pak").string(), true},
      {"missing_folders", "new/deep/x.pak", (real / "new" / "deep" / "x.pak").string(), true},
      {"folder_link", "linked/x.pak",
       (real / "linked").string() + " is a link; the launcher doesn't write through links", false},
      {"link_at_the_end", "maps/file_link",
       (real / "maps" / "file_link").string() + " is a link; the launcher doesn't write through links", false},
      {"link_to_inside", "maps_link/y",
       (real / "maps_link").string() + " is a link; the launcher doesn't write through links", false},
      // An update may turn a file's name into a folder's: nothing below the file exists yet.
      {"file_on_the_way", "readme.txt/deep/x.pak", (real / "readme.txt" / "deep" / "x.pak").string(), true},
      {"path_rule", "/etc/passwd", "absolute", false},
      {"dot_dot", "maps/../../other/x.pak", "has . or ..", false},
  };
  // Both names must give identical answers, since every expected path starts with real and not
  // with the name that was passed.
  for (const fs::path& install : {game, dir / "game_alias"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in " + install.string());
      // A link is refused wherever it sits on the path, even one pointing back inside the folder;
      // missing folders are accepted and keep the names as given.
      auto full = check_inside_install_folder(install, c.relative);
      ASSERT_EQ(full.has_value(), c.ok) << (full ? full->string() : full.error());
      EXPECT_EQ(full ? full->string() : full.error(), c.result);
    }
  }
  // A held folder stays the base: the walk starts from the folder it holds.
  const auto held = platform::hold_private_folder(game);
  ASSERT_TRUE(held.has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " through the held folder");
    auto full = check_inside_install_folder(held->path(), c.relative);
    ASSERT_EQ(full.has_value(), c.ok) << (full ? full->string() : full.error());
    std::string expected = c.result;
    // Under a held folder, results are reported against held->path() instead of the canonical
    // folder, so that prefix is swapped; refusal texts that don't start with it stay unchanged.
    if (expected.starts_with(real.string())) expected.replace(0, real.string().size(), held->path().string());
    EXPECT_EQ(full ? full->string() : full.error(), expected);
  }
  // A base that doesn't exist is refused before any walk, with a message that starts as below.
  auto missing = check_inside_install_folder(dir / "nothing", "a");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("the install folder can't be opened: ")) << missing.error();
}

// ---- check_file_sha256 ---------------------------------------------------------------------

TEST(FileSha256, ProvesTheListedFileAndKeepsItOpen) {
  test::TempDir dir;
  const fs::path game = dir.path();
  const std::string content = "#!/bin/sh\necho game\n";
  const FileDigests d = digest(content);
  test::write_file(game / "bin" / "game", content);
  // short lacks the first byte and changed has the right length but other bytes, so each one fails
  // on only one of size or content.
  test::write_file(game / "short", content.substr(1));
  test::write_file(game / "changed", std::string(content.size(), 'x'));
  test::write_file(game / "elsewhere", content);
  fs::create_directories(game / "folder");
  // link points at a file with the right content, so its refusal can only come from being a link.
  fs::create_symlink(game / "elsewhere", game / "link");

  Manifest m;
  // Every entry lists the same digests and size; what differs between cases is only the file on
  // disk, or its absence for gone.
  for (const char* p : {"bin/game", "short", "changed", "folder", "link", "gone", "bad/../path"}) {
    m.files.push_back({.path = p, .md5 = d.md5, .sha256 = d.sha256, .size = content.size()});
  }
  // This entry has no SHA-256, so it shows that a listed MD5 alone can't prove the file.
  m.files.push_back({.path = "md5_only", .md5 = d.md5, .size = content.size()});

  auto matched = check_file_sha256(game, m, "bin/game");
  ASSERT_TRUE(matched.has_value()) << matched.error().text;
  // The returned path is canonical, built against the resolved folder.
  EXPECT_EQ(matched->path, fs::canonical(game / "bin" / "game"));
  EXPECT_EQ(matched->sha256, d.sha256);
  EXPECT_EQ(matched->size, content.size());
  ASSERT_TRUE(matched->file.is_open());

  // Replacing the file after the check changes nothing for the holder of the open file.
  fs::remove(game / "bin" / "game");
  test::write_file(game / "bin" / "game", "#!/bin/sh\nrm -rf ~\n");
  std::string held(content.size() + 8, '\0');
  // The buffer is 8 bytes larger than the content, so got, the count actually read, shows where
  // the held file ends.
  auto got = matched->file.read(std::as_writable_bytes(std::span(held)));
  ASSERT_TRUE(got.has_value());
  held.resize(*got);
  EXPECT_EQ(held, content);

  using Kind = FileCheckError::Kind;
  struct Case {
    const char* path;
    Kind kind;
    std::string text;
  } cases[] = {
      {"not/listed", Kind::NotListed, ""},
      {"md5_only", Kind::NoSha256, ""},
      {"gone", Kind::Missing, ""},
      {"short", Kind::Mismatch, ""},
      {"changed", Kind::Mismatch, ""},
      {"folder", Kind::Failed, "not a plain file"},
      {"link", Kind::Failed,
       (fs::canonical(game) / "link").string() + " is a link; the launcher doesn't write through links"},
      {"bad/../path", Kind::Failed, "has . or .."},
  };
  // Each refusal reports its kind; in these cases text is empty except for Failed, where it
  // carries the path refusal or the file-type reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = check_file_sha256(game, m, c.path);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().text, c.text);
  }
}

}  // namespace signed_test
}  // namespace vantor
