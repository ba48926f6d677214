#pragma once

// Proving game files by the MD5 and SHA-256 of the signed file list: the one-pass hasher, the
// check of one installed file, the parallel check of a whole list and the quick check that
// trusts a file whose size and last-write time still match its install record.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "core/files/install_state.h"
#include "core/files/manifest.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace vantor {

// Reads of this size feed the hasher: large enough that the per-read cost vanishes beside the
// hashing, small enough to stay in the L2 cache.
inline constexpr std::size_t kHashReadSize = 262'144;

// The MD5 chaining state (RFC 1321), A to D.
struct Md5State {
  std::uint32_t a = 0x67452301;
  std::uint32_t b = 0xefcdab89;
  std::uint32_t c = 0x98badcfe;
  std::uint32_t d = 0x10325476;
};

// Runs the MD5 block function over `blocks`, whose length must be a multiple of 64.
void md5_compress(Md5State& state, std::span<const std::byte> blocks);

// The checksums of a whole file as lowercase hex, and how many bytes were hashed.
struct FileDigests {
  std::string md5;
  std::string sha256;
  std::uint64_t size = 0;
  friend bool operator==(const FileDigests&, const FileDigests&) = default;
};

// MD5 and SHA-256 fed with the same bytes, so that a file is read once for both.
// Move-only; not for use from two threads at once.
class FileHasher {
 public:
  FileHasher();
  ~FileHasher();
  FileHasher(FileHasher&&) noexcept;
  FileHasher& operator=(FileHasher&&) noexcept;
  FileHasher(const FileHasher&) = delete;
  FileHasher& operator=(const FileHasher&) = delete;

 private:
  friend void file_hasher_update(FileHasher& hasher, std::span<const std::byte> bytes);
  friend FileDigests file_hasher_finish(FileHasher& hasher);
  // Feeds the two checksums from two threads (one each) for a large file.
  friend class PieceHasher;

  // The two halves of `file_hasher_update`; the byte count goes with SHA-256.
  void add_md5(std::span<const std::byte> bytes);
  void add_sha256(std::span<const std::byte> bytes);

  struct Sha256;
  Md5State md5_;
  std::byte md5_partial_[64] = {};
  std::size_t md5_partial_len_ = 0;
  std::unique_ptr<Sha256> sha256_;
  std::uint64_t count_ = 0;
};

void file_hasher_update(FileHasher& hasher, std::span<const std::byte> bytes);
// Ends both checksums. The hasher is spent afterwards: feed a fresh one for the next file.
[[nodiscard]] FileDigests file_hasher_finish(FileHasher& hasher);

// Receives the number of bytes just hashed.
using ProgressFn = std::function<void(std::uint64_t)>;

inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

// The processors a verification pass may keep busy beside its workers (each worker keeps one):
// a worker that reads past the first few MiB of a file takes one for the second checksum's
// thread when one is free, and hashes on its own thread alone otherwise.
class SpareHashThreads {
 public:
  explicit SpareHashThreads(std::size_t spare) : spare_(spare) {}
  [[nodiscard]] bool try_take();
  void give_back();

 private:
  std::atomic<std::size_t> spare_;
};

// Feeds the file at `path` into `hasher`, at most `limit` bytes, in reads of kHashReadSize.
// True when it read to the end (or the limit), false when the stop flag ended it; the file
// system's error otherwise.
[[nodiscard]] std::expected<bool, std::error_code> hash_file(const std::filesystem::path& path, FileHasher& hasher,
                                                             std::uint64_t limit, const ProgressFn& progress,
                                                             const std::atomic<bool>& stop);

// The same over a file that is already open (read from its current position). With `spare`, the
// second checksum's thread of a large file is started only when `spare` has one. The reads go into
// `read_buffer` when it holds kHashReadSize bytes, else into a buffer taken for this file alone: a
// caller that hashes file after file lends one, since a buffer of that size is mapped and unmapped
// by the allocator for every file that takes its own.
[[nodiscard]] std::expected<bool, std::error_code> hash_open_file(platform::ReadOnlyFile& file, FileHasher& hasher,
                                                                  std::uint64_t limit, const ProgressFn& progress,
                                                                  const std::atomic<bool>& stop,
                                                                  SpareHashThreads* spare = nullptr,
                                                                  std::span<std::byte> read_buffer = {});

// The verdict on one installed file.
struct FileCheck {
  enum class Verdict {
    Intact,   // listed size and every listed checksum; `record` is what the install state keeps
    Missing,  // nothing at the path
    Damaged,  // other size (`digests` empty but `size`) or other checksum (`digests` computed)
    Failed,   // not a plain file, or it can't be opened or read; `failure` says which
  };
  Verdict verdict = Verdict::Missing;
  Installed record;
  FileDigests digests;
  std::string failure;
  unsigned access = 0;  // Intact: the file's permission bits as it was read
  // Intact: a user other than this one and root may write in it (its mode or its access list), and
  // so may hold it open for writing whatever its access becomes.
  bool open_to_others = false;
  // Failed: the entry at the path belongs to another user (root aside), who may change it whatever
  // its bytes: judged by its owner before any byte is read, it is theirs, never the game's.
  bool others_own = false;
};

// Checks the file at `path` against its list entry. Absent when the stop flag ended the check.
// `spare` and `read_buffer` as for hash_open_file.
[[nodiscard]] std::optional<FileCheck> verify_file(const std::filesystem::path& path, const ManifestFile& entry,
                                                   const ProgressFn& progress, const std::atomic<bool>& stop,
                                                   SpareHashThreads* spare = nullptr,
                                                   std::span<std::byte> read_buffer = {});

struct VerifyItem {
  // The full path inside the install folder, as text: a path object holds each of its parts apart,
  // which at a hundred thousand files costs tens of megabytes.
  std::string path;
  // The caller's entry, which outlives the check: a list of a hundred thousand files is not
  // copied for it.
  const ManifestFile* entry = nullptr;
};

// Called once per file that got a verdict, from the worker that checked it.
using ReportFn = std::function<void(const ManifestFile&, const FileCheck&)>;

// How many workers `verify_files` runs for `files` files when `asked` are asked for, on a
// machine of `processors` processors (0 when unknown).
[[nodiscard]] std::size_t verify_worker_count(std::size_t files, std::size_t asked, std::size_t processors);

// Checks every file on up to 8 workers, each file by exactly one of them; workers and the
// second checksum threads of large files together keep at most every processor busy. `progress` and
// `report` are called from several threads at once. True when every file got a verdict and
// the stop flag is not set. Blocks until every worker has ended.
[[nodiscard]] bool verify_files(std::span<const VerifyItem> files, const ProgressFn& progress,
                                const std::atomic<bool>& stop, const ReportFn& report, std::size_t workers);

// The quick check: the file still has its recorded length and last-write time, and the entry's
// checksums are the recorded ones. Reads no content.
[[nodiscard]] bool matches_install_record(const std::filesystem::path& path, const ManifestFile& entry,
                                          const Installed* record);
// The same, with what the file's own entry showed when it passed; none when it didn't.
[[nodiscard]] std::optional<platform::EntryInfo> installed_as_recorded(const std::filesystem::path& path,
                                                                       const ManifestFile& entry,
                                                                       const Installed* record);
// The same on what a look at the file's own entry (`platform::look_at`) showed.
[[nodiscard]] bool matches_install_record(const platform::EntryInfo& seen, const ManifestFile& entry,
                                          const Installed* record);

// Whether a listed file that isn't as recorded is worth one read before it is downloaded: a plain
// file of the player's own at its listed size, whose record (when it has one) names the list's
// checksums, and an entry that lists one. A copied folder, records lost or every file's time
// changed leave byte-for-byte right files that way: the full check proves them in place. A file
// whose record names other checksums (an update changed it), a short or missing file, another
// user's file and a link are downloaded unread. Judged on what a look at the file's own entry
// (`platform::look_at`) showed, which the quick check made already.
[[nodiscard]] bool worth_reading_before_fetch(const platform::EntryInfo& seen, const ManifestFile& entry,
                                              const Installed* record);

// The access a fresh install gives a listed file: 0755 for the list's programs, else 0644.
[[nodiscard]] unsigned fresh_access(const ManifestFile& entry);
// Whether a file of the entry with the permission bits `access` needs that access back: a
// program that isn't exactly 0755 (its run bit lost, or others may write it), any other file that
// a group or others may write.
[[nodiscard]] bool access_needs_mending(const ManifestFile& entry, unsigned access);
// Gives the installed file of the entry at `path` (a link at its end is refused, never followed)
// the access a fresh install gives it, as `platform::give_access` does.
[[nodiscard]] std::expected<platform::AccessSet, std::error_code> give_fresh_access(const ManifestFile& entry,
                                                                                    const std::filesystem::path& path);

// As `give_fresh_access`, for a file that the quick check alone vouches for: its bytes are read and
// proven by the entry's checksums first, through the very handle whose access is then set, so
// that nothing but the listed bytes gets the run permission (a file of the same size and time,
// linked in at the listed name, doesn't). None when the bytes aren't the listed ones.
[[nodiscard]] std::expected<std::optional<platform::AccessSet>, std::error_code> give_fresh_access_if_listed(
    const ManifestFile& entry, const std::filesystem::path& path);

// Whether computed digests prove a list entry: size, and each checksum the entry lists.
[[nodiscard]] bool hashes_match_entry(const FileDigests& digests, const ManifestFile& entry);

}  // namespace vantor
