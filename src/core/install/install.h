#pragma once

// One install, update, repair or verify run: brings the install folder to the build of the
// signed file list. It fetches and checks the list, finds what on disk isn't the listed build
// (the quick check, or the full check in verify mode), makes sure it fits on the drive,
// downloads it with one to four workers, downloads again what arrives damaged, hashes every
// downloaded file once more from disk, removes files that left the build, keeps the signed
// list with the install and records the result in the install state.
//
// Nothing is downloaded, removed or recorded as "updating" before every listed path has been
// resolved inside the install folder and the space rule has passed.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/install_state.h"
#include "core/files/manifest.h"
#include "core/files/open_finding.h"
#include "core/files/verify.h"
#include "core/install/destination_map.h"
#include "core/install/request.h"

namespace vantor {

// The quick check's result. `fetch` points into the list it was made from, which outlives it: at a
// hundred thousand files a copy of the list's entries would cost tens of megabytes.
struct InstallPlan {
  // Listed files that don't match their record and aren't worth a read first, in list order.
  std::vector<const ManifestFile*> fetch;
  std::vector<std::string> fine;  // listed paths whose files match their record
  // Those of `fine` whose access a fresh install wouldn't give them (`access_needs_mending`), and
  // that no other user may write in.
  std::vector<const ManifestFile*> loose;
  // Those of `fine` that another user may write in (`EntryInfo::open_to_others`), who may hold one
  // open for writing already: taking write away from them keeps none of those writes out, so a run
  // replaces each with a new file of the proven bytes.
  std::vector<const ManifestFile*> held_open;
  // Those of `fine` that everyone may write in: as a drive without permissions of its own shows them.
  std::uint64_t open_files = 0;
  // Listed files that don't match their record but stand at their listed size, the player's own,
  // with no record or one of the list's checksums (`worth_reading_before_fetch`): each is read and
  // kept when it proves right, else fetched. In list order.
  std::vector<const ManifestFile*> check;
  std::vector<std::string> remove;   // recorded paths the list no longer has, in key order
  std::uint64_t fetch_bytes = 0;     // listed sizes of `fetch`
  std::uint64_t download_bytes = 0;  // the same less what their resumable parts already hold
  std::uint64_t check_bytes = 0;     // listed sizes of `check`
  // The first listed file, in list order, whose look found what others can change or what can't be
  // vouched for: another user's file, a link at its name or on its way (found at the link's place),
  // a file of the player's that others may write in (`listed_file_finding`). None when none did.
  OpenFinding finding;
  // The first listed file, in list order, that is another user's: a run never fetches over it (their
  // bytes would be gone), it stops on it for the player to set it aside. None when none is.
  OpenFinding theirs;
};

// A file the full check found damaged, with what it found (none when missing or unreadable).
struct FoundDamaged {
  ManifestFile file;
  std::optional<FileDigests> found;
  bool others_own = false;  // the entry at its name is another user's: not the player's to replace
};

// Runs the install and logs INFO "job ended: {outcome}".
[[nodiscard]] InstallOutcome install_or_update(const InstallRequest& request, InstallMode mode);
[[nodiscard]] InstallOutcome run_install(const InstallRequest& request, InstallMode mode);

// The quick check: reads metadata only, never a file's content. It decides which files need a
// look; a run reads those of `check` before it downloads any of them.
[[nodiscard]] InstallPlan plan_install_work(const std::filesystem::path& install_dir, const Manifest& manifest,
                                            const InstallState& state);

// The full check of `files` (hashing each); updates the records of `state`. None when the
// job was cancelled (the state is then left as it was). `left_open`, when given, gets the number
// of intact files whose drive leaves them open to other users (they count as damaged); one WARN
// line names the drive for all of them. An intact file that another user may write in counts as
// damaged too: only a new file keeps out what they may hold open.
[[nodiscard]] std::optional<std::vector<FoundDamaged>> check_installed_files(const InstallRequest& request,
                                                                             std::span<const ManifestFile> files,
                                                                             const DestinationMap& destinations,
                                                                             InstallState& state,
                                                                             std::size_t* left_open = nullptr);

// Waits the platform's retry delay for `attempt` (then counts it), showing the countdown;
// false when the run was cancelled, true when the time is up or the player asked to retry.
[[nodiscard]] bool wait_before_retry(const InstallRequest& request, std::string_view error, std::uint64_t& attempt);

// Deletes the folders a removal left empty, up to (never including) the install folder, and
// never a `.vantor` folder.
void remove_empty_parents(const std::filesystem::path& removed_file, const std::filesystem::path& install_dir);

}  // namespace vantor
