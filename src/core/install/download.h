#pragma once

// Downloading one listed file into place, resumably.
//
// Beside the destination D lie D.part (the bytes received so far, exactly as received) and
// D.part.meta (`PartMeta`: which listed file those bytes belong to, and the ETag of the answer
// that started them). A stopped, paused or failed download resumes with a range request when
// the record still matches the list and the kept bytes still hash cleanly. Every byte is
// written, hashed (MD5 and SHA-256) and counted in the same pass, so a finished file is never
// read back; its length and checksums are compared with the list before D.part is moved onto D.
// A file of 1 MiB or more has its record written before the first byte reaches D.part; a smaller
// one only when its download stops short, so after a hard kill its D.part has no record and
// starts again.
//
// Neither D.part nor D.part.meta is ever opened through a symbolic link: a link found there is
// removed and the file starts again.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/clock.h"
#include "core/files/manifest.h"
#include "core/files/verify.h"
#include "core/install/part_meta.h"
#include "core/install/speed_limiter.h"
#include "platform/download_file.h"

namespace vantor {

class HttpAgent;

// Why one download ended without the file in place.
struct DownloadError {
  enum class Kind {
    Retryable,     // `text`: transport failure, unexpected status, unusable range answer
    Unauthorized,  // the download host answered 401: the token ran out or is refused
    Mismatch,      // `got`: another length (digests empty, `size` the length) or checksum
    Interrupted,   // the job's cancel or pause flag
    Disk,          // `text`, `full`: a local file operation failed
    InUse,         // `text`: the finished D.part can't be moved onto D
    Refused,       // `text`: the address (or the token renewal) was refused
  };
  Kind kind = Kind::Retryable;
  std::string text;
  FileDigests got;
  bool full = false;

  [[nodiscard]] static DownloadError retryable(std::string text) {
    return {.kind = Kind::Retryable, .text = std::move(text)};
  }
  [[nodiscard]] static DownloadError unauthorized() { return {.kind = Kind::Unauthorized}; }
  [[nodiscard]] static DownloadError mismatch(FileDigests got) {
    return {.kind = Kind::Mismatch, .got = std::move(got)};
  }
  [[nodiscard]] static DownloadError interrupted() { return {.kind = Kind::Interrupted}; }
  [[nodiscard]] static DownloadError in_use(std::string text) { return {.kind = Kind::InUse, .text = std::move(text)}; }
  [[nodiscard]] static DownloadError refused(std::string text) {
    return {.kind = Kind::Refused, .text = std::move(text)};
  }
  friend bool operator==(const DownloadError&, const DownloadError&) = default;
};

// A file-system error as `Disk`: its description, and `full` when the drive (or the user's
// quota) is full.
[[nodiscard]] DownloadError disk_error(std::error_code error);
// The same, the text naming the file or folder it happened on: "{path}: {description}".
[[nodiscard]] DownloadError disk_error(std::error_code error, const std::filesystem::path& on);

// What every download of a job shares: the speed limit and the job's cancel and pause flags,
// plus the clock and the final move, which tests replace.
struct JobControl {
  SpeedLimiter& limiter;
  const std::atomic<bool>& cancel;
  const std::atomic<bool>& pause;
  Clock& clock = system_clock();
  platform::MoveFile move_file = platform::move_replacing;

  [[nodiscard]] bool stop_requested() const { return cancel.load() || pause.load(); }
};

// Receives the number of bytes of this file now in D.part (a total, not an increment; it
// falls back to 0 when the file starts again).
using PartProgress = std::function<void(std::uint64_t bytes_in_part)>;

// Downloads `entry` from `url` with the bearer `token` into `destination` (a full path that
// has passed the install-folder check) and returns the digests of the file now in place.
[[nodiscard]] std::expected<FileDigests, DownloadError> download_file_resumable(
    const HttpAgent& agent, std::string_view url, std::string_view token, const std::filesystem::path& destination,
    const ManifestFile& entry, const JobControl& control, const PartProgress& progress);

// D + ".part" and D + ".part.meta".
[[nodiscard]] std::filesystem::path part_path(const std::filesystem::path& destination);
[[nodiscard]] std::filesystem::path part_meta_path(const std::filesystem::path& destination);

// Deletes D.part and D.part.meta (a link is deleted itself, never its target); ignores every
// failure, a missing file included.
void remove_part_files(const std::filesystem::path& destination);

// The record in D.part.meta; none when it is missing, a link, unreadable or not a `PartMeta`.
[[nodiscard]] std::optional<PartMeta> read_part_meta(const std::filesystem::path& destination);

// The bytes of D.part that a resume could keep: its length when it is a plain file no longer
// than the listed size and its record names this entry's size and checksums; else 0. Reads no
// byte of D.part and ignores the ETag.
[[nodiscard]] std::uint64_t part_file_size(const std::filesystem::path& destination, const ManifestFile& entry);

// Reads a "Content-Range" value of a 206 answer ("bytes first-last/length", white space and a
// leading '+' allowed around each number, length possibly "*") and says whether it is the
// answer to "bytes={resume_at}-" for a file of `size` bytes.
[[nodiscard]] bool content_range_matches(std::string_view value, std::uint64_t resume_at, std::uint64_t size);

}  // namespace vantor
