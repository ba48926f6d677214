#include "core/install/download.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <span>
#include <vector>

#include "base/atomic_write.h"
#include "base/json.h"
#include "base/log.h"
#include "base/utf8.h"
#include "core/files/piece_hasher.h"
#include "core/install/install_folder.h"
#include "core/service/http.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kPieceBytes = 65'536;
constexpr std::size_t kSmallestPiece = 4'096;
// A body longer than this has its MD5 computed on a thread of its own beside the transfer; a
// shorter one is over before a thread would pay for itself.
constexpr std::uint64_t kSplitFrom = 1'048'576;
// A file up to this size gets its record only when its download stops short: until then a hard
// kill costs at most this many bytes fetched again (a part without its record is never resumed),
// and a build of many small files isn't written twice over in records.
constexpr std::uint64_t kRecordFirstFrom = 1'048'576;
constexpr int kMoveTries = 6;
constexpr auto kMoveWait = 250ms;
constexpr std::uint16_t kAccepted[] = {206, 416};

std::string_view trim_ascii_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A decimal number with optional white space around it and an optional leading '+'.
std::optional<std::uint64_t> parse_decimal(std::string_view s, bool plus_allowed) {
  s = trim_ascii_space(s);
  if (plus_allowed && !s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The first header of that name when it is valid text.
std::optional<std::string> text_header(const HttpResponse& response, std::string_view name) {
  auto value = response.header(name);
  if (!value || to_valid_utf8(*value) != *value) return std::nullopt;
  return value;
}

// A folder where the file goes, a file where a folder on its way should be: no file in use,
// and no wait makes the move work.
bool in_the_way(std::error_code error) {
  return error == std::errc::is_a_directory || error == std::errc::not_a_directory ||
         error == std::errc::directory_not_empty || error == std::errc::file_exists;
}

bool is_link_or_odd(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) return false;  // missing or can't be looked at: nothing to remove here
  return st.type() != fs::file_type::regular;
}

// The length of a plain file at `path` (links not followed); none for anything else.
std::optional<std::uint64_t> plain_file_length(const fs::path& path) {
  auto info = platform::look_at(path);
  if (!info || info->kind != platform::EntryKind::File) return std::nullopt;
  return info->size;
}

std::span<const std::byte> bytes_of(const char* data, std::size_t n) {
  return std::as_bytes(std::span<const char>(data, n));
}

// One download in progress; the steps of the algorithm are its member functions.
class Download {
 public:
  Download(const HttpAgent& agent, std::string_view url, std::string_view token, const fs::path& destination,
           const ManifestFile& entry, const JobControl& control, const PartProgress& progress)
      : agent_(agent),
        url_(url),
        token_(token),
        destination_(destination),
        part_(part_path(destination)),
        entry_(entry),
        control_(control),
        progress_(progress) {}

  std::expected<FileDigests, DownloadError> run();

 private:
  void report(std::uint64_t bytes) const {
    if (progress_) progress_(bytes);
  }
  void restart(std::string_view reason);
  std::expected<void, DownloadError> keep_or_drop_part();
  std::expected<void, DownloadError> fetch_rest();
  std::expected<void, DownloadError> read_body(HttpResponse& response, platform::DownloadFile::Start start);
  std::expected<FileDigests, DownloadError> finish();
  std::size_t piece_size() const;

  const HttpAgent& agent_;
  std::string_view url_;
  std::string_view token_;
  const fs::path& destination_;
  const fs::path part_;
  const ManifestFile& entry_;
  const JobControl& control_;
  const PartProgress& progress_;

  FileHasher hasher_;
  std::uint64_t kept_ = 0;  // N: bytes in D.part, all of them fed to the hasher
  std::string etag_;
  platform::DownloadFile complete_part_;  // D.part still open after a complete body
  std::optional<PartMeta> unsaved_meta_;  // the record of D.part, not yet written
};

void Download::restart(std::string_view reason) {
  log_warn(entry_.path + ": " + std::string(reason) + "; starting this file again");
  report(0);
  remove_part_files(destination_);
  hasher_ = FileHasher();
  kept_ = 0;
}

std::expected<void, DownloadError> Download::keep_or_drop_part() {
  // A link (or anything but a plain file) at either name is never read or written through.
  if (is_link_or_odd(part_) || is_link_or_odd(part_meta_path(destination_))) {
    remove_part_files(destination_);
    return {};
  }
  kept_ = plain_file_length(part_).value_or(0);
  if (kept_ == 0) return {};

  const std::optional<PartMeta> meta = read_part_meta(destination_);
  const bool same_file = meta && meta->size == entry_.size && meta->md5 == entry_.md5 &&
                         meta->sha256 == entry_.sha256 && kept_ <= meta->size;
  if (!same_file) {
    remove_part_files(destination_);
    kept_ = 0;
    return {};
  }
  etag_ = meta->etag;

  // The kept bytes are hashed again so that the finished file's digests cover every byte.
  std::uint64_t hashed = 0;
  auto file = platform::ReadOnlyFile::open(part_, platform::ReadOnlyFile::Follow::NoLinkAtEnd);
  std::expected<bool, std::error_code> done = std::unexpected(std::error_code{});
  if (file) {
    done = hash_open_file(
        *file, hasher_, kept_, [&](std::uint64_t n) { hashed += n; }, control_.cancel);
  }
  if (done && !*done) return std::unexpected(DownloadError::interrupted());
  if (!done || hashed != kept_) {
    remove_part_files(destination_);
    hasher_ = FileHasher();
    kept_ = 0;
    etag_.clear();
  }
  return {};
}

std::size_t Download::piece_size() const {
  // At low limits a piece is a quarter second's worth, so the limiter never holds the
  // transfer for long between two reads.
  const std::uint64_t rate = control_.limiter.rate();
  if (rate == 0) return kPieceBytes;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(rate / 4, kSmallestPiece, kPieceBytes));
}

std::expected<void, DownloadError> Download::read_body(HttpResponse& response, platform::DownloadFile::Start start) {
  auto opened = platform::DownloadFile::open(part_, start);
  if (!opened) return std::unexpected(disk_error(opened.error(), part_));
  platform::DownloadFile file = std::move(*opened);
  const auto stop = [this] { return control_.stop_requested(); };
  const auto mode = entry_.size - kept_ > kSplitFrom ? PieceHasher::Mode::Split : PieceHasher::Mode::Inline;
  PieceHasher pieces(hasher_, kPieceBytes, mode);

  for (;;) {
    if (control_.stop_requested()) {
      (void)file.sync();
      return std::unexpected(DownloadError::interrupted());
    }
    const std::span<char> buffer = pieces.buffer().first(piece_size());
    auto got = response.read(buffer);
    if (!got) {
      (void)file.sync();
      return std::unexpected(DownloadError::retryable(got.error().text));
    }
    const std::size_t n = *got;
    if (n == 0) break;
    if (kept_ + n > entry_.size) {
      file.close();
      remove_part_files(destination_);
      report(0);
      return std::unexpected(DownloadError::mismatch(FileDigests{.size = kept_ + n}));
    }
    if (auto written = file.write_all(bytes_of(buffer.data(), n)); !written) {
      return std::unexpected(disk_error(written.error(), part_));
    }
    pieces.submit(n);
    kept_ += n;
    report(kept_);
    control_.limiter.take(n, stop);
  }

  if (kept_ < entry_.size) {
    (void)file.sync();
    return std::unexpected(DownloadError::retryable("Connection closed early"));
  }
  // A complete body is flushed once, by the finish, just before it moves into place.
  pieces.drain();
  complete_part_ = std::move(file);
  return {};
}

std::expected<void, DownloadError> Download::fetch_rest() {
  int restarts = 0;
  for (;;) {
    if (control_.stop_requested()) return std::unexpected(DownloadError::interrupted());

    std::vector<std::pair<std::string, std::string>> headers{{"Accept-Encoding", "identity"}};
    if (kept_ > 0) {
      headers.emplace_back("Range", "bytes=" + std::to_string(kept_) + "-");
      // A weak tag can't guard a byte range.
      if (!etag_.empty() && !etag_.starts_with("W/")) headers.emplace_back("If-Range", etag_);
    }
    auto answer = api_request(agent_, "GET", url_, std::string(token_), headers, std::nullopt, kAccepted);
    if (!answer) {
      const RequestError& e = answer.error();
      switch (e.kind) {
        case RequestError::Kind::AddressRefused:
          return std::unexpected(DownloadError::refused(e.text));
        case RequestError::Kind::Transport:
          return std::unexpected(DownloadError::retryable(e.text));
        case RequestError::Kind::Status:
          if (e.status == 401) return std::unexpected(DownloadError::unauthorized());
          return std::unexpected(DownloadError::retryable("The download server answered " + std::to_string(e.status)));
      }
    }
    HttpResponse& response = *answer;

    if (response.status() == 206) {
      if (kept_ == 0) return std::unexpected(DownloadError::retryable("The download server sent a partial file"));
      const auto range = text_header(response, "Content-Range");
      if (!range || !content_range_matches(*range, kept_, entry_.size)) {
        restart("the server's Content-Range doesn't match the resume point");
        ++restarts;
        continue;
      }
      return read_body(response, platform::DownloadFile::Start::Append);
    }

    if (response.status() == 416) {
      if (restarts >= 2) return std::unexpected(DownloadError::retryable("The download server refuses the range"));
      restart("the server refused the range (416)");
      ++restarts;
      continue;
    }

    // Any other success is the whole file.
    if (kept_ > 0) restart("the server sent the whole file instead of the rest");
    if (const auto length = text_header(response, "Content-Length")) {
      const auto announced = parse_decimal(*length, /*plus_allowed=*/false);
      if (announced && *announced != entry_.size) {
        remove_part_files(destination_);
        report(0);
        return std::unexpected(DownloadError::mismatch(FileDigests{.size = *announced}));
      }
    }
    const PartMeta meta =
        new_part_meta(text_header(response, "ETag").value_or(""), entry_.size, entry_.md5, entry_.sha256);
    etag_ = meta.etag;
    if (entry_.size < kRecordFirstFrom) {
      // No record of an earlier answer may stand beside these bytes.
      std::error_code ignored;
      fs::remove(part_meta_path(destination_), ignored);
      unsaved_meta_ = meta;
    } else if (auto saved = write_file_atomically(part_meta_path(destination_), encode_part_meta(meta)); !saved) {
      return std::unexpected(disk_error(saved.error(), part_meta_path(destination_)));
    }
    return read_body(response, platform::DownloadFile::Start::Truncate);
  }
}

std::expected<FileDigests, DownloadError> Download::finish() {
  FileDigests digests = file_hasher_finish(hasher_);
  const std::optional<std::uint64_t> length = plain_file_length(part_);
  const bool good = length == entry_.size && digests.size == entry_.size &&
                    (entry_.md5.empty() || entry_.md5 == digests.md5) &&
                    (entry_.sha256.empty() || entry_.sha256 == digests.sha256);
  if (!good) {
    complete_part_.close();
    remove_part_files(destination_);
    report(0);
    if (length && *length != entry_.size) digests.size = *length;
    return std::unexpected(DownloadError::mismatch(std::move(digests)));
  }

  if (!complete_part_.is_open()) {
    auto opened = platform::DownloadFile::open(part_, platform::DownloadFile::Start::Append);
    if (!opened && entry_.exec) return std::unexpected(disk_error(opened.error(), part_));
    if (opened) complete_part_ = std::move(*opened);
  }
  if (complete_part_.is_open()) {
    // A start file must be runnable once in place; on this system that is a permission bit.
    if (entry_.exec) {
      if (auto made = complete_part_.make_executable(); !made) {
        return std::unexpected(disk_error(made.error(), part_));
      }
    }
    (void)complete_part_.sync();
    complete_part_.close();
  }

  std::error_code moved;
  for (int attempt = 1; attempt <= kMoveTries; ++attempt) {
    moved = control_.move_file(part_, destination_);
    if (!moved || in_the_way(moved)) break;
    if (attempt < kMoveTries) control_.clock.sleep_for(kMoveWait);
  }
  if (moved && in_the_way(moved)) {
    return std::unexpected(disk_error(moved, destination_));
  }
  if (moved) return std::unexpected(DownloadError::in_use(moved.message()));

  std::error_code ignored;
  fs::remove(part_meta_path(destination_), ignored);
  return digests;
}

std::expected<FileDigests, DownloadError> Download::run() {
  if (auto made = platform::make_folders(destination_.parent_path(), platform::FolderAccess::OthersRead); !made) {
    return std::unexpected(disk_error(made.error(), destination_.parent_path()));
  }

  if (auto kept = keep_or_drop_part(); !kept) return std::unexpected(kept.error());
  report(kept_);

  std::expected<FileDigests, DownloadError> result;
  if (kept_ < entry_.size) {
    if (auto fetched = fetch_rest(); !fetched) result = std::unexpected(fetched.error());
  } else if (entry_.size == 0) {
    auto created = platform::DownloadFile::open(part_, platform::DownloadFile::Start::Truncate);
    if (!created) return std::unexpected(disk_error(created.error(), part_));
  }
  if (result) result = finish();
  // A part left for the next attempt gets its record now (a mismatch left none).
  if (!result && unsaved_meta_ && plain_file_length(part_)) {
    (void)write_file_atomically(part_meta_path(destination_), encode_part_meta(*unsaved_meta_));
  }
  return result;
}

}  // namespace

std::expected<FileDigests, DownloadError> download_file_resumable(const HttpAgent& agent, std::string_view url,
                                                                  std::string_view token,
                                                                  const std::filesystem::path& destination,
                                                                  const ManifestFile& entry, const JobControl& control,
                                                                  const PartProgress& progress) {
  return Download(agent, url, token, destination, entry, control, progress).run();
}

DownloadError disk_error(std::error_code error) {
  // Only "no space" and "quota exceeded" mean a full drive here.
  const bool posix = error.category() == std::system_category() || error.category() == std::generic_category();
  const bool full =
      error == std::errc::no_space_on_device || (posix && (error.value() == ENOSPC || error.value() == EDQUOT));
  return DownloadError{.kind = DownloadError::Kind::Disk, .text = error.message(), .full = full};
}

DownloadError disk_error(std::error_code error, const std::filesystem::path& on) {
  DownloadError out = disk_error(error);
  out.text = error == platform::drive_leaves_open_error() ? drive_left_open_clause(on) : on.string() + ": " + out.text;
  return out;
}

std::filesystem::path part_path(const std::filesystem::path& destination) {
  fs::path out = destination;
  out += ".part";
  return out;
}

std::filesystem::path part_meta_path(const std::filesystem::path& destination) {
  fs::path out = destination;
  out += ".part.meta";
  return out;
}

void remove_part_files(const std::filesystem::path& destination) {
  std::error_code ignored;
  fs::remove(part_path(destination), ignored);
  fs::remove(part_meta_path(destination), ignored);
}

std::optional<PartMeta> read_part_meta(const std::filesystem::path& destination) {
  auto file = platform::ReadOnlyFile::open(part_meta_path(destination), platform::ReadOnlyFile::Follow::NoLinkAtEnd);
  if (!file) return std::nullopt;
  std::string text;
  std::array<std::byte, 1024> buffer{};
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
    if (text.size() > kPartMetaLimit) return std::nullopt;
  }
  auto meta = decode_part_meta(text);
  if (!meta) return std::nullopt;
  return std::move(*meta);
}

std::uint64_t part_file_size(const std::filesystem::path& destination, const ManifestFile& entry) {
  const std::optional<std::uint64_t> length = plain_file_length(part_path(destination));
  if (!length || *length > entry.size) return 0;
  const std::optional<PartMeta> meta = read_part_meta(destination);
  if (!meta || meta->size != entry.size || meta->md5 != entry.md5 || meta->sha256 != entry.sha256) return 0;
  return *length;
}

bool content_range_matches(std::string_view value, std::uint64_t resume_at, std::uint64_t size) {
  if (!value.starts_with("bytes")) return false;
  value.remove_prefix(5);
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view range = value.substr(0, slash);
  const std::string_view total = value.substr(slash + 1);
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return false;
  const auto first = parse_decimal(range.substr(0, dash), true);
  const auto last = parse_decimal(range.substr(dash + 1), true);
  if (!first || !last || size == 0) return false;
  if (*first != resume_at || *last != size - 1) return false;
  if (trim_ascii_space(total) == "*") return true;
  const auto length = parse_decimal(total, true);
  return length && *length == size;
}

}  // namespace vantor
