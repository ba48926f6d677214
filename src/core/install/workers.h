#pragma once

// The download workers of one install run. The run owns the order of things (how many
// workers, the queue, retry waits, re-queueing damaged files, pause and cancel); a worker owns
// one file at a time: it downloads it with the shared token (renewing it once per expiry for
// all workers), records it as installed or as damaged, or stops the pass with a reason.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/install/install.h"
#include "core/install/progress.h"

namespace vantor {

// Why a download pass stopped: worth another try, paused, cancelled, or a final outcome.
struct StopReason {
  enum class Kind { Retry, Paused, Cancelled, Final };
  Kind kind = Kind::Retry;
  std::string text;        // Retry
  InstallOutcome outcome;  // Final

  [[nodiscard]] static StopReason retry(std::string text) { return {.kind = Kind::Retry, .text = std::move(text)}; }
  [[nodiscard]] static StopReason paused() { return {.kind = Kind::Paused}; }
  [[nodiscard]] static StopReason cancelled() { return {.kind = Kind::Cancelled}; }
  [[nodiscard]] static StopReason final(InstallOutcome outcome) {
    return {.kind = Kind::Final, .outcome = std::move(outcome)};
  }
};

// What the run shares with its workers. The run owns it and touches its guarded parts only
// through their mutexes, and only between passes.
struct RunShared {
  RunShared(const InstallRequest& request_in, const Manifest& manifest_in, const DestinationMap& destinations_in,
            InstallState& state_in, DownloadToken token_in)
      : request(request_in),
        manifest(manifest_in),
        destinations(destinations_in),
        state(state_in),
        journal(request_in.install_dir),
        full_state_size(full_state_bytes(manifest_in)),
        token(std::move(token_in)) {}

  [[nodiscard]] static std::uint64_t full_state_bytes(const Manifest& manifest) {
    std::uint64_t bytes = 0;
    for (const ManifestFile& f : manifest.files) bytes += encoded_record_bytes(f.path, f.md5.size(), f.sha256.size());
    return bytes;
  }

  // The place of `file` among the list's entries, when it is one of them.
  [[nodiscard]] std::optional<std::size_t> entry_place(const ManifestFile& file) const {
    const std::less<const ManifestFile*> before;
    const ManifestFile* first = manifest.files.data();
    if (before(&file, first) || !before(&file, first + manifest.files.size())) return std::nullopt;
    return static_cast<std::size_t>(&file - first);
  }

  const InstallRequest& request;
  // The install folder as the player named it (`request.install_dir` is the held folder's path),
  // for the log.
  std::filesystem::path named_dir;
  const Manifest& manifest;
  const DestinationMap& destinations;

  std::mutex state_mutex;
  InstallState& state;  // guarded by state_mutex

  // Started and finished downloads between whole saves: lines are recorded under state_mutex,
  // and every whole save of the state switches it under state_mutex and write_mutex.
  InstallJournal journal;
  bool journal_failed = false;       // guarded by state_mutex: its WARN is written once
  std::uint64_t last_save_size = 0;  // guarded by state_mutex: the bytes of the last whole save
  // About the bytes of the whole state once every listed file is on record: the journal may grow
  // to this before a whole save, since folding it then costs no more than reading that record.
  std::uint64_t full_state_size = 0;

  std::mutex save_mutex;
  // When a worker last saved the whole state for a finished file in this pass, when the journal
  // can't be written; none before the first such save.
  std::optional<Clock::Instant> last_save;  // guarded by save_mutex

  // Bytes received from the download host in this run, whatever became of them.
  std::atomic<std::uint64_t> bytes_moved{0};

  // Taken while state_mutex is held and kept until the state's text is written: saves reach the
  // disk in the order their texts were taken, without the state lock held over the disk.
  std::mutex write_mutex;

  std::mutex token_mutex;
  DownloadToken token;  // guarded by token_mutex

  ByteCounts counts;

  // The files of the run are entries of `manifest`, which outlives the run: at a hundred thousand
  // files a copy of each in the queue and then among the finished would cost tens of megabytes.
  std::mutex queue_mutex;
  std::deque<const ManifestFile*> queue;  // guarded by queue_mutex

  std::mutex finished_mutex;
  std::vector<const ManifestFile*> finished;  // guarded by finished_mutex

  std::mutex damaged_mutex;
  std::vector<std::pair<const ManifestFile*, FileDigests>> damaged;  // guarded by damaged_mutex

  std::mutex stop_mutex;
  std::optional<StopReason> stop;  // guarded by stop_mutex
  std::atomic<bool> stop_flag{false};
};

// The first reason wins, except that a final outcome replaces a retry, pause or cancel.
void record_stop_reason(RunShared& shared, StopReason reason);

// Saves the whole install state that `state_lock` holds the lock of, releasing that lock for the
// write, and drops the started-files journal the saved text covers. Any thread may call it.
// False when the state couldn't be written (the journal then stays).
bool save_whole_state(RunShared& shared, std::unique_lock<std::mutex>& state_lock);

// One worker's loop. Worker 0 takes files from the head of the queue; the others take only
// files up to the platform's small-file limit and end when none is left.
void download_worker(RunShared& shared, std::size_t index);

}  // namespace vantor
