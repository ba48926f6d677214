/*
 * Computes MD5 and SHA-256 of files and judges files on disk against their list entries. MD5 is
 * computed here block by block, SHA-256 through OpenSSL's EVP interface; `FileHasher` holds both
 * states, and `file_hasher_finish` ends both at once and leaves the hasher unusable.
 * `hash_open_file` reads through an open descriptor and, for large files, moves MD5 onto a
 * `PieceHasher` thread when `SpareHashThreads` has one to give. `verify_file` turns a hash into a
 * verdict, `verify_files` runs it over many files on worker threads, and the rest decide from an
 * install record whether a file needs reading at all, and set a file's access.
 */
#include "core/files/verify.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/crash.h"
#include "base/hex.h"
#include "base/log.h"
#include "core/files/piece_hasher.h"

namespace vantor {
namespace {

// The block's words in `compress_one` and the digest's words in `file_hasher_finish` are copied
// with `memcpy`, which gives MD5's little-endian word order only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "md5_compress reads words in host order");

// The four mixing functions, one per round. f1 takes, bit by bit, y where x is set and z where it
// is clear; f2 takes x where z is set and y where it is clear.
constexpr std::uint32_t f1(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return z ^ (x & (y ^ z));
}
constexpr std::uint32_t f2(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return y ^ (z & (x ^ y));
}
constexpr std::uint32_t f3(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return x ^ y ^ z;
}
constexpr std::uint32_t f4(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return y ^ (x | ~z);
}

template <std::uint32_t (*F)(std::uint32_t, std::uint32_t, std::uint32_t), int S>
inline void step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                 std::uint32_t t) {
  // One step: the sum wraps modulo 2^32 as unsigned arithmetic does, is rotated left by S bits and
  // added to b. The callers rotate which variable plays a, b, c and d from step to step.
  a = std::rotl(a + F(b, c, d) + x + t, S) + b;
}

void compress_one(Md5State& st, const std::byte* block) {
  std::uint32_t x[16];
  // Copied rather than cast, so the block needs no particular alignment.
  std::memcpy(x, block, 64);
  std::uint32_t a = st.a, b = st.b, c = st.c, d = st.d;

  // Four rounds of sixteen steps follow, each round with its own function, shift amounts and order
  // of message words; these values are fixed by MD5 itself.
  step<f1, 7>(a, b, c, d, x[0], 0xd76aa478);
  step<f1, 12>(d, a, b, c, x[1], 0xe8c7b756);
  step<f1, 17>(c, d, a, b, x[2], 0x242070db);
  step<f1, 22>(b, c, d, a, x[3], 0xc1bdceee);
  step<f1, 7>(a, b, c, d, x[4], 0xf57c0faf);
  step<f1, 12>(d, a, b, c, x[5], 0x4787c62a);
  step<f1, 17>(c, d, a, b, x[6], 0xa8304613);
  step<f1, 22>(b, c, d, a, x[7], 0xfd469501);
  step<f1, 7>(a, b, c, d, x[8], 0x698098d8);
  step<f1, 12>(d, a, b, c, x[9], 0x8b44f7af);
  step<f1, 17>(c, d, a, b, x[10], 0xffff5bb1);
  step<f1, 22>(b, c, d, a, x[11], 0x895cd7be);
  step<f1, 7>(a, b, c, d, x[12], 0x6b901122);
  step<f1, 12>(d, a, b, c, x[13], 0xfd987193);
  step<f1, 17>(c, d, a, b, x[14], 0xa679438e);
  step<f1, 22>(b, c, d, a, x[15], 0x49b40821);

  step<f2, 5>(a, b, c, d, x[1], 0xf61e2562);
  step<f2, 9>(d, a, b, c, x[6], 0xc040b340);
  step<f2, 14>(c, d, a, b, x[11], 0x265e5a51);
  step<f2, 20>(b, c, d, a, x[0], 0xe9b6c7aa);
  step<f2, 5>(a, b, c, d, x[5], 0xd62f105d);
  step<f2, 9>(d, a, b, c, x[10], 0x02441453);
  step<f2, 14>(c, d, a, b, x[15], 0xd8a1e681);
  step<f2, 20>(b, c, d, a, x[4], 0xe7d3fbc8);
  step<f2, 5>(a, b, c, d, x[9], 0x21e1cde6);
  step<f2, 9>(d, a, b, c, x[14], 0xc33707d6);
  step<f2, 14>(c, d, a, b, x[3], 0xf4d50d87);
  step<f2, 20>(b, c, d, a, x[8], 0x455a14ed);
  step<f2, 5>(a, b, c, d, x[13], 0xa9e3e905);
  step<f2, 9>(d, a, b, c, x[2], 0xfcefa3f8);
  step<f2, 14>(c, d, a, b, x[7], 0x676f02d9);
  step<f2, 20>(b, c, d, a, x[12], 0x8d2a4c8a);

  step<f3, 4>(a, b, c, d, x[5], 0xfffa3942);
  step<f3, 11>(d, a, b, c, x[8], 0x8771f681);
  step<f3, 16>(c, d, a, b, x[11], 0x6d9d6122);
  step<f3, 23>(b, c, d, a, x[14], 0xfde5380c);
  step<f3, 4>(a, b, c, d, x[1], 0xa4beea44);
  step<f3, 11>(d, a, b, c, x[4], 0x4bdecfa9);
  step<f3, 16>(c, d, a, b, x[7], 0xf6bb4b60);
  step<f3, 23>(b, c, d, a, x[10], 0xbebfbc70);
  step<f3, 4>(a, b, c, d, x[13], 0x289b7ec6);
  step<f3, 11>(d, a, b, c, x[0], 0xeaa127fa);
  step<f3, 16>(c, d, a, b, x[3], 0xd4ef3085);
  step<f3, 23>(b, c, d, a, x[6], 0x04881d05);
  step<f3, 4>(a, b, c, d, x[9], 0xd9d4d039);
  step<f3, 11>(d, a, b, c, x[12], 0xe6db99e5);
  step<f3, 16>(c, d, a, b, x[15], 0x1fa27cf8);
  step<f3, 23>(b, c, d, a, x[2], 0xc4ac5665);

  step<f4, 6>(a, b, c, d, x[0], 0xf4292244);
  step<f4, 10>(d, a, b, c, x[7], 0x432aff97);
  step<f4, 15>(c, d, a, b, x[14], 0xab9423a7);
  step<f4, 21>(b, c, d, a, x[5], 0xfc93a039);
  step<f4, 6>(a, b, c, d, x[12], 0x655b59c3);
  step<f4, 10>(d, a, b, c, x[3], 0x8f0ccc92);
  step<f4, 15>(c, d, a, b, x[10], 0xffeff47d);
  step<f4, 21>(b, c, d, a, x[1], 0x85845dd1);
  step<f4, 6>(a, b, c, d, x[8], 0x6fa87e4f);
  step<f4, 10>(d, a, b, c, x[15], 0xfe2ce6e0);
  step<f4, 15>(c, d, a, b, x[6], 0xa3014314);
  step<f4, 21>(b, c, d, a, x[13], 0x4e0811a1);
  step<f4, 6>(a, b, c, d, x[4], 0xf7537e82);
  step<f4, 10>(d, a, b, c, x[11], 0xbd3af235);
  step<f4, 15>(c, d, a, b, x[2], 0x2ad7d2bb);
  step<f4, 21>(b, c, d, a, x[9], 0xeb86d391);

  // The block's result is added to the state from before the block, not stored in its place.
  st.a += a;
  st.b += b;
  st.c += c;
  st.d += d;
}

// Files read past this point have their MD5 computed beside the reading thread.
constexpr std::uint64_t kSplitFrom = 8 * 1024 * 1024;

// SHA-256's message digest, fetched once: fetching per file would cost a provider lookup.
const EVP_MD* sha256_md() {
  // A function-local static is initialised once even when several threads call at the same time; a
  // failed fetch stays null, and then every `Sha256` constructor aborts.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

std::string as_hex(std::span<const std::byte> bytes) {
  // Views the bytes as `uint8_t` for `to_hex` without copying them.
  return to_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

void md5_compress(Md5State& state, std::span<const std::byte> blocks) {
  // Only whole blocks are taken; in a build without assertions a trailing part below 64 bytes is
  // passed over by the loop condition.
  assert(blocks.size() % 64 == 0);
  for (std::size_t at = 0; at + 64 <= blocks.size(); at += 64) compress_one(state, blocks.data() + at);
}

struct FileHasher::Sha256 {
  // The context is made when the member is initialised, before the constructor body checks it.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Sha256() {
    // Only memory exhaustion fails here, and nothing could go on after that.
    if (ctx == nullptr || sha256_md() == nullptr || EVP_DigestInit_ex2(ctx, sha256_md(), nullptr) != 1) std::abort();
  }
  ~Sha256() { EVP_MD_CTX_free(ctx); }
};

FileHasher::FileHasher() : sha256_(std::make_unique<Sha256>()) {}
FileHasher::~FileHasher() = default;
// A moved-from hasher holds no SHA-256 context, so the asserts in `add_sha256` and
// `file_hasher_finish` catch its further use.
FileHasher::FileHasher(FileHasher&&) noexcept = default;
FileHasher& FileHasher::operator=(FileHasher&&) noexcept = default;

void FileHasher::add_sha256(std::span<const std::byte> bytes) {
  assert(sha256_ != nullptr);
  // `count_` grows only here, on the SHA-256 side, and `file_hasher_finish` takes MD5's length
  // from it, so both sides must be fed exactly the same bytes.
  count_ += bytes.size();
  EVP_DigestUpdate(sha256_->ctx, bytes.data(), bytes.size());
}

void FileHasher::add_md5(std::span<const std::byte> bytes) {
  // Bytes left over from an earlier call are completed to a block first. Example: with 60 bytes
  // waiting and 10 arriving, 4 complete the block, which is compressed, and the other 6 become the
  // new partial block.
  if (md5_partial_len_ > 0) {
    std::size_t take = std::min(bytes.size(), 64 - md5_partial_len_);
    std::memcpy(md5_partial_ + md5_partial_len_, bytes.data(), take);
    md5_partial_len_ += take;
    bytes = bytes.subspan(take);
    // Still short of a block: every byte went into the partial block and nothing is compressed.
    if (md5_partial_len_ < 64) return;
    md5_compress(md5_, std::span(md5_partial_, 64));
    md5_partial_len_ = 0;
  }
  // Whole blocks are compressed straight from the caller's bytes, without copying; only the
  // remainder, below 64 bytes, is kept.
  std::size_t whole = bytes.size() - bytes.size() % 64;
  md5_compress(md5_, bytes.first(whole));
  bytes = bytes.subspan(whole);
  std::memcpy(md5_partial_, bytes.data(), bytes.size());
  md5_partial_len_ = bytes.size();
}

void file_hasher_update(FileHasher& h, std::span<const std::byte> bytes) {
  h.add_sha256(bytes);
  h.add_md5(bytes);
}

FileDigests file_hasher_finish(FileHasher& h) {
  assert(h.sha256_ != nullptr);
  // RFC 1321 ending: 0x80, zeros up to 56 bytes into a block, the bit length little-endian.
  std::byte tail[128] = {};
  std::memcpy(tail, h.md5_partial_, h.md5_partial_len_);
  // Example: with 55 bytes waiting, the 0x80 lands at 55 and the length fills bytes 56 to 63 of
  // one block; with 56 or more there is no room for the length, so a second block is used and the
  // length fills bytes 120 to 127.
  tail[h.md5_partial_len_] = std::byte{0x80};
  std::size_t tail_len = h.md5_partial_len_ < 56 ? 64 : 128;
  // Example: 3 bytes hashed give 24 bits, stored lowest byte first by the loop below.
  std::uint64_t bits = h.count_ * 8;
  for (int i = 0; i < 8; ++i) tail[tail_len - 8 + i] = static_cast<std::byte>(bits >> (8 * i));
  md5_compress(h.md5_, std::span(tail, tail_len));

  std::byte md5[16];
  const std::uint32_t words[4] = {h.md5_.a, h.md5_.b, h.md5_.c, h.md5_.d};
  // The four state words, in host order (little-endian, as asserted above), make up the digest's
  // 16 bytes.
  std::memcpy(md5, words, sizeof md5);

  std::byte sha[32];
  unsigned int sha_len = 0;
  EVP_DigestFinal_ex(h.sha256_->ctx, reinterpret_cast<unsigned char*>(sha), &sha_len);
  // The context is freed here, so finishing twice or updating afterwards trips the asserts.
  h.sha256_.reset();

  return {.md5 = as_hex(md5), .sha256 = as_hex(std::span(sha, sha_len)), .size = h.count_};
}

bool SpareHashThreads::try_take() {
  // Takes a thread only while some are left: the exchange writes `left - 1` only if the count
  // still equals `left`, and a failed exchange reloads `left`, so the count never drops below
  // zero.
  std::size_t left = spare_.load();
  while (left != 0) {
    if (spare_.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

void SpareHashThreads::give_back() {
  spare_.fetch_add(1);
}

namespace {

// A thread taken from the spare ones, given back when this goes (after the thread has ended).
class TakenThread {
 public:
  TakenThread() = default;
  TakenThread(const TakenThread&) = delete;
  TakenThread& operator=(const TakenThread&) = delete;
  ~TakenThread() {
    // Gives back only what `take` actually took from a counter.
    if (from_ != nullptr) from_->give_back();
  }
  // True when a thread may be started: always without spare threads to count.
  bool take(SpareHashThreads* spare) {
    // Without a counter to respect, an MD5 thread may always be started.
    if (spare == nullptr) return true;
    if (!spare->try_take()) return false;
    from_ = spare;
    return true;
  }

 private:
  SpareHashThreads* from_ = nullptr;
};

}  // namespace

std::expected<bool, std::error_code> hash_open_file(platform::ReadOnlyFile& file, FileHasher& hasher,
                                                    std::uint64_t limit, const ProgressFn& progress,
                                                    const std::atomic<bool>& stop, SpareHashThreads* spare,
                                                    std::span<std::byte> read_buffer) {
  // Stopped before the first read: nothing is hashed, and false tells the caller the hash is
  // incomplete.
  if (stop.load()) return false;
  // A small file is hashed on this thread alone. Past the first few MiB, MD5 moves to a thread
  // of its own when a processor is spare for it, so that a large file is read about as fast as
  // the slower checksum alone runs. Declared before the pieces, so the thread ends first.
  TakenThread taken;
  bool split_tried = false;
  std::optional<PieceHasher> pieces;
  std::unique_ptr<std::byte[]> own_buffer;
  std::uint64_t read = 0;
  while (read < limit) {
    // The split is tried once only; without a spare thread the rest of the file stays on this
    // thread. The bytes before it went to the same hasher inline, so both checksums go on from
    // where they stood.
    if (!split_tried && read >= kSplitFrom) {
      split_tried = true;
      if (taken.take(spare)) pieces.emplace(hasher, kHashReadSize, PieceHasher::Mode::Split);
    }
    std::span<std::byte> buffer;
    if (pieces) {
      // With a piece hasher the read goes straight into its ring slot; this call may wait for the
      // MD5 thread to free one.
      buffer = std::as_writable_bytes(pieces->buffer());
    } else {
      // A caller buffer smaller than one read is replaced by an owned one, allocated once;
      // afterwards `read_buffer` points at it, so later reads reuse it.
      if (read_buffer.size() < kHashReadSize) {
        own_buffer = std::make_unique_for_overwrite<std::byte[]>(kHashReadSize);
        read_buffer = std::span(own_buffer.get(), kHashReadSize);
      }
      buffer = read_buffer.first(kHashReadSize);
    }
    // Example: with a limit of a listed size plus one, the last read asks only for what is left up
    // to that limit, so at most one byte past the size is read.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kHashReadSize, limit - read));
    auto got = file.read(buffer.first(want));
    if (!got) return std::unexpected(got.error());
    // Zero bytes is the file's end: the loop ends before the limit, and the bytes read so far are
    // the whole hash.
    if (*got == 0) break;
    read += *got;
    if (pieces) {
      // The ring slot is handed over: SHA-256 runs on this thread now, MD5 later on the other one.
      pieces->submit(*got);
    } else {
      file_hasher_update(hasher, buffer.first(*got));
    }
    if (progress) progress(*got);
    // A stop inside the loop returns false without `drain`; the piece hasher's destructor drops
    // the pieces still waiting.
    if (stop.load()) return false;
  }
  // Every piece must be in the hasher before the caller finishes it.
  if (pieces) pieces->drain();
  return true;
}

std::expected<bool, std::error_code> hash_file(const std::filesystem::path& path, FileHasher& hasher,
                                               std::uint64_t limit, const ProgressFn& progress,
                                               const std::atomic<bool>& stop) {
  auto file = platform::ReadOnlyFile::open(path);
  if (!file) return std::unexpected(file.error());
  // Open failures and read failures both come back as the file system's error code.
  return hash_open_file(*file, hasher, limit, progress, stop);
}

namespace {

FileCheck failed(std::string text) {
  return {.verdict = FileCheck::Verdict::Failed, .failure = std::move(text)};
}

FileCheck their_entry() {
  // `others_own` lets the caller tell another user's entry from any other failure.
  return {.verdict = FileCheck::Verdict::Failed, .failure = "it belongs to another user", .others_own = true};
}

}  // namespace

std::optional<FileCheck> verify_file(const std::filesystem::path& path, const ManifestFile& entry,
                                     const ProgressFn& progress, const std::atomic<bool>& stop, SpareHashThreads* spare,
                                     std::span<std::byte> read_buffer) {
  auto info = platform::look_at(path);
  if (!info) {
    // A missing file is a verdict of its own, not a failure.
    if (info.error() == std::errc::no_such_file_or_directory) return FileCheck{.verdict = FileCheck::Verdict::Missing};
    return failed(info.error().message());
  }
  // Whose it is comes before what it holds: another user's entry is theirs, whatever its size or
  // bytes, and none of them is read.
  if (info->others_own) return their_entry();
  if (info->kind != platform::EntryKind::File) return failed("not a plain file");
  // A size unlike the entry's is damage found without reading a byte; `digests` then carries only
  // the size seen.
  if (info->size != entry.size) {
    // The planned total counted the listed size; count it so the bar still reaches the end.
    if (progress) progress(entry.size);
    return FileCheck{.verdict = FileCheck::Verdict::Damaged, .digests = {.size = info->size}};
  }

  // Open without following a link at the end, so that a link put in place since the look
  // above is refused instead of read.
  auto file = platform::ReadOnlyFile::open(path, platform::ReadOnlyFile::Follow::NoLinkAtEnd);
  if (!file) {
    // A link put at the path since the look is refused by the open and reported like any entry
    // that isn't a plain file.
    if (file.error() == std::errc::too_many_symbolic_link_levels) return failed("not a plain file");
    if (file.error() == std::errc::no_such_file_or_directory) return FileCheck{.verdict = FileCheck::Verdict::Missing};
    return failed(file.error().message());
  }
  // The record keeps the time from before the read: a file changed while it was read then
  // fails the next quick check instead of being trusted with checksums of older content.
  auto opened = file->info();
  if (!opened) return failed(opened.error().message());
  // Ownership and kind are checked again through the descriptor, since the entry at the path may
  // have been replaced between the look and the open.
  if (opened->others_own) return their_entry();
  if (opened->kind != platform::EntryKind::File) return failed("not a plain file");

  FileHasher hasher;
  auto done = hash_open_file(*file, hasher, kNoLimit, progress, stop, spare, read_buffer);
  if (!done) return failed(done.error().message());
  // Stopped: no verdict at all, which `verify_files` takes as an incomplete pass.
  if (!*done) return std::nullopt;
  FileDigests digests = file_hasher_finish(hasher);

  // Example: a file listed and seen at 100 bytes that grows to 120 during the read hashes 120
  // bytes, unlike both sizes seen, and is Damaged whatever its checksums say. A checksum the entry
  // leaves empty is not compared.
  bool damaged = digests.size != info->size || digests.size != opened->size ||
                 (!entry.md5.empty() && entry.md5 != digests.md5) ||
                 (!entry.sha256.empty() && entry.sha256 != digests.sha256);
  if (damaged) return FileCheck{.verdict = FileCheck::Verdict::Damaged, .digests = std::move(digests)};
  // The access comes from the opened descriptor, `open_to_others` from the earlier look at the
  // path.
  return FileCheck{
      .verdict = FileCheck::Verdict::Intact,
      .record = {.size = digests.size, .mtime = opened->mtime, .md5 = digests.md5, .sha256 = digests.sha256},
      .digests = digests,
      .access = opened->access,
      .open_to_others = info->open_to_others};
}

std::size_t verify_worker_count(std::size_t files, std::size_t asked, std::size_t processors) {
  // Example: 100 files, 16 asked and 12 processors give min(100, 16, 8) = 8 workers; 0 asked
  // counts as 1; an unknown processor count (0) still caps at 8; no files at all still give one.
  if (files == 0) return 1;
  const std::size_t most = processors == 0 ? std::size_t{8} : std::min<std::size_t>(processors, 8);
  return std::min({files, std::max<std::size_t>(asked, 1), most});
}

bool verify_files(std::span<const VerifyItem> files, const ProgressFn& progress, const std::atomic<bool>& stop,
                  const ReportFn& report, std::size_t workers) {
  std::atomic<std::size_t> next{0};
  std::mutex completed_mutex;
  bool completed = true;
  // Every processor the workers leave may run a second checksum thread; with the processors
  // unknown, every worker may start one.
  const std::size_t processors = platform::processor_count();
  const std::size_t count = verify_worker_count(files.size(), workers, processors);
  // Example: 12 processors and 8 workers leave 4 spare MD5 threads; when the workers take every
  // processor, none is spare and every file is hashed inline.
  SpareHashThreads spare(processors > count ? processors - count : 0);
  // With the processor count unknown there is no counter, and `TakenThread::take` lets every
  // worker start a thread.
  SpareHashThreads* spare_threads = processors == 0 ? nullptr : &spare;

  auto verify_some = [&] {
    // One read buffer for all of this worker's files, given back when the worker ends. Taken for
    // each file, a buffer of this size lies above the size from which the launcher's allocator
    // settings map a block alone: every file, most of them small, would then cost a mapping, a
    // page fault and an unmapping that interrupts the other hashing threads.
    const auto read_buffer = std::make_unique_for_overwrite<std::byte[]>(kHashReadSize);
    while (true) {
      // `fetch_add` hands each index out once, so every file goes to exactly one worker; a worker
      // that draws an index past the end stops.
      std::size_t index = next.fetch_add(1);
      if (index >= files.size()) return;
      const VerifyItem& item = files[index];
      auto check = verify_file(std::filesystem::path(item.path), *item.entry, progress, stop, spare_threads,
                               std::span(read_buffer.get(), kHashReadSize));
      // Only a stop yields no verdict; this worker quits and marks the pass incomplete, and the
      // others meet the same stop.
      if (!check) {
        std::lock_guard lock(completed_mutex);
        completed = false;
        return;
      }
      // `report` runs on the worker threads, so with more than one worker it may be called from
      // several at once.
      if (report) report(*item.entry, *check);
    }
  };
  // A worker that failed on a bug leaves the pass incomplete; run_thread_body has logged it.
  auto verify_worker = [&] {
    bool returned = false;
    run_thread_body([&] {
      verify_some();
      returned = true;
    });
    // `returned` stays false when the body did not run to its end, which counts as an incomplete
    // pass.
    if (returned) return;
    std::lock_guard lock(completed_mutex);
    completed = false;
  };

  {
    // The threads live only in this block: leaving it destroys the jthreads, which joins them all,
    // so `completed` is read only after every worker has ended.
    std::vector<std::jthread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(verify_worker);
  }
  std::lock_guard lock(completed_mutex);
  // True only when every worker went through its files and no stop was asked, checked once more
  // after the join.
  return completed && !stop.load();
}

bool matches_install_record(const platform::EntryInfo& seen, const ManifestFile& entry, const Installed* record) {
  // Without an install record there is nothing to match against.
  if (record == nullptr) return false;
  if (seen.kind != platform::EntryKind::File) return false;
  if (seen.size != entry.size || seen.size != record->size) return false;
  // The recorded time must match exactly; any change to it sends the file to be read.
  if (seen.mtime != record->mtime) return false;
  if (!entry.sha256.empty() && entry.sha256 != record->sha256) return false;
  if (!entry.md5.empty() && entry.md5 != record->md5) return false;
  // Example: an entry that lists neither checksum never matches, since no recorded value could
  // vouch for its content.
  return !entry.sha256.empty() || !entry.md5.empty();
}

std::optional<platform::EntryInfo> installed_as_recorded(const std::filesystem::path& path, const ManifestFile& entry,
                                                         const Installed* record) {
  if (record == nullptr) return std::nullopt;
  auto info = platform::look_at(path);
  // A failed look and a mismatch both give none.
  if (!info || !matches_install_record(*info, entry, record)) return std::nullopt;
  return *info;
}

bool matches_install_record(const std::filesystem::path& path, const ManifestFile& entry, const Installed* record) {
  return installed_as_recorded(path, entry, record).has_value();
}

bool worth_reading_before_fetch(const platform::EntryInfo& seen, const ManifestFile& entry, const Installed* record) {
  // Without a listed checksum a read would have nothing to be compared with.
  if (entry.sha256.empty() && entry.md5.empty()) return false;
  // A record whose checksums differ from the entry's says the file held other content when
  // recorded, so it is not read.
  if (record != nullptr &&
      ((!entry.sha256.empty() && entry.sha256 != record->sha256) || (!entry.md5.empty() && entry.md5 != record->md5))) {
    return false;
  }
  // Only a plain file of the listed size that no other user owns is worth reading.
  return seen.kind == platform::EntryKind::File && seen.size == entry.size && !seen.others_own;
}

unsigned fresh_access(const ManifestFile& entry) {
  // Executable entries get the runnable mode, the rest the plain one; `access_needs_mending`
  // judges against these values.
  return entry.exec ? 0755 : 0644;
}

bool access_needs_mending(const ManifestFile& entry, unsigned access) {
  if (entry.exec) return access != fresh_access(entry);
  // Example: a plain file at 0600 or 0444 is left alone, while 0664 or 0646 is mended because
  // someone besides the owner may write it; an executable entry must be exactly 0755.
  return (access & 022) != 0;
}

std::expected<platform::AccessSet, std::error_code> give_fresh_access(const ManifestFile& entry,
                                                                      const std::filesystem::path& path) {
  // Without following a link at the end, the access is changed on the file itself, through its
  // handle, never on what a link leads to.
  auto opened = platform::ReadOnlyFile::open(path, platform::ReadOnlyFile::Follow::NoLinkAtEnd);
  if (!opened) return std::unexpected(opened.error());
  return entry.exec ? platform::make_runnable(opened->native_handle())
                    : platform::give_access(opened->native_handle(), fresh_access(entry));
}

std::expected<std::optional<platform::AccessSet>, std::error_code> give_fresh_access_if_listed(
    const ManifestFile& entry, const std::filesystem::path& path) {
  auto opened = platform::ReadOnlyFile::open(path, platform::ReadOnlyFile::Follow::NoLinkAtEnd);
  if (!opened) return std::unexpected(opened.error());
  FileHasher hasher;
  const std::atomic<bool> never{false};
  // The whole file is read through the same descriptor whose access is changed below, so the new
  // access goes to the content that was checked.
  auto read = hash_open_file(*opened, hasher, kNoLimit, {}, never);
  if (!read) return std::unexpected(read.error());
  // With no listed checksum, or with one that differs, none comes back and the access is left as
  // it is.
  if (entry.md5.empty() && entry.sha256.empty()) return std::nullopt;
  if (!hashes_match_entry(file_hasher_finish(hasher), entry)) return std::nullopt;
  auto given = entry.exec ? platform::make_runnable(opened->native_handle())
                          : platform::give_access(opened->native_handle(), fresh_access(entry));
  if (!given) return std::unexpected(given.error());
  return *given;
}

bool hashes_match_entry(const FileDigests& digests, const ManifestFile& entry) {
  // The size is always compared, each checksum only when the entry lists it: an entry with only
  // SHA-256 ignores the MD5 computed.
  return digests.size == entry.size && (entry.md5.empty() || entry.md5 == digests.md5) &&
         (entry.sha256.empty() || entry.sha256 == digests.sha256);
}

}  // namespace vantor
