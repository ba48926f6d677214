#pragma once

// How the download side writes the job's progress: bytes done, percent per file, a smoothed
// speed and the time left, and the small updates at the edges of a download pass. The window
// reads the same `JobProgress` each frame.

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/guarded.h"
#include "core/files/manifest.h"
#include "core/install/job_progress.h"

namespace vantor {

// The bytes of each file last reported, so that per-file totals become increments of
// `done_bytes` (and a file that starts again takes its bytes back out). One per run; the run
// empties it before each repair pass.
class ByteCounts {
 public:
  // Stores `bytes` for `path` and gives back the value stored before (0 when none).
  std::uint64_t exchange(const std::string& path, std::uint64_t bytes);
  // Forgets a file whose download is over, so the map holds only the files under way.
  void forget(const std::string& path);
  void clear();

 private:
  std::mutex mutex_;
  std::map<std::string, std::uint64_t, std::less<>> bytes_;  // guarded by mutex_
};

// The percent of `size` that `bytes` are: saturating, capped at 100; 100 for a size of 0.
[[nodiscard]] std::uint8_t percent_of(std::uint64_t bytes, std::uint64_t size);

// Applies one report of file `path` (listed size `size`) now holding `bytes`, `previous` being
// the bytes reported before, at `now`: done bytes, the speed sample, the current percent, the
// file's row. The caller holds the `job` lock.
void apply_file_progress(JobProgress& job, std::string_view path, std::uint64_t size, std::uint64_t bytes,
                         std::uint64_t previous, Clock::Instant now);

// The progress callback of every download: the byte counts' lock, then the job's lock.
void report_file_progress(ByteCounts& counts, const std::string& path, std::uint64_t size, Guarded<JobProgress>& job,
                          std::uint64_t bytes, Clock::Instant now);

// A pass begins: totals; with `repair` also the files to fetch and one Waiting row per file.
void start_progress(Guarded<JobProgress>& job, std::uint64_t total_bytes, bool repair,
                    std::span<const ManifestFile* const> queued);
void show_paused(Guarded<JobProgress>& job);
void set_files_to_fetch(Guarded<JobProgress>& job, std::uint64_t files);
void set_files_done(Guarded<JobProgress>& job, std::uint64_t files);
[[nodiscard]] std::uint64_t bytes_left(Guarded<JobProgress>& job);
[[nodiscard]] std::uint64_t bytes_fetched(Guarded<JobProgress>& job);

// Sets the first row of `path` to `state`, adding a row when the path has none.
void set_row(JobProgress& job, const ManifestFile& file, RowState state);

}  // namespace vantor
