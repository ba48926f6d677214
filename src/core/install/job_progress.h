#pragma once

// What the install and verify runs fill while they work and the window shows: the job's phase,
// its progress and the rows of the files of the first download pass.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantor {

// What the running install or verify job does now.
enum class JobPhase : std::uint8_t {
  Preparing = 0,
  Downloading = 1,
  Paused = 2,
  Verifying = 3,
  Repairing = 4,
  WaitingToRetry = 5,
};

namespace row_state {
struct Waiting {
  bool operator==(const Waiting&) const = default;
};
struct Downloading {
  std::uint8_t percent = 0;
  bool operator==(const Downloading&) const = default;
};
struct Fixed {
  bool operator==(const Fixed&) const = default;
};
struct Failed {
  std::uint32_t count = 0;
  bool operator==(const Failed&) const = default;
};
}  // namespace row_state
using RowState = std::variant<row_state::Waiting, row_state::Downloading, row_state::Fixed, row_state::Failed>;

// One file of the first download pass, as the progress list shows it.
struct FileRow {
  std::string path;
  RowState state;
  std::uint64_t size = 0;
  bool operator==(const FileRow&) const = default;
};

// Progress of the running install or verify job; every field starts at zero, empty or absent.
struct JobProgress {
  std::optional<std::uint64_t> time_left;  // seconds, while the measured speed is above 1 byte/s
  std::optional<std::uint64_t> retry_in;   // seconds until the next try, while waiting to retry
  std::string version;                     // build being fetched, once the file list is read
  std::string current;                     // the current file line
  std::vector<FileRow> files;
  std::string retry_error;  // the failure shown while waiting to retry
  std::optional<std::chrono::steady_clock::time_point> sample_at;
  std::uint64_t sample_bytes = 0;
  std::uint64_t listed_files = 0;
  std::uint64_t files_done = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t done_bytes = 0;
  double speed = 0;  // bytes per second, smoothed
  std::uint64_t files_scanned = 0;
  std::uint64_t files_to_scan = 0;
  std::uint64_t bytes_scanned = 0;
  std::uint64_t bytes_to_scan = 0;
  std::uint64_t files_to_fetch = 0;
  std::uint64_t bytes_to_fetch = 0;
  std::uint32_t attempt = 0;
  JobPhase phase = JobPhase::Preparing;
  std::uint8_t current_percent = 0;
  bool operator==(const JobProgress&) const = default;
};

}  // namespace vantor
