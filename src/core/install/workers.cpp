#include "core/install/workers.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/log.h"
#include "core/install/byte_sum.h"
#include "core/install/fetch.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

constexpr int kDownloadAttempts = 3;
constexpr auto kSaveInterval = 2s;
// The journal stands in for whole saves until it has grown past this many times the last whole
// save, past the floor and past the whole state of the build: the saves' bytes then stay a small
// share of the final record's (a first install writes none but the final one), while folding the
// journal when the state is read costs no more than reading a record.
constexpr std::uint64_t kJournalShare = 4;
constexpr std::uint64_t kJournalFloor = 4ull << 20;

const ManifestFile* take_file(RunShared& shared, std::size_t index) {
  std::lock_guard lock(shared.queue_mutex);
  auto& queue = shared.queue;
  // A stopping pass starts no file: not even one that a stopping worker just put back.
  if (queue.empty() || shared.stop_flag.load()) return nullptr;
  if (index == 0) {
    const ManifestFile* file = queue.front();
    queue.pop_front();
    return file;
  }
  // The other workers fill in with small files, so many small files never wait behind a
  // large one and only one large file is fetched at a time.
  const std::uint64_t limit = shared.request.platform.small_file_limit;
  auto it = std::find_if(queue.begin(), queue.end(), [&](const ManifestFile* f) { return f->size <= limit; });
  if (it == queue.end()) return nullptr;
  const ManifestFile* file = *it;
  queue.erase(it);
  return file;
}

StopReason stop_reason_for(const RunShared& shared, const DownloadError& error) {
  const InstallRequest& request = shared.request;
  switch (error.kind) {
    case DownloadError::Kind::Retryable:
      return StopReason::retry(error.text);
    case DownloadError::Kind::Unauthorized:
      return StopReason::final(outcome::SignedOut{});
    case DownloadError::Kind::Interrupted:
      return request.controls.cancel.load() ? StopReason::cancelled() : StopReason::paused();
    case DownloadError::Kind::Disk:
      if (error.full) {
        const std::uint64_t need = saturating_add(bytes_left(request.job), request.platform.headroom);
        std::uint64_t free = 0;
        if (request.platform.free_space) free = request.platform.free_space(request.install_dir).value_or(0);
        return StopReason::final(outcome::NoSpace{.need = need, .free = free});
      }
      return StopReason::final(outcome::DiskError{.text = "A file couldn't be written (" + error.text + ")."});
    case DownloadError::Kind::InUse:
      log_warn("a file is in use: " +
               platform::with_held_folder_named(error.text, request.install_dir, shared.named_dir));
      return StopReason::final(outcome::GameRunning{});
    case DownloadError::Kind::Refused:
      return StopReason::final(outcome::Refused{.text = "A download address was refused (" + error.text + ")."});
    case DownloadError::Kind::Mismatch:
      break;  // handled by the worker: never a stop
  }
  return StopReason::retry(error.text);
}

// Downloads one file, renewing the shared token when the host stops taking it: at most three
// downloads and two renewals for the file.
std::expected<FileDigests, DownloadError> download_with_token(RunShared& shared, const ManifestFile& file,
                                                              const std::filesystem::path& destination) {
  const InstallRequest& request = shared.request;
  const std::string url = file_url(shared.manifest, file);
  const JobControl control = request.controls.job_control();
  // The first report of a download is what its part already held; every rise after it arrived.
  std::optional<std::uint64_t> reported;
  const PartProgress progress = [&](std::uint64_t bytes) {
    if (reported && bytes > *reported) shared.bytes_moved.fetch_add(bytes - *reported);
    reported = bytes;
    report_file_progress(shared.counts, file.path, file.size, request.job, bytes, request.controls.clock.now());
  };

  for (int attempt = 1;; ++attempt) {
    reported.reset();
    std::string used;
    {
      std::lock_guard lock(shared.token_mutex);
      used = shared.token.token;
    }
    auto result = download_file_resumable(request.agent, url, used, destination, file, control, progress);
    if (result || result.error().kind != DownloadError::Kind::Unauthorized || attempt >= kDownloadAttempts) {
      return result;
    }
    // The lock is held across the renewal: workers that meet the same expired token wait for
    // this one renewal and then use its token.
    std::lock_guard lock(shared.token_mutex);
    if (shared.token.token != used) continue;  // another worker has renewed it already
    log_info("the download token ran out; asking for a new one");
    std::expected<DownloadToken, RenewalError> renewed =
        std::unexpected(RenewalError{.kind = RenewalError::Kind::SignedOut});
    if (request.token_source) renewed = request.token_source();
    if (renewed) {
      shared.token = std::move(*renewed);
      continue;
    }
    switch (renewed.error().kind) {
      case RenewalError::Kind::Retry:
        return std::unexpected(DownloadError::retryable(renewed.error().text));
      case RenewalError::Kind::SignedOut:
        return std::unexpected(DownloadError::unauthorized());
      case RenewalError::Kind::Refused:
        return std::unexpected(DownloadError::refused(renewed.error().text));
    }
  }
}

void warn_journal_failed(RunShared& shared, const std::string& error) {
  if (!std::exchange(shared.journal_failed, true)) {
    log_warn("the install journal can't be written (" + error + "); saving the install state instead");
  }
}

void record_finished(RunShared& shared, const ManifestFile& file, const std::filesystem::path& destination,
                     const FileDigests& digests) {
  const InstallRequest& request = shared.request;
  platform::FileTime mtime;
  if (auto info = platform::look_at(destination)) mtime = info->mtime;

  std::unique_lock state_lock(shared.state_mutex);
  const Installed record{.size = digests.size, .mtime = mtime, .md5 = digests.md5, .sha256 = digests.sha256};
  shared.state.files[file.path] = record;
  shared.state.parts.erase(file.path);
  // A finished file is on record at once, as one journal line; the whole state is saved only
  // once the journal has grown well past it. A file with its listed size and checksums is named
  // by its place in the list, in a few bytes.
  const auto place = shared.journal.names_list() ? shared.entry_place(file) : std::nullopt;
  const bool as_listed = record.size == file.size && record.md5 == file.md5 && record.sha256 == file.sha256;
  auto journaled = place && as_listed ? shared.journal.record_finished_entry(*place, record.mtime)
                                      : shared.journal.record_finished(file.path, record);
  if (!journaled) warn_journal_failed(shared, journaled.error());
  std::lock_guard save_lock(shared.save_mutex);
  bool save = false;
  if (journaled) {
    save = shared.journal.bytes_since_save() >
           std::max({kJournalFloor, kJournalShare * shared.last_save_size, shared.full_state_size});
  } else {
    // Without the journal, at most one save per 2 s for finished files, so many small files don't
    // rewrite the state for each of them; the first file of a pass is saved at once.
    const Clock::Instant now = request.controls.clock.now();
    save = !shared.last_save || now - *shared.last_save > kSaveInterval;
    if (save) shared.last_save = now;
  }
  if (save) {
    save_whole_state(shared, state_lock);
  } else {
    state_lock.unlock();
  }

  shared.counts.forget(file.path);
  {
    auto job = request.job.lock();
    job->files_done = std::min(job->files_done + 1, job->listed_files);
    // Only a file with a row (one being repaired) shows as fixed: a first pass's files have none,
    // and a row for each of a hundred thousand files would be held until the next job.
    if (const auto row = job->files.find(file.path)) job->files.set_state(*row, row_state::Fixed{});
  }
  std::lock_guard finished_lock(shared.finished_mutex);
  shared.finished.push_back(&file);
}

}  // namespace

bool save_whole_state(RunShared& shared, std::unique_lock<std::mutex>& state_lock) {
  // The text is taken under the state lock; the other workers go on starting and finishing
  // files while the disk works. Saves reach the disk in the order their texts were taken.
  const std::string text = encode_install_state(shared.state);
  shared.last_save_size = text.size();
  std::lock_guard order(shared.write_mutex);
  const std::size_t covered = shared.journal.begin_save();
  state_lock.unlock();
  if (!write_install_state(text, shared.request.install_dir)) return false;
  shared.journal.end_save(covered);
  return true;
}

void record_stop_reason(RunShared& shared, StopReason reason) {
  {
    std::lock_guard lock(shared.stop_mutex);
    if (!shared.stop || reason.kind == StopReason::Kind::Final) shared.stop = std::move(reason);
  }
  shared.stop_flag.store(true);
}

void download_worker(RunShared& shared, std::size_t index) {
  const InstallRequest& request = shared.request;
  for (;;) {
    if (request.controls.cancel.load() || request.controls.pause.load()) {
      record_stop_reason(shared, request.controls.cancel.load() ? StopReason::cancelled() : StopReason::paused());
      return;
    }
    const ManifestFile* file = take_file(shared, index);
    if (file == nullptr) return;
    const auto dest = shared.destinations.find(file->path);
    if (!dest) return;
    const std::filesystem::path destination = *dest;

    {
      // On record before the first byte, so that a crash from here on leaves the file's partial
      // files known: one journal line, or the whole state when the journal can't be written.
      std::unique_lock lock(shared.state_mutex);
      if (shared.state.parts.insert(file->path).second) {
        const auto place = shared.journal.names_list() ? shared.entry_place(*file) : std::nullopt;
        auto recorded = place ? shared.journal.record_started_entry(*place) : shared.journal.record_started(file->path);
        if (!recorded) {
          warn_journal_failed(shared, recorded.error());
          save_whole_state(shared, lock);
        }
      }
    }
    {
      auto job = request.job.lock();
      if (index == 0 || job->current.empty()) job->current = file->path;
      if (const auto row = job->files.find(file->path)) {
        job->files.set_state(*row, row_state::Downloading{.percent = 0});
      }
    }

    auto result = download_with_token(shared, *file, destination);
    if (result) {
      record_finished(shared, *file, destination, *result);
    } else if (result.error().kind == DownloadError::Kind::Mismatch) {
      {
        std::lock_guard lock(shared.state_mutex);
        shared.state.parts.erase(file->path);
      }
      std::lock_guard lock(shared.damaged_mutex);
      shared.damaged.emplace_back(file, result.error().got);
    } else {
      StopReason reason = stop_reason_for(shared, result.error());
      // The flag goes up before the file goes back, so no other worker takes it up again.
      shared.stop_flag.store(true);
      {
        std::lock_guard lock(shared.queue_mutex);
        // A file worth another try waits behind the others: one that keeps failing (a release
        // still spreading over the host) would otherwise be the first worker's first file in
        // every pass, and the large files, which only that worker takes, would never start. A
        // paused file goes first, to resume its part at once.
        if (reason.kind == StopReason::Kind::Retry) {
          shared.queue.push_back(file);
        } else {
          shared.queue.push_front(file);
        }
      }
      record_stop_reason(shared, std::move(reason));
      return;
    }
    if (shared.stop_flag.load()) return;
  }
}

}  // namespace vantor
