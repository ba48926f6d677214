/*
 * Turns per-file download reports into the job's progress. `ByteCounts` remembers each file's last
 * total under its own mutex; `report_file_progress` swaps in the new total, then under the job
 * lock `apply_file_progress` turns the difference into `done_bytes`, a smoothed speed, the time
 * left and the file's percent and row. The other functions set or read single fields of the
 * guarded `JobProgress` at the edges of a pass.
 */
#include "core/install/progress.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantor {
namespace {

// Speed is sampled at most this often, so rapid reports never make a rate from a tiny interval.
constexpr double kSampleSeconds = 0.4;
// The share a new sample gets in the smoothed speed.
constexpr double kNewWeight = 0.3;

}  // namespace

std::uint64_t ByteCounts::exchange(const std::string& path, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  auto [it, added] = bytes_.try_emplace(path, bytes);
  // A path's first report counts as coming from 0, so all its bytes add to `done_bytes`.
  if (added) return 0;
  return std::exchange(it->second, bytes);
}

void ByteCounts::forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (auto it = bytes_.find(path); it != bytes_.end()) bytes_.erase(it);
}

void ByteCounts::clear() {
  std::lock_guard lock(mutex_);
  bytes_.clear();
}

std::uint8_t percent_of(std::uint64_t bytes, std::uint64_t size) {
  if (size == 0) return 100;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // `bytes * 100` would overflow above max/100, so it saturates there. With 50 bytes of 200, 5000
  // / 200 gives 25.
  const std::uint64_t scaled = bytes > kMax / 100 ? kMax : bytes * 100;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / size, 100));
}

void apply_file_progress(JobProgress& job, std::string_view path, std::uint64_t size, std::uint64_t bytes,
                         std::uint64_t previous, Clock::Instant now) {
  const std::uint8_t percent = percent_of(bytes, size);

  if (bytes >= previous) {
    job.done_bytes += bytes - previous;
  } else {
    // A file that starts again reports fewer bytes, and the drop is taken back, floored at 0. With
    // previous 800, bytes 100 and done 500, back is 700, so done becomes 0.
    const std::uint64_t back = previous - bytes;
    job.done_bytes = job.done_bytes > back ? job.done_bytes - back : 0;
  }

  if (!job.sample_at) {
    job.sample_at = now;
    job.sample_bytes = job.done_bytes;
  } else {
    const double elapsed = seconds_between(*job.sample_at, now);
    if (elapsed >= kSampleSeconds) {
      const std::uint64_t growth = job.done_bytes > job.sample_bytes ? job.done_bytes - job.sample_bytes : 0;
      const double rate = static_cast<double>(growth) / elapsed;
      // The first sample is taken as it is; later ones are blended. With speed 1000 and a new rate
      // of 2000, the result is 0.3·2000 + 0.7·1000 = 1300.
      job.speed = job.speed <= 0 ? rate : kNewWeight * rate + (1 - kNewWeight) * job.speed;
      job.sample_at = now;
      job.sample_bytes = job.done_bytes;
      if (job.speed > 1) {
        const std::uint64_t left = job.total_bytes > job.done_bytes ? job.total_bytes - job.done_bytes : 0;
        // With 1000 bytes left at 300 B/s, ceil(3.33) gives 4 s.
        const double seconds = std::ceil(static_cast<double>(left) / job.speed);
        constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
        // A value past the uint64 range can't be converted, so it saturates.
        job.time_left =
            seconds >= kMax ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(seconds);
      } else {
        // At 1 B/s or less, the time left is shown as unknown.
        job.time_left.reset();
      }
    }
  }

  if (job.current == path) job.current_percent = percent;
  if (const auto row = job.files.find(path)) job.files.set_state(*row, row_state::Downloading{.percent = percent});
}

void report_file_progress(ByteCounts& counts, const std::string& path, std::uint64_t size, Guarded<JobProgress>& job,
                          std::uint64_t bytes, Clock::Instant now) {
  // The counts' lock is released before the job's lock is taken, so the two are never held
  // together.
  const std::uint64_t previous = counts.exchange(path, bytes);
  auto progress = job.lock();
  apply_file_progress(*progress, path, size, bytes, previous, now);
}

void start_progress(Guarded<JobProgress>& job, std::uint64_t total_bytes, bool repair,
                    std::span<const ManifestFile* const> queued) {
  auto p = job.lock();
  p->total_bytes = total_bytes;
  p->done_bytes = 0;
  // A pass that isn't a repair sets only the totals and keeps the existing rows.
  if (!repair) return;
  p->bytes_to_fetch = total_bytes;
  p->files_to_fetch = queued.size();
  p->files.clear();
  for (const ManifestFile* file : queued) {
    p->files.push_back(FileRow{.path = file->path, .state = row_state::Waiting{}, .size = file->size});
  }
}

void show_paused(Guarded<JobProgress>& job) {
  auto p = job.lock();
  p->phase = JobPhase::Paused;
  // Without a sample, the first report after resuming starts a fresh one, so paused time never
  // lowers the speed.
  p->sample_at.reset();
  p->speed = 0;
  p->time_left.reset();
}

void set_files_to_fetch(Guarded<JobProgress>& job, std::uint64_t files) {
  job.lock()->files_to_fetch = files;
}

void set_files_done(Guarded<JobProgress>& job, std::uint64_t files) {
  auto p = job.lock();
  p->files_done = files;
  // Once files are counted as done, no files are still to fetch.
  p->files_to_fetch = 0;
}

std::uint64_t bytes_left(Guarded<JobProgress>& job) {
  auto p = job.lock();
  return p->total_bytes > p->done_bytes ? p->total_bytes - p->done_bytes : 0;
}

std::uint64_t bytes_fetched(Guarded<JobProgress>& job) {
  return job.lock()->done_bytes;
}

void set_row(JobProgress& job, const ManifestFile& file, RowState state) {
  if (const auto row = job.files.find(file.path)) {
    job.files.set_state(*row, state);
    return;
  }
  job.files.push_back(FileRow{.path = file.path, .state = state, .size = file.size});
}

}  // namespace vantor
