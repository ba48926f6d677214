#pragma once

// One install, update, repair or verify run: what the install job hands to it and what it
// hands back.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "core/files/manifest.h"
#include "core/files/open_finding.h"
#include "core/install/damaged.h"
#include "core/install/download.h"
#include "core/install/job_progress.h"
#include "core/install/platform_record.h"
#include "core/install/speed_limiter.h"
#include "core/service/download_token.h"
#include "core/service/http.h"

namespace vantor {

// Mode 0 trusts files whose install record still matches (the quick check); mode 1 hashes
// every listed file first and repairs what is damaged (VERIFY FILES).
enum class InstallMode : std::uint8_t { Install = 0, Verify = 1 };

// Why a fresh download token couldn't be had.
struct RenewalError {
  enum class Kind {
    Retry,      // `text`: worth another try later
    SignedOut,  // the player's session ended
    Refused,    // `text`: the player's sentence
  };
  Kind kind = Kind::Retry;
  std::string text;
};

using TokenSource = std::function<std::expected<DownloadToken, RenewalError>()>;

// The engine's flags and limiter that steer a run, plus the clock and the final move of a
// downloaded file (tests replace those two).
struct InstallControls {
  SpeedLimiter& limiter;
  std::atomic<bool>& cancel;
  std::atomic<bool>& pause;
  std::atomic<bool>& recheck;
  Clock& clock = system_clock();
  platform::MoveFile move_file = platform::move_replacing;

  [[nodiscard]] JobControl job_control() const {
    return JobControl{.limiter = limiter, .cancel = cancel, .pause = pause, .clock = clock, .move_file = move_file};
  }
};

struct InstallRequest {
  std::optional<std::string> manifest_url;  // the channel's list address (absent: none known)
  std::string signature_url;
  HttpAgent agent;
  SigningTrust trust;
  Platform platform;
  std::filesystem::path install_dir;
  // The folders above the install folder must be there already: the run makes none of them. So it
  // is for every folder but the launcher's default one: a folder the player chose may be on a drive
  // that isn't connected, whose empty mount point must not get the game on the system's disk.
  bool parents_must_exist = false;
  std::optional<std::string> expected_channel;
  TokenSource token_source;
  std::function<bool()> game_running;
  InstallControls controls;
  Guarded<JobProgress>& job;
};

// What a run changed on this PC before it stopped, for the player's sentence of a run that didn't
// end ready: a page that says nothing was changed must be true of what the run did, and of what
// the press that started it did first (SET IT ASIDE moves an entry, then runs).
struct RunChanges {
  std::vector<std::string> folders_closed;  // places below the install folder; empty: the folder itself
  std::string set_aside;  // what was set aside before the run: "wren's link data/maps"; empty: nothing
  std::uint64_t links_removed = 0;
  std::uint64_t files_mended = 0;  // given the game's access back
  // Files other users could write in, each replaced by a new copy of its bytes with the game's access.
  std::uint64_t files_replaced = 0;
  std::uint64_t files_removed = 0;
  std::uint64_t files_fetched = 0;
  [[nodiscard]] bool none() const {
    return folders_closed.empty() && set_aside.empty() && links_removed == 0 && files_mended == 0 &&
           files_replaced == 0 && files_removed == 0 && files_fetched == 0;
  }
  friend bool operator==(const RunChanges&, const RunChanges&) = default;
};

// "The launcher closed data to other users and fetched 3 files."; empty when nothing changed. What
// changed only folders' access and what was set aside ends "; nothing else was changed.".
[[nodiscard]] std::string changes_text(const RunChanges& changes);

// A file that stood at a listed name, wasn't known to be the game's and didn't prove to be, moved
// into the launcher's folder of what it sets aside before the game's file was fetched in its place.
struct FileSetAside {
  std::string from;    // the listed path
  std::string to;      // its place below the install folder, in the launcher's folder of what it sets aside
  std::string owner;   // the account name of whose it is
  bool yours = false;  // it is the player's own
  friend bool operator==(const FileSetAside&, const FileSetAside&) = default;
};

// What a run set aside, for the player: "your file readme.txt"; empty when nothing.
[[nodiscard]] std::string files_set_aside_change(std::span<const FileSetAside> files);
// The player's sentence of what a run set aside in `install_dir` (as the player knows it), where it
// is now and that an uninstall leaves it there; empty when nothing.
[[nodiscard]] std::string files_set_aside_text(const std::filesystem::path& install_dir,
                                               std::span<const FileSetAside> files);

namespace outcome {
struct Ready {
  std::string version;
  std::uint64_t files_fetched = 0;
  std::uint64_t bytes_fetched = 0;
  std::uint64_t files_removed = 0;
  // Files that weren't the game's, set aside before its files were fetched, by this run or by one
  // cut short before it that told nobody of them.
  std::vector<FileSetAside> set_aside;
  friend bool operator==(const Ready&, const Ready&) = default;
};
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
struct Damaged {
  std::vector<DamagedFile> files;
  friend bool operator==(const Damaged&, const Damaged&) = default;
};
struct NoSpace {
  std::uint64_t need = 0;  // headroom included
  std::uint64_t free = 0;
  friend bool operator==(const NoSpace&, const NoSpace&) = default;
};
struct SignedOut {
  friend bool operator==(const SignedOut&, const SignedOut&) = default;
};
struct Refused {
  std::string text;    // the player's sentence
  RunChanges changes;  // before it stopped
  friend bool operator==(const Refused&, const Refused&) = default;
};
struct GameRunning {
  friend bool operator==(const GameRunning&, const GameRunning&) = default;
};
struct DiskError {
  std::string text;    // the player's sentence
  RunChanges changes;  // before it stopped
  // What others can change of the game, when that is what stopped the run: kept with the install
  // (where its records can be written) and shown until a check finds it gone.
  OpenFinding finding;
  friend bool operator==(const DiskError&, const DiskError&) = default;
};
}  // namespace outcome

using InstallOutcome = std::variant<outcome::Ready, outcome::Cancelled, outcome::Damaged, outcome::NoSpace,
                                    outcome::SignedOut, outcome::Refused, outcome::GameRunning, outcome::DiskError>;

// The text after "job ended: ".
[[nodiscard]] std::string outcome_text(const InstallOutcome& outcome);

}  // namespace vantor
