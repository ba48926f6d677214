/*
 * Tests the two-digest hasher, the check of one file against its list entry, the pass over many
 * files on several workers, and the quick check that trusts a recorded install. FileHasher is held
 * to OpenSSL's MD5 and SHA-256 at every short length and at several piece sizes. verify_file is
 * driven through each verdict, the stop flag, the progress callback and its switch to hashing MD5
 * on a thread of its own for large files. verify_files runs with one to eight workers to show each
 * file gets exactly one report, and with a throwing report or a stop to show the pass then ends
 * incomplete. Content comes from fixed seeds, so every run repeats.
 */
#include "core/files/verify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>

#include "base/hex.h"
#include "support/log_mark.h"
#include "support/temp_dir.h"

namespace vantor {
namespace verify_test {

using Verdict = FileCheck::Verdict;

std::span<const std::byte> bytes_of(std::string_view s) {
  return std::as_bytes(std::span(s.data(), s.size()));
}

FileDigests digest(std::string_view s) {
  FileHasher h;
  file_hasher_update(h, bytes_of(s));
  return file_hasher_finish(h);
}

// Reference digest from OpenSSL's one-shot EVP_Digest, with the algorithm looked up by name; len
// is set to the digest's length (16 bytes for MD5, 32 for SHA-256) before conversion to hex.
std::string openssl_hex(const char* algorithm, std::string_view s) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(s.data(), s.size(), out, &len, EVP_get_digestbyname(algorithm), nullptr);
  return to_hex(std::span<const std::uint8_t>(out, len));
}

// The same seed always gives the same bytes, so a failure repeats; each char keeps the low byte of
// one 32-bit draw.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// The empty input and "abc" have fixed digests that any correct MD5 and SHA-256 must give; the
// empty case also checks that size starts at 0.
TEST(FileHasher, KnownDigests) {
  EXPECT_EQ(digest(""), (FileDigests{.md5 = "d41d8cd98f00b204e9800998ecf8427e",
                                     .sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                                     .size = 0}));
  EXPECT_EQ(digest("abc"), (FileDigests{.md5 = "900150983cd24fb0d6963f7d28e17f72",
                                        .sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                                        .size = 3}));
}

TEST(FileHasher, MatchesOpenSslAtEveryPaddingLength) {
  // Lengths around the 56-byte point where the ending needs a second block.
  const std::string data = random_bytes(300, 1);
  // Running n from 0 to 200 covers the 56 and 64 byte points of the first block and their repeats
  // at 120/128 and 184/192.
  for (std::size_t n = 0; n <= 200; ++n) {
    SCOPED_TRACE(n);
    const std::string_view s(data.data(), n);
    const FileDigests d = digest(s);
    ASSERT_EQ(d.md5, openssl_hex("MD5", s));
    ASSERT_EQ(d.sha256, openssl_hex("SHA256", s));
  }
}

// A million bytes fed in pieces of 1, 63, 64 and 65, so updates fall below, on and across the
// 64-byte block; substr clips the last piece, leaving 1 byte at 63 and 40 at 65.
TEST(FileHasher, PiecesGiveTheSameDigestsAsOneCall) {
  const std::string data = random_bytes(1'000'000, 2);
  const FileDigests whole = digest(data);
  EXPECT_EQ(whole.md5, openssl_hex("MD5", data));
  for (std::size_t piece : {1, 63, 64, 65}) {
    SCOPED_TRACE(piece);
    FileHasher h;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      file_hasher_update(h, bytes_of(std::string_view(data).substr(at, piece)));
    }
    EXPECT_EQ(file_hasher_finish(h), whole);
  }
}

// ---- verify_file ---------------------------------------------------------------------------

class VerifyFile : public testing::Test {
 protected:
  test::TempDir dir;
  // Only StopGivesNoVerdict and the large-file test set this flag, from inside a progress
  // callback.
  std::atomic<bool> stop{false};
  std::uint64_t progressed = 0;
  // Adds each reported count, so after a check progressed holds the total the check reported.
  ProgressFn progress = [this](std::uint64_t n) { progressed += n; };

  std::filesystem::path put(const std::string& name, const std::string& content) {
    test::write_file(dir / name, content);
    return dir / name;
  }
  // Builds the list entry from content, leaving either digest empty on request so cases can list a
  // single sum; verify_file gets the real path as its own argument.
  static ManifestFile entry_for(const std::string& content, bool md5 = true, bool sha256 = true) {
    FileDigests d = digest(content);
    return {.path = "x", .md5 = md5 ? d.md5 : "", .sha256 = sha256 ? d.sha256 : "", .size = content.size()};
  }
};

TEST_F(VerifyFile, IntactRecordCarriesBothDigestsAndTheExactTime) {
  auto path = put("a.bin", "abc");
  // Sets only the modification time (access is UTIME_OMIT) to a value with nanoseconds, so the
  // record must carry those nanoseconds exactly.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(),
                        std::array<timespec, 2>{{{0, UTIME_OMIT}, {1700000000, 123456789}}}.data(), 0),
            0);
  // The list gives only the SHA-256; the record still keeps the computed MD5.
  auto check = verify_file(path, entry_for("abc", /*md5=*/false), progress, stop);
  ASSERT_TRUE(check.has_value());
  ASSERT_EQ(check->verdict, Verdict::Intact) << check->failure;
  EXPECT_EQ(check->record, (Installed{.size = 3,
                                      .mtime = {1700000000, 123456789},
                                      .md5 = "900150983cd24fb0d6963f7d28e17f72",
                                      .sha256 = digest("abc").sha256}));
  // Progress is counted in bytes read: 3 for "abc".
  EXPECT_EQ(progressed, 3u);
}

TEST_F(VerifyFile, Verdicts) {
  // 5000 random bytes; flipping bit 0 of byte 4000 keeps the size but changes both sums.
  const std::string content = random_bytes(5000, 3);
  const ManifestFile entry = entry_for(content);
  std::string flipped = content;
  flipped[4000] ^= 1;
  put("good", content);
  put("short", content.substr(1));
  put("flipped", flipped);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "good", dir / "link");

  struct Case {
    const char* name;
    ManifestFile entry;
    Verdict verdict;
    // For Damaged, digests.size must equal the file's real size; digests_empty marks the short
    // file, where the test expects no sums because its size alone already differs.
    std::uint64_t damaged_size = 0;
    bool digests_empty = false;
  } cases[] = {
      {"good", entry, Verdict::Intact},
      {"missing", entry, Verdict::Missing},
      {"short", entry, Verdict::Damaged, content.size() - 1, true},
      {"flipped", entry, Verdict::Damaged, content.size()},
      {"flipped", entry_for(content, /*md5=*/true, /*sha256=*/false), Verdict::Damaged, content.size()},
      {"flipped", entry_for(content, /*md5=*/false, /*sha256=*/true), Verdict::Damaged, content.size()},
      {"folder", entry, Verdict::Failed},
      {"link", entry, Verdict::Failed},
      {"missing_folder/x", entry, Verdict::Missing},
      {"good/below_a_file", entry, Verdict::Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    progressed = 0;
    // Paths under a missing folder or below a plain file count as Missing; a folder and a link
    // count as Failed. Each flipped entry is caught by whichever sum it lists.
    auto check = verify_file(dir / c.name, c.entry, progress, stop);
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(check->verdict, c.verdict) << check->failure;
    if (c.verdict == Verdict::Failed) {
      EXPECT_EQ(check->failure, "not a plain file");
    }
    if (c.verdict == Verdict::Damaged) {
      // The short file reports 4999 bytes and each flipped one reports 5000.
      EXPECT_EQ(check->digests.size, c.damaged_size);
      EXPECT_EQ(check->digests.md5.empty(), c.digests_empty);
      // The planned total counted the listed size, and it is reached either way.
      EXPECT_EQ(progressed, content.size());
    }
  }
}

TEST_F(VerifyFile, UnreadableFileFails) {
  // Root ignores permission bits, so the locked file would read fine and the case couldn't be
  // shown.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  auto path = put("locked", "abc");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  auto check = verify_file(path, entry_for("abc"), progress, stop);
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->verdict, Verdict::Failed);
  // The failure text is the system's message for the refused open, not a fixed string.
  EXPECT_EQ(check->failure, std::make_error_code(std::errc::permission_denied).message());
}

TEST_F(VerifyFile, StopGivesNoVerdict) {
  // Three reads' worth of data; the callback sets stop after the first read, so the check gives no
  // value and progress is exactly kHashReadSize.
  const std::string content = random_bytes(3 * kHashReadSize, 4);
  auto path = put("big", content);
  ProgressFn stop_after_first_read = [this](std::uint64_t n) {
    progressed += n;
    stop = true;
  };
  EXPECT_FALSE(verify_file(path, entry_for(content), stop_after_first_read, stop).has_value());
  EXPECT_EQ(progressed, kHashReadSize);
}

TEST_F(VerifyFile, HashFileStopsAtTheLimit) {
  auto path = put("data", "abcdef");
  FileHasher h;
  // With a limit of 3, only "abc" out of "abcdef" is hashed and the call gives true.
  auto done = hash_file(path, h, 3, {}, stop);
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(*done);
  EXPECT_EQ(file_hasher_finish(h), digest("abc"));
  FileHasher missing;
  // A missing file comes back as an error code, not as false.
  EXPECT_EQ(hash_file(dir / "none", missing, kNoLimit, {}, stop).error(), std::errc::no_such_file_or_directory);
}

TEST_F(VerifyFile, ALargeFileHashedOnTwoThreadsGivesTheSameResults) {
  // Past the first 8 MiB, MD5 moves to a thread of its own; the digests, the limit, the progress
  // and the stop flag must not notice.
  const std::string content = random_bytes(8 * 1024 * 1024 + 3 * kHashReadSize + 12'345, 5);
  auto path = put("large", content);
  auto check = verify_file(path, entry_for(content), progress, stop);
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->verdict, Verdict::Intact);
  EXPECT_EQ(check->digests, digest(content));
  EXPECT_EQ(progressed, content.size());

  // With no processor spare the worker's thread hashes both; a spare one is given back.
  for (const std::size_t spare_count : {0u, 1u}) {
    SCOPED_TRACE(spare_count);
    // spare starts with spare_count permits; after the check, try_take succeeds exactly that many
    // times and then fails, which shows a borrowed permit was returned.
    SpareHashThreads spare(spare_count);
    auto again = verify_file(path, entry_for(content), {}, stop, &spare);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->digests, digest(content));
    for (std::size_t i = 0; i < spare_count; ++i) EXPECT_TRUE(spare.try_take());
    EXPECT_FALSE(spare.try_take());
  }

  // Ends 8 MiB plus one read plus 7 bytes in, so the prefix is finished after MD5 has moved
  // threads and stops partway through a read.
  const std::uint64_t limit = 8 * 1024 * 1024 + kHashReadSize + 7;
  FileHasher prefix;
  ASSERT_TRUE(hash_file(path, prefix, limit, {}, stop).value_or(false));
  EXPECT_EQ(file_hasher_finish(prefix), digest(std::string_view(content).substr(0, limit)));

  const ProgressFn stop_past_the_switch = [this](std::uint64_t n) {
    progressed += n;
    // Stop is set once progress is a full read past the switch, so it lands while MD5 is running
    // on its own thread, and the check must give no value.
    if (progressed > 8 * 1024 * 1024 + kHashReadSize) stop = true;
  };
  progressed = 0;
  EXPECT_FALSE(verify_file(path, entry_for(content), stop_past_the_switch, stop).has_value());
}

// ---- verify_files --------------------------------------------------------------------------

TEST(VerifyWorkers, Count) {
  // In every case below the result is the smallest of the first two arguments, of 8, and of the
  // third when it isn't 0, raised to at least 1.
  EXPECT_EQ(verify_worker_count(3, 8, 0), 3u);
  EXPECT_EQ(verify_worker_count(20, 0, 0), 1u);
  EXPECT_EQ(verify_worker_count(20, 16, 0), 8u);
  EXPECT_EQ(verify_worker_count(0, 4, 0), 1u);
  // Never more workers than processors.
  EXPECT_EQ(verify_worker_count(20, 8, 4), 4u);
  EXPECT_EQ(verify_worker_count(20, 2, 4), 2u);
  EXPECT_EQ(verify_worker_count(20, 16, 32), 8u);
}

TEST(VerifyFiles, EveryFileGetsOneVerdictWithAnyWorkerCount) {
  test::TempDir dir;
  std::vector<ManifestFile> entries;
  std::vector<VerifyItem> items;
  std::map<std::string, Verdict> expected;
  std::uint64_t total = 0;
  entries.reserve(24);
  // 24 files growing from 1000 bytes in steps of 7919; i mod 3 picks intact, missing (never
  // written) or damaged (one byte appended).
  for (int i = 0; i < 24; ++i) {
    const std::string name = "f" + std::to_string(i);
    const std::string content = random_bytes(1000 + 7919 * i, 10 + i);
    FileDigests d = digest(content);
    entries.push_back({.path = name, .md5 = d.md5, .sha256 = d.sha256, .size = content.size()});
    // items point into entries; reserve(24) keeps push_back from reallocating, so these pointers
    // stay valid.
    items.push_back({dir / name, &entries.back()});
    total += content.size();
    switch (i % 3) {
      case 0:
        test::write_file(dir / name, content);
        expected[name] = Verdict::Intact;
        break;
      case 1:
        expected[name] = Verdict::Missing;
        break;
      default:
        test::write_file(dir / name, content + "!");
        expected[name] = Verdict::Damaged;
    }
  }
  // Reports may come from any worker, so they take the mutex; emplace fails if a file is reported
  // a second time.
  for (std::size_t workers = 1; workers <= 8; ++workers) {
    SCOPED_TRACE(workers);
    std::mutex mutex;
    std::map<std::string, Verdict> got;
    std::atomic<std::uint64_t> progressed{0};
    std::atomic<bool> stop{false};
    bool done = verify_files(
        items, [&](std::uint64_t n) { progressed += n; }, stop,
        [&](const ManifestFile& f, const FileCheck& check) {
          std::lock_guard lock(mutex);
          EXPECT_TRUE(got.emplace(f.path, check.verdict).second) << "checked twice: " << f.path;
        },
        workers);
    EXPECT_TRUE(done);
    EXPECT_EQ(got, expected);
    // Missing files count nothing; the others count their listed size.
    std::uint64_t missing = 0;
    for (const auto& item : items) missing += expected[item.entry->path] == Verdict::Missing ? item.entry->size : 0;
    EXPECT_EQ(progressed.load(), total - missing);
  }
}

TEST(VerifyFiles, AWorkerThatFailsOnABugLeavesThePassIncompleteAndIsLogged) {
  test::TempDir dir;
  test::write_file(dir / "a", "a");
  // An intact file with only a SHA-256 listed, so its check succeeds and the report is reached,
  // where it throws.
  const ManifestFile entry{.path = "a", .sha256 = digest("a").sha256, .size = 1};
  const std::vector<VerifyItem> items = {{dir / "a", &entry}};
  const test::LogMark mark;
  std::atomic<bool> stop{false};
  const bool done = verify_files(
      items, [](std::uint64_t) {}, stop,
      [](const ManifestFile&, const FileCheck&) { throw std::runtime_error("report broke"); }, 1);
  // The thrown text reaches the log as an error and the pass gives false.
  EXPECT_FALSE(done);
  EXPECT_TRUE(mark.logged(" ERROR the launcher hit a bug and has to close: report broke\n"));
}

TEST(VerifyFiles, StopEndsEveryWorker) {
  test::TempDir dir;
  std::vector<ManifestFile> entries;
  std::vector<VerifyItem> items;
  // Two reads per file, so the stop set on the first progress call arrives before any file can
  // finish.
  const std::string content = random_bytes(2 * kHashReadSize, 5);
  FileDigests d = digest(content);
  entries.reserve(40);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i);
    test::write_file(dir / name, content);
    entries.push_back({.path = name, .md5 = d.md5, .sha256 = d.sha256, .size = content.size()});
    items.push_back({dir / name, &entries.back()});
  }
  std::atomic<bool> stop{false};
  std::atomic<int> reports{0};
  bool done = verify_files(
      items, [&](std::uint64_t) { stop = true; }, stop, [&](const ManifestFile&, const FileCheck&) { ++reports; }, 4);
  EXPECT_FALSE(done);
  // Each of the 4 workers stops within its first read; no worker starts another file.
  EXPECT_EQ(reports.load(), 0);
}

// ---- quick check and digests ---------------------------------------------------------------

TEST(QuickCheck, TrustsOnlyAnUnchangedRecordedFile) {
  test::TempDir dir;
  test::write_file(dir / "f", "abc");
  const auto path = dir / "f";
  const ManifestFile entry{.path = "f", .md5 = digest("abc").md5, .sha256 = digest("abc").sha256, .size = 3};
  // A full check produces the record that the quick check compares against.
  auto check = verify_file(path, entry, {}, std::atomic<bool>{false});
  ASSERT_TRUE(check && check->verdict == Verdict::Intact);
  const Installed record = check->record;

  EXPECT_TRUE(matches_install_record(path, entry, &record));
  // With no record, nothing is trusted.
  EXPECT_FALSE(matches_install_record(path, entry, nullptr));

  Installed nano_off = record;
  // Changing the mtime by one nanosecond is enough to refuse, so the recorded time must match
  // exactly.
  nano_off.mtime.nanos ^= 1;
  EXPECT_FALSE(matches_install_record(path, entry, &nano_off));
  Installed other_size = record;
  other_size.size = 4;
  EXPECT_FALSE(matches_install_record(path, entry, &other_size));
  Installed other_sha = record;
  // Replaces the first hex digit with a different one, whatever it was.
  other_sha.sha256[0] = other_sha.sha256[0] == '0' ? '1' : '0';
  EXPECT_FALSE(matches_install_record(path, entry, &other_sha));

  ManifestFile md5_only = entry;
  md5_only.sha256.clear();
  // With only an MD5 listed the record still matches; with no sums listed it is refused, even
  // though size and time agree.
  EXPECT_TRUE(matches_install_record(path, md5_only, &record));
  ManifestFile no_sums = entry;
  no_sums.md5.clear();
  no_sums.sha256.clear();
  EXPECT_FALSE(matches_install_record(path, no_sums, &record));

  std::filesystem::create_symlink(path, dir / "link");
  // A link to the same file is refused, even though its target matches.
  EXPECT_FALSE(matches_install_record(dir / "link", entry, &record));
}

TEST(HashesMatchEntry, ComparesSizeAndListedSums) {
  const FileDigests d = digest("abc");
  // Only the sums the entry lists are compared: an empty md5 passes, while a wrong MD5 or a wrong
  // size fails.
  EXPECT_TRUE(hashes_match_entry(d, {.md5 = d.md5, .sha256 = d.sha256, .size = 3}));
  EXPECT_TRUE(hashes_match_entry(d, {.sha256 = d.sha256, .size = 3}));
  EXPECT_FALSE(hashes_match_entry(d, {.md5 = d.md5, .sha256 = d.sha256, .size = 4}));
  EXPECT_FALSE(hashes_match_entry(d, {.md5 = digest("abd").md5, .sha256 = d.sha256, .size = 3}));
}

}  // namespace verify_test
}  // namespace vantor
