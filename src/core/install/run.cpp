#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/atomic_write.h"
#include "base/crash.h"
#include "base/hex.h"
#include "base/log.h"
#include "core/files/signed.h"
#include "core/install/byte_sum.h"
#include "core/install/fetch.h"
#include "core/install/game_folders.h"
#include "core/install/install.h"
#include "core/install/install_folder.h"
#include "core/install/other_case.h"
#include "core/install/progress.h"
#include "core/install/retry_delay.h"
#include "core/install/workers.h"
#include "platform/disk.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/system.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRetryTick = 50ms;
constexpr auto kPauseTick = 30ms;
// Everyone may read the game's folders and run what they hold; only the player may change them.
constexpr unsigned kGameFolderAccess = 0755;

std::uint64_t summed_sizes(std::span<const ManifestFile* const> files) {
  std::uint64_t sum = 0;
  for (const ManifestFile* f : files) sum = saturating_add(sum, f->size);
  return sum;
}

// The entries of a list by path, to find the list's own entry for a copy of it.
class ListedEntries {
 public:
  explicit ListedEntries(const Manifest& manifest) {
    entries_.reserve(manifest.files.size());
    for (const ManifestFile& f : manifest.files) entries_.push_back(&f);
    std::ranges::sort(entries_, {}, &ManifestFile::path);
  }

  // Every file a run handles is listed: a path that isn't is a bug, which throws as `at` does.
  [[nodiscard]] const ManifestFile* find(std::string_view path) const {
    const auto it =
        std::ranges::lower_bound(entries_, path, {}, [](const ManifestFile* f) -> std::string_view { return f->path; });
    if (it == entries_.end() || (*it)->path != path) throw std::out_of_range("a file the list doesn't hold");
    return *it;
  }

 private:
  std::vector<const ManifestFile*> entries_;
};

// As `check_installed_files`. With `held_open`, an intact file that another user may write in goes
// there (in no order), neither recorded nor counted as damaged: the caller replaces it.
std::optional<std::vector<FoundDamaged>> check_listed_files(const InstallRequest& request,
                                                            std::span<const ManifestFile* const> files,
                                                            const DestinationMap& destinations, InstallState& state,
                                                            std::size_t* left_open = nullptr,
                                                            std::atomic<std::uint64_t>* mended = nullptr,
                                                            std::vector<const ManifestFile*>* held_open = nullptr);

FileSums sums_of(const ManifestFile& f) {
  return FileSums{.size = f.size, .md5 = f.md5, .sha256 = f.sha256};
}
FileSums sums_of(const FileDigests& d) {
  return FileSums{.size = d.size, .md5 = d.md5, .sha256 = d.sha256};
}

enum class OldFile {
  Removed,  // deleted now
  Gone,     // nothing there (or a path no install folder could hold): nothing to delete
  Theirs,   // another user's entry stands there: theirs, not the older build's, and it stays
  Kept,     // something that isn't that plain file stands there and stays
};

// Deletes a recorded file of an older build when it is a plain file of the player's (or root's)
// inside the install folder that no link leads to. Its record may go unless the result is `Kept`:
// a record of another user's file would have a later removal take it. `reached_as`, when given, is
// the path it is reached by: the same entry under the listed name of a place of its path in other
// case.
OldFile remove_old_file(const std::string& path, const fs::path& install_dir, const std::string& reached_as = {}) {
  auto destination = check_inside_install_folder(install_dir, reached_as.empty() ? path : reached_as);
  if (!destination) return OldFile::Gone;
  auto info = platform::look_at(*destination);
  if (!info) return info.error() == std::errc::no_such_file_or_directory ? OldFile::Gone : OldFile::Kept;
  if (info->others_own) return OldFile::Theirs;
  if (info->kind != platform::EntryKind::File) return OldFile::Kept;
  std::error_code ec;
  if (!fs::remove(*destination, ec) || ec) return OldFile::Kept;
  log_info("removed " + path + " (no longer in the build)");
  remove_empty_parents(*destination, install_dir);
  return OldFile::Removed;
}

// Deletes `folder` when it holds nothing but folders that hold nothing (links are never
// followed, and a link is something). True when it is gone.
bool remove_empty_folder_tree(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_error;
    if (it->symlink_status(kind_error).type() == fs::file_type::directory) (void)remove_empty_folder_tree(it->path());
  }
  // Only an empty folder can be removed: one that still holds anything stays as it is.
  return fs::remove(folder, ec) && !ec;
}

std::string folder_in_the_way_text(const fs::path& folder) {
  return "The game needs a file where the folder \"" + folder.string() +
         "\" is, and that folder holds other files. Move those files elsewhere, then try again.";
}

// How far a file's content is proven when its access is set back.
enum class Proof {
  Hashed,     // a full check has just read it
  QuickOnly,  // only its size and last-write time match its record
};

// A file that others may change (written by an earlier launcher under a umask that left the
// group's write bit, or copied so), or a start file that lost its run permission (copied from a
// drive without one, or restored from a backup), gets the access a fresh install gives it back;
// its content is proven, so nothing is downloaded. A program only the quick check vouches for is
// read first: another file of its size and time, linked in at its name, must not become runnable.
// Anything but Done has the file fetched again, and a drive that leaves it open to others refuses
// that download.
enum class AccessMend {
  Done,
  Failed,         // logged
  DriveLeftOpen,  // the drive leaves the file open to others: not logged, the caller counts them
};

AccessMend restore_access(const ManifestFile& file, const fs::path& destination, Proof proof,
                          std::atomic<std::uint64_t>& mended) {
  const auto refused = [&](std::error_code error) {
    // A drive that keeps no permissions refuses every file alike: one line says so for all.
    if (error == platform::drive_leaves_open_error()) return AccessMend::DriveLeftOpen;
    log_warn(file.path + ": its access can't be set back to the game's (" + error.message() + ")");
    return AccessMend::Failed;
  };
  std::expected<platform::AccessSet, std::error_code> given;
  if (file.exec && proof == Proof::QuickOnly) {
    auto proven = give_fresh_access_if_listed(file, destination);
    if (!proven) return refused(proven.error());
    if (!*proven) {
      log_warn(file.path + ": it isn't the listed program, so it is fetched again");
      return AccessMend::Failed;
    }
    given = **proven;
  } else {
    given = give_fresh_access(file, destination);
  }
  if (!given) return refused(given.error());
  if (*given == platform::AccessSet::Changed) {
    mended.fetch_add(1);
    log_info(file.path + ": its access was set back to the game's " +
             (file.exec ? "programs' (rwxr-xr-x)" : "files' (rw-r--r--)"));
  }
  return AccessMend::Done;
}

enum class Replaced {
  Done,
  Fetch,          // logged: the file stays until its download replaces it
  DriveLeftOpen,  // not logged, the caller counts them
};

// Replaces the listed file at `destination`, which other users could write in, by a new file of the
// same bytes: copied beside it under its download's own ".part" name (the launcher's, whatever
// stands there), proven by the entry's checksums, given the game's access and renamed over it. A
// descriptor opened on the old file before reaches nothing the game reads afterwards. `record` gets
// the new file's record when it is Done. A copy that isn't the listed file (written meanwhile) is
// removed, and the file is fetched.
Replaced replace_with_proven_copy(const ManifestFile& file, const fs::path& destination,
                                  const InstallControls& controls, Installed& record) {
  remove_part_files(destination);
  const fs::path copy = part_path(destination);
  const auto given_up = [&](const std::string& why) {
    remove_part_files(destination);
    log_warn(file.path + ": it couldn't be replaced by a copy of its own (" + why + "), so it is fetched again");
    return Replaced::Fetch;
  };
  const auto refused = [&](const std::error_code& error) {
    if (error != platform::drive_leaves_open_error()) return given_up(error.message());
    remove_part_files(destination);
    return Replaced::DriveLeftOpen;
  };
  auto made = platform::copy_file_stoppable(destination, copy, controls.cancel);
  if (!made) return refused(made.error());
  const std::atomic<bool> never{false};
  const std::optional<FileCheck> check = verify_file(copy, file, {}, never);
  if (!check || check->verdict != FileCheck::Verdict::Intact) return given_up("it was written meanwhile");
  auto given = give_fresh_access(file, copy);
  if (!given) return refused(given.error());
  if (const std::error_code moved = controls.move_file(copy, destination)) return given_up(moved.message());
  record = check->record;
  log_info(file.path + ": a new copy of its proven bytes, which only the player may change, took its place");
  return Replaced::Done;
}

// The one line for the files of `install_dir` whose drive leaves them open to others.
void log_files_left_open(std::size_t files, const fs::path& install_dir) {
  if (files == 0) return;
  log_warn(std::to_string(files) + " of the game's files can't be closed to other users: the drive " +
           platform::drive_of(install_dir).string() +
           " keeps no file permissions of its own and lets other users of this computer change them");
}

// The sentence of a record of the install that can't be written (`what`, such as "The install
// state can't be saved"). A drive that leaves it open to others gets the sentence that names the
// drive and says what to do.
std::string record_unwritten_text(std::string_view what, const std::error_code& error, const fs::path& install_dir,
                                  GameThere game) {
  if (error == platform::drive_leaves_open_error()) return drive_left_open_text(install_dir, game);
  return std::string(what) + " (" + error.message() + ").";
}

// True when one of the two listed paths is a folder on the way to the other.
bool on_the_way(std::string_view folder, std::string_view path) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Removes what writes of the launcher's own files, cut short by a hard kill, leave in the install
// folder: the temporary files of "{file}.part.meta" beside the files in `paths` and of the
// records in `.vantor`. Only names of that exact making go (a listed file of that name stays), and
// only plain files: each run's temporary names carry a new process id, so nothing else ever
// removes them. A list staged under a temporary name stays while a journal is on the disk, which
// may name files by their place in it. This run's own temporary files go too, but only those of
// earlier runs are counted in the log.
void remove_temporary_leftovers(const fs::path& install_dir, const DestinationMap& listed,
                                const std::set<std::string>& others) {
  // Each destination of a record or a listed or recorded file, once.
  const auto for_each_destination = [&](const auto& visit) {
    for (const std::string_view path : listed.paths()) visit(fs::path(listed.at(path)));
    for (const std::string& path : others) {
      if (listed.contains(path)) continue;
      if (auto destination = check_inside_install_folder(install_dir, path)) visit(*destination);
    }
  };
  const std::array<fs::path, 3> records = {install_state_path(install_dir), kept_file_list_path(install_dir),
                                           kept_signature_path(install_dir)};

  // Temporary names are looked for first, folder by folder; the names they may stand for are
  // worked out only for the folders that hold one, since at a hundred thousand files those
  // names would take tens of megabytes, and nearly always no temporary file is there.
  std::set<fs::path> folders;
  for_each_destination([&](const fs::path& destination) { folders.insert(destination.parent_path()); });
  for (const fs::path& record : records) folders.insert(record.parent_path());
  std::map<fs::path, std::vector<std::pair<fs::path, std::string>>> found;  // folder -> (file, stem)
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const auto stem = atomic_write_temp_stem(name);
      if (!stem) continue;
      std::error_code kind_error;
      if (it->symlink_status(kind_error).type() != fs::file_type::regular) continue;
      found[folder].emplace_back(it->path(), std::string(*stem));
    }
  }
  if (found.empty()) return;

  // Folder -> the temporary stems that may stand in it.
  std::map<fs::path, std::set<std::string, std::less<>>> stems;
  const auto add = [&](const fs::path& destination, const fs::path& name) {
    const fs::path folder = destination.parent_path();
    if (!found.contains(folder)) return;
    for (std::string& stem : atomic_write_temp_stems(name.string())) stems[folder].insert(std::move(stem));
  };
  for_each_destination([&](const fs::path& destination) { add(destination, part_meta_path(destination).filename()); });
  for (const fs::path& record : records) add(record, record.filename());

  const fs::path& kept_list = records[1];
  const bool journal_needs_lists = journal_on_disk(install_dir);
  const auto list_stems = atomic_write_temp_stems(kept_list.filename().string());
  const auto own_process = platform::current_process_id();
  std::size_t removed = 0;
  for (const auto& [folder, files] : found) {
    const auto folder_stems = stems.find(folder);
    if (folder_stems == stems.end()) continue;
    for (const auto& [file, stem] : files) {
      if (!folder_stems->second.contains(stem)) continue;
      const auto relative = file.lexically_relative(install_dir).generic_string();
      if (listed.contains(relative)) continue;
      const bool staged_list =
          folder == kept_list.parent_path() && std::ranges::find(list_stems, stem) != list_stems.end();
      if (staged_list && journal_needs_lists) continue;
      std::error_code ignored;
      if (fs::remove(file, ignored) && !atomic_write_temp_of(file.filename().string(), own_process)) ++removed;
    }
  }
  if (removed > 0) log_info("removed " + std::to_string(removed) + " temporary file(s) left by an earlier run");
}

class Run {
 public:
  // `request` names the install folder by the held folder's path; `named_dir` is its name, for the
  // player's texts.
  Run(const InstallRequest& request, InstallMode mode, const platform::HeldFolder& held)
      : request_(request), mode_(mode), named_dir_(held.named()), held_(held) {}
  InstallOutcome run();

 private:
  std::optional<InstallOutcome> prepare();
  std::optional<InstallOutcome> prove_before_fetching(std::span<const ManifestFile* const> files);
  std::optional<InstallOutcome> replace_held_open(std::span<const ManifestFile* const> files);
  std::optional<InstallOutcome> set_aside_unproven_files();
  [[nodiscard]] bool may_be_the_games(const std::string& path);
  [[nodiscard]] const OtherCaseIndex& other_case();
  [[nodiscard]] bool listed_file_in_other_case(const std::string& old_path);
  [[nodiscard]] std::vector<FileSetAside> set_aside_to_tell() const;
  std::optional<InstallOutcome> check_space();
  std::optional<InstallOutcome> close_game_folders();
  std::optional<InstallOutcome> replace_linked_records();
  std::optional<OpenFinding> close_unlisted_folders(const std::set<std::string_view>& folders);
  [[nodiscard]] bool close_own_file(const std::string& place);
  InstallOutcome keep_finding(OpenFinding found);
  [[nodiscard]] std::optional<OpenFinding> their_listed_file(const std::vector<FoundDamaged>& damaged) const;
  [[nodiscard]] std::optional<OpenFinding> their_listed_file(const std::string& path) const;
  [[nodiscard]] OpenFinding drive_finding() const {
    return OpenFinding{.kind = OpenFinding::Kind::Drive, .text = drive_left_open_text(request_.install_dir, game_)};
  }
  void remove_leftovers();
  void remove_blocking_files();
  std::optional<InstallOutcome> clear_folders_in_the_way();
  InstallOutcome download_and_check();
  std::optional<InstallOutcome> run_passes();
  std::optional<InstallOutcome> run_one_pass(std::vector<const ManifestFile*>& requeue);
  void requeue_damaged(const ManifestFile& file, const FileSums& got, std::vector<const ManifestFile*>& requeue,
                       bool arrived);
  void start_repair(const std::vector<const ManifestFile*>& requeue, bool add_rows);
  InstallOutcome finish();
  InstallOutcome run_steps();
  [[nodiscard]] InstallOutcome with_folder_named(InstallOutcome outcome) const;
  [[nodiscard]] std::string named(std::string text) const;
  bool remove_link_in_place(const std::string& path);
  [[nodiscard]] std::optional<OpenFinding> their_link_in_place(const std::string& path) const;

  const InstallRequest& request_;
  InstallMode mode_;
  const fs::path named_dir_;
  const platform::HeldFolder& held_;
  // What the run changed so far, for the sentence of a run that doesn't end ready.
  RunChanges changes_;
  // The listed paths of the installed build's signed list kept with the install
  // (`paths_of_kept_list`), read once a file at a listed name needs them.
  bool kept_list_read_ = false;
  std::optional<std::vector<std::string>> kept_names_;
  // The older build's paths that the list names in other case, made once a run needs them (after
  // the kept list was read, when it is needed).
  std::optional<OtherCaseIndex> other_case_;
  std::atomic<std::uint64_t> files_mended_{0};
  std::optional<FetchedFileList> fetched_;
  // The list's bytes wait on the disk for the end of the run, rather than in memory.
  std::optional<StagedFileList> staged_list_;
  InstallState state_;
  std::set<std::string> loaded_keys_;
  DestinationMap destinations_;
  std::vector<const ManifestFile*> to_fetch_;  // entries of the list, until the downloads begin
  std::size_t files_to_fetch_ = 0;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t files_removed_ = 0;
  bool repair_ = false;
  // Every listed file was read by a check or is fetched: the run proves the whole build.
  bool every_file_read_ = false;
  // Whether the records said the game stood installed when the run began: the advice of a drive
  // sentence depends on it.
  GameThere game_ = GameThere::NotYet;
  // Whether the records, when the run began, named no file, or no build begun: none (a folder chosen
  // for the game, records lost), or only what a run cut short before its first download wrote
  // (files proven and files set aside, saved as it went).
  bool records_name_no_build_ = false;

  // Across passes.
  std::unique_ptr<RunShared> shared_;
  // Entries of the list, never copies (see `RunShared`).
  std::optional<ListedEntries> listed_;
  std::deque<const ManifestFile*> queue_;
  std::vector<const ManifestFile*> finished_since_check_;
  std::map<std::string, std::uint32_t> downloads_;
  std::vector<DamagedFile> given_up_;
  std::uint64_t retry_attempt_ = 0;
  std::uint64_t done_at_last_failure_ = 0;
};

std::optional<InstallOutcome> Run::prepare() {
  *request_.job.lock() = JobProgress{};
  if (auto refused = replace_linked_records()) return refused;

  auto fetched = fetch_file_list_with_retry(request_);
  if (!fetched) return fetched.error().outcome;
  fetched_ = std::move(*fetched);
  const Manifest& manifest = fetched_->manifest;
  // The run holds the list's own entries, never copies: at a hundred thousand files a copy costs
  // tens of megabytes.
  listed_.emplace(manifest);

  if (request_.game_running && request_.game_running()) return outcome::GameRunning{};

  state_ = load_install_state(request_.install_dir);
  game_ = state_.status == InstallStatus::Ready && !state_.version.empty() ? GameThere::Installed : GameThere::NotYet;
  for (const auto& [path, record] : state_.files) loaded_keys_.insert(path);
  records_name_no_build_ = state_.status == InstallStatus::None || state_.files.empty();

  {
    auto job = request_.job.lock();
    job->version = manifest.version;
    job->listed_files = manifest.files.size();
  }

  for (const auto& file : manifest.files) {
    auto destination = check_inside_install_folder(request_.install_dir, file.path);
    if (!destination) {
      if (auto theirs = their_link_in_place(file.path)) return keep_finding(std::move(*theirs));
      if (remove_link_in_place(file.path)) destination = check_inside_install_folder(request_.install_dir, file.path);
    }
    if (!destination) {
      const std::string why = named(destination.error());
      log_error("path refused: " + file.path + ": " + why);
      return outcome::Refused{.text = "A file path was refused (" + why +
                                      "). Nothing outside the install folder is ever written."};
    }
    destinations_.emplace(file.path, destination->string());
  }

  // The folders first: a file's access set back in a folder others may still write in could be
  // undone, or the file swapped, before the folder is closed.
  if (auto refused = close_game_folders()) return refused;

  if (mode_ == InstallMode::Install) {
    InstallPlan plan = plan_install_work(request_.install_dir, manifest, state_);
    log_info("quick check: " + std::to_string(plan.fine.size()) + " of " + std::to_string(manifest.files.size()) +
             " files fine, " + std::to_string(plan.fetch.size()) + " to fetch (" + std::to_string(plan.fetch_bytes) +
             " bytes)");
    // Another user's file at a listed place is theirs to keep: fetched over, their bytes would be
    // gone. The run stops on it, and setting it aside makes the place the game's again.
    if (!plan.theirs.empty()) {
      if (auto theirs = their_listed_file(plan.theirs.place)) return keep_finding(std::move(*theirs));
    }
    to_fetch_ = std::move(plan.fetch);
    std::size_t left_open = 0;
    for (const ManifestFile* file : plan.loose) {
      const AccessMend mended = restore_access(*file, destinations_.at(file->path), Proof::QuickOnly, files_mended_);
      if (mended == AccessMend::DriveLeftOpen) ++left_open;
      if (mended != AccessMend::Done) to_fetch_.push_back(file);
    }
    log_files_left_open(left_open, request_.install_dir);
    // Fetched again, they would be just as open: only another drive, or another mount, helps. The
    // finding stays with the install, so that the game isn't started from that drive meanwhile.
    if (left_open > 0) return keep_finding(drive_finding());
    if (auto ended = replace_held_open(plan.held_open)) return ended;
    if (auto ended = prove_before_fetching(plan.check)) return ended;
    every_file_read_ = plan.fine.empty();
  } else {
    std::size_t left_open = 0;
    std::vector<const ManifestFile*> entries;
    entries.reserve(manifest.files.size());
    for (const ManifestFile& file : manifest.files) entries.push_back(&file);
    std::vector<const ManifestFile*> held_open;
    auto damaged = check_listed_files(request_, entries, destinations_, state_, &left_open, &files_mended_, &held_open);
    std::vector<const ManifestFile*>().swap(entries);
    if (!damaged) return outcome::Cancelled{};
    if (left_open > 0) return keep_finding(drive_finding());
    if (auto theirs = their_listed_file(*damaged)) return keep_finding(std::move(*theirs));
    for (const auto& d : *damaged) to_fetch_.push_back(listed_->find(d.file.path));
    if (auto ended = replace_held_open(held_open)) return ended;
    repair_ = !to_fetch_.empty();
    state_.last_full_check = request_.controls.clock.unix_seconds();
  }

  request_.job.lock()->files_done = manifest.files.size() - to_fetch_.size();

  if (auto no_space = check_space()) return no_space;
  if (auto refused = set_aside_unproven_files()) return refused;

  total_bytes_ = summed_sizes(to_fetch_);

  const bool nothing_changes = to_fetch_.empty() && state_.status == InstallStatus::Ready && !state_.version.empty() &&
                               state_.version == manifest.version;
  if (!nothing_changes) {
    state_.status = InstallStatus::Updating;
    state_.target_version = manifest.version;
    state_.channel = manifest.channel;
    if (auto saved = save_install_state(state_, request_.install_dir); !saved) {
      return outcome::DiskError{.text = record_unwritten_text("The install folder can't be written to", saved.error(),
                                                              request_.install_dir, game_)};
    }
  }
  // Earlier runs' temporary files go only now. A run cut short may have left a journal that names
  // its finished files by their place in the list it staged; until a whole record covers them
  // (the save above), that list is all that makes the journal readable, and a run that ends or is
  // killed before here must leave the next one every file that run finished.
  remove_leftovers();
  remove_blocking_files();
  return clear_folders_in_the_way();
}

// The finding of the first listed file, in list order, that the check found to be another user's:
// theirs to keep, so the run stops on it rather than fetch over it.
std::optional<OpenFinding> Run::their_listed_file(const std::vector<FoundDamaged>& damaged) const {
  const FoundDamaged* first = nullptr;
  for (const FoundDamaged& d : damaged) {
    if (!d.others_own) continue;
    if (first == nullptr || listed_->find(d.file.path) < listed_->find(first->file.path)) first = &d;
  }
  if (first == nullptr) return std::nullopt;
  return their_listed_file(first->file.path);
}

std::optional<OpenFinding> Run::their_listed_file(const std::string& path) const {
  const auto seen = platform::look_at(request_.install_dir / fs::path(path));
  if (!seen || !seen->others_own) return std::nullopt;  // gone since: fetched as any missing file
  return listed_file_finding(request_.install_dir, named_dir_, path, *seen);
}

// Files that aren't as recorded but stand at their listed size (copied, their times changed, their
// records lost) are read before any of them is downloaded, by the check VERIFY FILES runs: those
// that prove right are kept with a new record, the others join the files to fetch. A look costs
// one read, not one download.
std::optional<InstallOutcome> Run::prove_before_fetching(std::span<const ManifestFile* const> files) {
  if (files.empty()) return std::nullopt;
  log_info(std::to_string(files.size()) + " files aren't as recorded but have their listed sizes: each is read (" +
           std::to_string(summed_sizes(files)) + " bytes) and kept when it proves right");
  std::size_t left_open = 0;
  std::vector<const ManifestFile*> held_open;
  auto damaged = check_listed_files(request_, files, destinations_, state_, &left_open, &files_mended_, &held_open);
  if (!damaged) return outcome::Cancelled{};
  if (left_open > 0) return keep_finding(drive_finding());
  if (auto theirs = their_listed_file(*damaged)) return keep_finding(std::move(*theirs));
  for (const auto& d : *damaged) to_fetch_.push_back(listed_->find(d.file.path));
  if (auto ended = replace_held_open(held_open)) return ended;
  // Entries of one list: their order in memory is the list's.
  std::ranges::sort(to_fetch_);
  log_info("read before fetching: " + std::to_string(files.size() - damaged->size()) + " of " +
           std::to_string(files.size()) + " proved right, " + std::to_string(damaged->size()) + " to fetch");
  return std::nullopt;
}

// The listed paths of the signed list of the build the records name (the build installed, or the
// one a run cut short was installing), kept with the install, sorted; none when it can't be read,
// which the log says.
std::optional<std::vector<std::string>> paths_of_kept_list(const InstallRequest& request, const InstallState& state) {
  auto kept = check_kept_file_list(request.install_dir, request.trust, request.platform.os,
                                   request.platform.allow_loopback_http);
  std::string unread;
  if (!kept) {
    unread = kept.error();
  } else if (kept->manifest.version != state.version && kept->manifest.version != state.target_version) {
    const std::string& recorded = state.version.empty() ? state.target_version : state.version;
    unread = "it is for build " + kept->manifest.version + ", the records name " +
             (recorded.empty() ? std::string("none") : "build " + recorded);
  }
  if (!unread.empty()) {
    log_info("the signed file list of the installed build can't be read (" + unread +
             "): files without a record at the list's names are taken as the game's");
    return std::nullopt;
  }
  std::vector<std::string> paths;
  paths.reserve(kept->manifest.files.size());
  for (ManifestFile& file : kept->manifest.files) paths.push_back(std::move(file.path));
  std::ranges::sort(paths);
  return paths;
}

// Whether the launcher may have put the file at the listed `path`: the records name a build and the
// file, or the signed list of that build kept with the install names it (a full check drops the
// record of a damaged file, which is still the game's), or they name it in other case and on this
// drive that name is this very entry (an update that changes a name's case alone). Where that list
// can't be read, any file at a listed name may be the game's: the records alone can't tell. Asked
// before the run records its own build as begun.
bool Run::may_be_the_games(const std::string& path) {
  if (records_name_no_build_) return false;
  if (loaded_keys_.contains(path)) return true;
  if (!kept_list_read_) {
    kept_list_read_ = true;
    kept_names_ = paths_of_kept_list(request_, state_);
  }
  if (!kept_names_ || std::ranges::binary_search(*kept_names_, path)) return true;
  const OtherCase* older = other_case().of_listed_file(path);
  return older != nullptr && one_entry(request_.install_dir, older->older, path);
}

const OtherCaseIndex& Run::other_case() {
  if (!other_case_) {
    std::vector<std::string_view> older;
    const auto add_unlisted = [&](const auto& paths) {
      for (const std::string& path : paths) {
        if (!destinations_.contains(path)) older.push_back(path);
      }
    };
    add_unlisted(loaded_keys_);
    if (kept_names_) add_unlisted(*kept_names_);
    other_case_.emplace(destinations_, older);
  }
  return *other_case_;
}

// Whether the recorded `old_path`, which the list doesn't name, is a listed file named in other
// case that is the same entry on this drive: the new build's file, never the older build's to
// remove.
bool Run::listed_file_in_other_case(const std::string& old_path) {
  const OtherCase* met = other_case().of_older(old_path);
  return met != nullptr && met->same_file && one_entry(request_.install_dir, met->older, met->listed);
}

// A file at a listed name that didn't prove to be the listed one (by its size, or by a read), and
// that the launcher didn't put there (`may_be_the_games`), isn't the game's: the player's notes,
// their own older copy, in a folder of theirs chosen for the game or at a name a new build adds.
// It is set aside, as SET IT ASIDE sets aside another user's entry, into the launcher's folder of
// what it sets aside, before the game's file is fetched in its place: never written over, and never
// removed by an uninstall as one of the game's. Each move is recorded before it is made, with what
// the run that ends ready tells of it. A file that can't be set aside ends the run before anything
// is fetched.
std::optional<InstallOutcome> Run::set_aside_unproven_files() {
  std::vector<FileSetAside> set_aside;
  for (const ManifestFile* file : to_fetch_) {
    const fs::path destination = destinations_.at(file->path);
    const auto seen = platform::look_at(destination);
    if (!seen || seen->kind != platform::EntryKind::File || seen->others_own) continue;
    const std::size_t slash = file->path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : file->path.substr(0, slash);
    if (may_be_the_games(file->path)) continue;
    const std::string name = name_in_folder(destination.parent_path(), destination.filename().string());
    const std::string on_disk = folder.empty() ? name : folder + "/" + name;
    const std::string owner = platform::account_name(seen->owner);
    auto moved = move_aside(held_, state_, folder, name, owner, AsideTold::WhenReady);
    if (!moved) {
      const std::string why = moved.error().why == AsideRefusal::Why::NamesTaken ? "too many names are taken"
                                                                                 : moved.error().error.message();
      const fs::path shown = named_dir_ / fs::path(on_disk);
      log_warn(file->path + ": a file that isn't the game's stands in its place and can't be set aside (" + why + ")");
      return outcome::DiskError{.text = shown.string() + " isn't the game's file of that name, so the launcher won't " +
                                        "write over it, and it couldn't be set aside into " +
                                        (named_dir_ / fs::path(kSetAsideFolder)).string() + " (" + why +
                                        "). Move it elsewhere, then try again."};
    }
    log_info(file->path + ": a file that isn't the game's stood in its place (" + name + ", " + owner +
             "'s): set aside to \"" + *moved + "\" (nothing in it was changed)");
    set_aside.push_back(FileSetAside{.from = on_disk, .to = std::move(*moved), .owner = owner, .yours = seen->mine});
  }
  const std::string aside = files_set_aside_change(set_aside);
  if (!aside.empty()) changes_.set_aside = aside;
  return std::nullopt;
}

// A file that other users may write in may be held open for writing by one of them already: taking
// write away from them keeps out nothing they write through a descriptor opened before. Each such
// file is replaced by a new one of its proven bytes (`replace_with_proven_copy`), whose copy is
// recorded as a download is before it is begun, so that a kill at any moment leaves only what the
// next run clears. What can't be replaced so is fetched.
std::optional<InstallOutcome> Run::replace_held_open(std::span<const ManifestFile* const> files) {
  if (files.empty()) return std::nullopt;
  for (const ManifestFile* file : files) state_.parts.insert(file->path);
  if (auto saved = save_install_state(state_, request_.install_dir); !saved) {
    for (const ManifestFile* file : files) state_.parts.erase(file->path);
    // A drive that leaves the records open leaves the files open too: no copy would be closed.
    if (saved.error() == platform::drive_leaves_open_error()) {
      log_files_left_open(files.size(), request_.install_dir);
      return keep_finding(drive_finding());
    }
    return outcome::DiskError{.text = record_unwritten_text("The install folder can't be written to", saved.error(),
                                                            request_.install_dir, game_)};
  }
  std::size_t left_open = 0;
  for (const ManifestFile* file : files) {
    Installed record;
    switch (replace_with_proven_copy(*file, destinations_.at(file->path), request_.controls, record)) {
      case Replaced::Done:
        state_.files.insert_or_assign(file->path, std::move(record));
        ++changes_.files_replaced;
        break;
      case Replaced::Fetch:
        state_.files.erase(file->path);
        to_fetch_.push_back(file);
        break;
      case Replaced::DriveLeftOpen:
        ++left_open;
        break;
    }
    state_.parts.erase(file->path);
  }
  log_files_left_open(left_open, request_.install_dir);
  if (left_open > 0) return keep_finding(drive_finding());
  return std::nullopt;
}

// The game's own folders (every folder on the way to a listed file, and the launcher's own in the
// install folder) get the access a fresh install gives them when others may write in them: a
// folder restored or copied under a group's umask would otherwise let a group-mate put their
// program in the game's place. Each is reached name by name from the install folder, no link
// followed, so no folder outside it is ever changed. Every folder that can be closed is; then every
// other folder below the install folder is judged and closed the same way (the game may read what
// they hold), and the entries of other users' among the game's files are looked for. A folder the
// player can't close (another user's), a drive that leaves it open, or another user's entry then
// ends the run with its finding, which the install state keeps until a check ends well: the game
// isn't started while others can change what it reads.
std::optional<InstallOutcome> Run::close_game_folders() {
  std::set<std::string_view> folders = {kLauncherFolderName};
  for (const std::string_view path : destinations_.paths()) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      folders.insert(path.substr(0, slash));
    }
  }
  std::optional<OpenFinding> found;
  for (const std::string_view folder : folders) {
    auto closed = platform::close_folder_to_others(request_.install_dir, folder, kGameFolderAccess);
    if (closed) {
      if (*closed == platform::AccessSet::Changed) {
        changes_.folders_closed.emplace_back(folder);
        log_info(std::string(folder) + ": its access was set back to the game's folders' (rwxr-xr-x)");
      }
      continue;
    }
    const platform::FolderRefusal& refusal = closed.error();
    if (refusal.reason == platform::FolderRefusal::Reason::OwnedByOther) {
      log_warn(std::string(folder) + ": others may change it, and it belongs to another user");
      if (!found) {
        found = their_entry_finding(request_.install_dir, named_dir_, folder, OpenFinding::Kind::TheirFolder);
      }
      continue;
    }
    if (refusal.error == platform::drive_leaves_open_error()) {
      log_warn(std::string(folder) + ": others may change it, and its drive keeps no permissions");
      if (!found) {
        found = OpenFinding{.kind = OpenFinding::Kind::Drive,
                            .text = drive_left_open_text(request_.install_dir / fs::path(folder), game_),
                            .place = std::string(folder)};
      }
      continue;
    }
    // The downloads into it say what is wrong, if anything is.
    log_warn(std::string(folder) + ": its access can't be set back to the game's (" + refusal.error.message() + ")");
  }
  if (!found) found = close_unlisted_folders(folders);
  if (!found) return std::nullopt;
  return keep_finding(std::move(*found));
}

// The folders below the install folder that no listed file lies in (the game's own saves and
// mods, a player's copies) are judged too, and every entry that isn't on the way to a listed file
// (those are the quick check's, and the run mends them): one walk after another, each closing the
// first folder or file of the player's it finds open, until none is left or one can't be closed.
// Another user's entry or a link among the game's folders ends the run with its finding: the game
// may read them, and their owners may change them whatever their mode. Only what a listed pass
// left open costs a walk, and a run stops after a bounded number: the next run goes on where it
// stopped.
std::optional<OpenFinding> Run::close_unlisted_folders(const std::set<std::string_view>& folders) {
  constexpr int kMostWalks = 64;
  const platform::GameWalk walk{.judged_elsewhere = [this, &folders](std::string_view place) {
    return destinations_.contains(place) || folders.contains(place);
  }};
  for (int walk_count = 0; walk_count < kMostWalks; ++walk_count) {
    OpenFinding found = judge_game_folders(held_, walk);
    if (found.kind == OpenFinding::Kind::OwnFile) {
      if (!close_own_file(found.place)) return found;
      continue;
    }
    if (found.kind != OpenFinding::Kind::OwnFolder || found.place.empty()) {
      if (found.empty()) return std::nullopt;
      log_warn(found.place + ": " + std::string(open_kind_name(found.kind)) + " among the game's folders");
      return found;
    }
    auto closed = platform::close_folder_to_others(request_.install_dir, found.place, kGameFolderAccess);
    if (closed && *closed == platform::AccessSet::Changed) {
      changes_.folders_closed.push_back(found.place);
      log_info(found.place + ": its access was set back to the game's folders' (rwxr-xr-x)");
      continue;
    }
    if (!closed && closed.error().reason == platform::FolderRefusal::Reason::OwnedByOther) {
      // Root's, open to others: the player can't close it.
      return their_entry_finding(request_.install_dir, named_dir_, found.place, OpenFinding::Kind::TheirFolder);
    }
    if (!closed && closed.error().error == platform::drive_leaves_open_error()) {
      return OpenFinding{.kind = OpenFinding::Kind::Drive,
                         .text = drive_left_open_text(request_.install_dir / fs::path(found.place), game_),
                         .place = found.place};
    }
    log_warn(found.place + ": others may change it, and its access can't be set back to the game's" +
             (closed ? std::string() : " (" + closed.error().error.message() + ")"));
    return std::nullopt;
  }
  log_warn("more of the game's folders are open to others than one run closes; the next check goes on");
  return std::nullopt;
}

// Closes the player's own file at `place`, which the list doesn't name (a save or a mod made under a
// loose umask) and which other users may write in: one of them may hold it open for writing
// already, and taking write away keeps out nothing written through a descriptor opened before. So
// a new copy of it, with its owner's rights and nobody else's write, is made beside it under the
// name a download of it would have (".part", recorded as a download is before it is begun, so that
// a kill at any moment leaves only what a later run clears) and renamed over it. Reached following
// no link. False when it stays open (the walk's finding then ends the run).
bool Run::close_own_file(const std::string& place) {
  const std::size_t slash = place.rfind('/');
  if (slash != std::string::npos && !platform::walk_without_links(request_.install_dir, place.substr(0, slash))) {
    return false;
  }
  const fs::path file = request_.install_dir / fs::path(place);
  const auto seen = platform::look_at(file);
  if (!seen || !seen->mine || seen->kind != platform::EntryKind::File) return false;
  const fs::path copy = part_path(file);
  std::error_code ignored;
  // Only a copy a run recorded is the launcher's to remove: a file of the player's own may have
  // that name, and then the copy isn't made.
  if (state_.parts.contains(place)) fs::remove(copy, ignored);
  state_.parts.insert(place);
  if (auto saved = save_install_state(state_, request_.install_dir); !saved) {
    state_.parts.erase(place);
    log_warn(place + ": others may write in it, and the launcher's records can't be written to replace it (" +
             saved.error().message() + ")");
    return false;
  }
  const auto left = [&](const std::string& why) {
    log_warn(place + ": others may write in it, and it can't be replaced by a copy of its own (" + why + ")");
    state_.parts.erase(place);
    (void)save_install_state(state_, request_.install_dir);
    return false;
  };
  auto made = platform::copy_file_stoppable(file, copy, request_.controls.cancel);
  if (!made) {
    if (made.error() != std::errc::file_exists) fs::remove(copy, ignored);
    return left(made.error().message());
  }
  if (const std::error_code moved = request_.controls.move_file(copy, file)) {
    fs::remove(copy, ignored);
    return left(moved.message());
  }
  state_.parts.erase(place);
  (void)save_install_state(state_, request_.install_dir);
  ++changes_.files_replaced;
  log_info(place +
           ": others may no longer write in it (a new copy of it, which only the player may change, took its "
           "place)");
  return true;
}

// The finding ends the run, and stays with the install for PLAY and the next start.
InstallOutcome Run::keep_finding(OpenFinding found) {
  found = with_folder_to_move(named_dir_, state_, std::move(found));
  found.text = named(std::move(found.text));
  const std::string text = found.text;
  state_.open_to_others = std::move(found);
  if (auto saved = save_install_state(state_, request_.install_dir); !saved) {
    log_warn("the install state couldn't keep what the check found: " + saved.error().message());
  }
  return outcome::DiskError{.text = text, .finding = state_.open_to_others};
}

// The launcher's records are its own and live in the install folder itself: a link at `.vantor`
// (a player's, moving them elsewhere) would have every record written, and trusted, wherever it
// leads. The link goes, what it leads to stays as it is, and records written behind it are not
// trusted: every file is read again, as a check does, so nothing intact is fetched for nothing.
std::optional<InstallOutcome> Run::replace_linked_records() {
  const fs::path records = launcher_folder(request_.install_dir);
  const auto info = platform::look_at(records);
  if (!info || info->kind != platform::EntryKind::Link) return std::nullopt;
  auto removed = platform::remove_link_on_the_way(request_.install_dir, kLauncherFolderName);
  if (!removed || *removed == 0) {
    const std::string why = removed ? std::string("something else stands there now") : removed.error().message();
    log_warn(std::string(kLauncherFolderName) + ": the link in its place can't be removed (" + why + ")");
    return outcome::DiskError{.text = "The launcher's records folder " + records.string() +
                                      " is a link, which the launcher never writes through, and it can't be removed (" +
                                      why + "). Remove it, then try again."};
  }
  ++changes_.links_removed;
  mode_ = InstallMode::Verify;
  log_info(std::string(kLauncherFolderName) +
           ": removed the link that stood in the place of the launcher's records (what it led to is left as it is); "
           "every file is checked in full");
  return std::nullopt;
}

// Another user's link at a listed file's name or on its way is theirs, as any entry of theirs is: a
// run never removes it (nor what it leads to), it stops on it for the player to set it aside.
std::optional<OpenFinding> Run::their_link_in_place(const std::string& path) const {
  const std::optional<std::string> place = link_in_listed_place(request_.install_dir, path);
  if (!place) return std::nullopt;
  const auto seen = platform::look_at(request_.install_dir / fs::path(*place));
  if (!seen || !seen->others_own) return std::nullopt;
  log_warn(*place + ": a link of another user's stands in the place of the game's " +
           (*place == path ? "file" : "folder"));
  return link_finding(request_.install_dir, named_dir_, *place, LinkCure::RepairToo);
}

// A link where the game has a file or a folder (put there by the player, or by a tool that
// moved the game's data elsewhere) would have the launcher write through it, which it never does:
// the link goes, and the files of its place are fetched into the game's own folder. Only the link
// itself is removed, found and removed below the held install folder following no link; what it
// leads to stays as it is. True when one was removed.
bool Run::remove_link_in_place(const std::string& path) {
  auto removed = remove_link_in_listed_place(request_.install_dir, path);
  if (!removed) {
    log_warn(path + ": the link in its place can't be removed (" + removed.error().message() + ")");
    return false;
  }
  if (!*removed) return false;
  ++changes_.links_removed;
  log_info(**removed + ": removed the link that stood in the place of the game's " +
           (**removed == path ? "file" : "folder") + " (what it led to is left as it is)");
  return true;
}

std::optional<InstallOutcome> Run::check_space() {
  std::uint64_t need = 0;
  for (const ManifestFile* file : to_fetch_) {
    const std::uint64_t kept = part_file_size(destinations_.at(file->path), *file);
    need = saturating_add(need, file->size > kept ? file->size - kept : 0);
  }
  if (need == 0 || !request_.platform.free_space) return std::nullopt;
  const std::optional<std::uint64_t> free = request_.platform.free_space(request_.install_dir);
  if (!free) return std::nullopt;
  const std::uint64_t required = saturating_add(need, request_.platform.headroom);
  if (*free >= required) return std::nullopt;
  log_warn("not enough space: need " + std::to_string(need) + " + " + std::to_string(request_.platform.headroom) +
           " headroom, " + std::to_string(*free) + " free");
  return outcome::NoSpace{.need = required, .free = *free};
}

// An update in which a listed path turns from a file into a folder, or back, can't put the
// new file in place while the old build's file (or folder of files) stands in the way. Those
// old files left the build, so they go now rather than at the finish. On a drive that ignores
// case, so do those in the way under a name in other case (`data/Maps` where the build needs the
// folder `data/maps`).
void Run::remove_blocking_files() {
  for (const auto& old_path : loaded_keys_) {
    if (destinations_.contains(old_path)) continue;
    const bool blocks = std::ranges::any_of(destinations_.paths(), [&](std::string_view listed) {
      return on_the_way(old_path, listed) || on_the_way(listed, old_path);
    });
    // Reached by the listed name of its place: a FUSE driver may go on showing an entry for a
    // moment under a name other than the one it was removed by, and a folder it showed at the
    // listed name would stand in the way. The older name is looked at no more in this run.
    std::string reached_as;
    if (!blocks) {
      const OtherCase* met = other_case().of_older(old_path);
      if (met == nullptr || met->same_file || !one_entry(request_.install_dir, met->older, met->listed)) continue;
      reached_as = met->listed + old_path.substr(met->older.size());
    }
    const OldFile removal = remove_old_file(old_path, request_.install_dir, reached_as);
    if (removal == OldFile::Removed) ++files_removed_;
    if (removal != OldFile::Kept) state_.files.erase(old_path);
  }
}

// A folder standing where the build needs a file (of an older build, or made by the game or the
// player) goes when nothing but empty folders are in it, whatever the records say. One that
// still holds files isn't the launcher's to delete: the run ends, naming it, before any download.
std::optional<InstallOutcome> Run::clear_folders_in_the_way() {
  for (const ManifestFile* file : to_fetch_) {
    const fs::path destination = destinations_.at(file->path);
    auto info = platform::look_at(destination);
    if (!info || info->kind != platform::EntryKind::Folder) continue;
    if (remove_empty_folder_tree(destination)) {
      ++changes_.files_removed;
      log_info(file->path + ": removed the empty folder that stood in its place");
      continue;
    }
    log_warn(file->path + ": a folder holding other files stands in its place");
    // The records of old files removed so far go with them.
    (void)save_install_state(state_, request_.install_dir);
    return outcome::DiskError{.text = folder_in_the_way_text(destination)};
  }
  return std::nullopt;
}

void Run::start_repair(const std::vector<const ManifestFile*>& requeue, bool add_rows) {
  repair_ = true;
  shared_->counts.clear();
  const std::uint64_t bytes = summed_sizes(requeue);
  auto job = request_.job.lock();
  job->total_bytes = bytes;
  job->bytes_to_fetch = bytes;
  job->done_bytes = 0;
  job->files_to_fetch = given_up_.size() + requeue.size();
  if (add_rows) {
    for (const ManifestFile* file : requeue) set_row(*job, *file, row_state::Waiting{});
  }
}

void Run::requeue_damaged(const ManifestFile& file, const FileSums& got, std::vector<const ManifestFile*>& requeue,
                          bool arrived) {
  const std::uint32_t limit = request_.platform.downloads_per_damaged_file;
  const std::uint32_t n = ++downloads_[file.path];
  if (arrived) {
    log_warn(file.path + ": arrived damaged (download " + std::to_string(n) + " of " + std::to_string(limit) +
             "): size " + std::to_string(got.size) + " md5 " + got.md5 + " sha256 " + got.sha256);
  }
  if (n < limit) {
    if (arrived) set_row(*request_.job.lock(), file, row_state::Waiting{});
    requeue.push_back(listed_->find(file.path));
    return;
  }
  if (arrived) set_row(*request_.job.lock(), file, row_state::Failed{.count = n});
  given_up_.push_back(DamagedFile{.path = file.path, .expected = sums_of(file), .got = got, .attempts = n});
}

std::optional<InstallOutcome> Run::run_one_pass(std::vector<const ManifestFile*>& requeue) {
  RunShared& shared = *shared_;
  {
    auto job = request_.job.lock();
    job->phase = repair_ ? JobPhase::Repairing : JobPhase::Downloading;
    job->sample_at.reset();
    job->speed = 0;
    job->time_left.reset();
  }
  {
    std::lock_guard lock(shared.queue_mutex);
    shared.queue = std::move(queue_);
    queue_.clear();
  }
  shared.finished.clear();
  shared.damaged.clear();
  shared.stop.reset();
  shared.stop_flag.store(false);
  shared.last_save.reset();

  const std::size_t workers =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(request_.platform.download_workers, 1, 4));
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    threads.emplace_back([&shared, i] {
      try {
        download_worker(shared, i);
      } catch (const std::exception& e) {
        report_crash(e.what());
        record_stop_reason(shared, StopReason::final(outcome::DiskError{.text = std::string(kInternalFaultText)}));
      } catch (...) {
        report_crash("an unknown exception");
        record_stop_reason(shared, StopReason::final(outcome::DiskError{.text = std::string(kInternalFaultText)}));
      }
    });
  }
  for (auto& t : threads) t.join();

  {
    // The journal holds every change of the pass; without it the state is saved whole.
    std::unique_lock lock(shared.state_mutex);
    if (shared.journal_failed) save_whole_state(shared, lock);
  }
  queue_ = std::move(shared.queue);
  shared.queue.clear();
  changes_.files_fetched += shared.finished.size();
  finished_since_check_.insert(finished_since_check_.end(), shared.finished.begin(), shared.finished.end());
  std::vector<const ManifestFile*>().swap(shared.finished);

  for (const auto& [file, got] : shared.damaged) requeue_damaged(*file, sums_of(got), requeue, /*arrived=*/true);

  if (!shared.stop) return std::nullopt;
  const StopReason& stop = *shared.stop;
  switch (stop.kind) {
    case StopReason::Kind::Retry: {
      queue_.insert(queue_.end(), requeue.begin(), requeue.end());
      requeue.clear();
      const std::uint64_t done = bytes_fetched(request_.job);
      if (done > done_at_last_failure_) retry_attempt_ = 0;
      if (!wait_before_retry(request_, stop.text, retry_attempt_)) return outcome::Cancelled{};
      done_at_last_failure_ = bytes_fetched(request_.job);
      return std::nullopt;
    }
    case StopReason::Kind::Paused: {
      queue_.insert(queue_.end(), requeue.begin(), requeue.end());
      requeue.clear();
      show_paused(request_.job);
      log_info("paused");
      for (;;) {
        if (!request_.controls.pause.load()) {
          log_info("resumed");
          return std::nullopt;
        }
        if (request_.controls.cancel.load()) return outcome::Cancelled{};
        request_.controls.clock.sleep_for(kPauseTick);
      }
    }
    case StopReason::Kind::Cancelled:
      return outcome::Cancelled{};
    case StopReason::Kind::Final:
      return stop.outcome;
  }
  return std::nullopt;
}

std::optional<InstallOutcome> Run::run_passes() {
  while (!queue_.empty()) {
    std::vector<const ManifestFile*> requeue;
    if (auto ended = run_one_pass(requeue)) return ended;
    // A retry or a resume: the next pass takes the queue as it stands (re-queued files at its end).
    if (shared_->stop) continue;
    if (requeue.empty()) break;
    start_repair(requeue, /*add_rows=*/false);
    queue_.insert(queue_.end(), requeue.begin(), requeue.end());
  }
  return std::nullopt;
}

InstallOutcome Run::download_and_check() {
  const Manifest& manifest = fetched_->manifest;
  // The list is kept with the install only at the end; until then its bytes would be held as
  // long as the list itself. Written now, they are put in place then. Where they can't be written
  // now, they stay in memory and are written at the end.
  std::optional<JournalList> journal_list;
  if (auto staged = stage_kept_file_list(request_.install_dir, fetched_->list_bytes)) {
    staged_list_ = std::move(*staged);
    journal_list = JournalList{.sha256 = to_hex(sha256_digest(fetched_->list_bytes)), .os = request_.platform.os};
    // Swapped out, not assigned an empty text: that keeps the buffer.
    std::string().swap(fetched_->list_bytes);
  }
  shared_ = std::make_unique<RunShared>(request_, manifest, destinations_, state_, fetched_->token);
  shared_->named_dir = named_dir_;
  // With the list on the disk, the journal names files by their place in it.
  if (journal_list) shared_->journal.name_list(std::move(*journal_list));
  start_progress(request_.job, total_bytes_, repair_, to_fetch_);
  files_to_fetch_ = to_fetch_.size();
  queue_.assign(to_fetch_.begin(), to_fetch_.end());
  std::vector<const ManifestFile*>().swap(to_fetch_);

  for (;;) {
    if (auto ended = run_passes()) return *ended;

    if (!given_up_.empty()) {
      {
        std::unique_lock lock(shared_->state_mutex);
        save_whole_state(*shared_, lock);
      }
      set_files_to_fetch(request_.job, given_up_.size());
      return outcome::Damaged{.files = given_up_};
    }
    if (finished_since_check_.empty()) return finish();

    // Every downloaded file is hashed once more, from disk.
    std::optional<std::vector<FoundDamaged>> damaged;
    {
      std::lock_guard lock(shared_->state_mutex);
      damaged = check_listed_files(request_, finished_since_check_, destinations_, state_);
    }
    finished_since_check_.clear();
    if (!damaged) return outcome::Cancelled{};
    if (damaged->empty()) return finish();
    {
      // The records of the damaged files are gone; the journal's lines for them must not bring
      // them back after a crash.
      std::unique_lock lock(shared_->state_mutex);
      save_whole_state(*shared_, lock);
    }

    std::vector<const ManifestFile*> requeue;
    for (const auto& d : *damaged) {
      const FileSums got = d.found ? sums_of(*d.found) : FileSums{};
      requeue_damaged(d.file, got, requeue, /*arrived=*/false);
    }
    start_repair(requeue, /*add_rows=*/true);
    queue_.assign(requeue.begin(), requeue.end());
  }
}

InstallOutcome Run::finish() {
  const Manifest& manifest = fetched_->manifest;
  const fs::path& dir = request_.install_dir;

  for (const auto& path : loaded_keys_) {
    // A record gone already went with what `remove_blocking_files` removed (or found gone, or
    // another user's): not looked at again.
    if (destinations_.contains(path) || !state_.files.contains(path)) continue;
    if (listed_file_in_other_case(path)) {
      // Its record goes: the listed name's record is the file's now.
      log_info(path + ": the build names it " + other_case().of_older(path)->listed +
               " now, which is the same file on this drive: it stays as the build's");
      state_.files.erase(path);
      continue;
    }
    const OldFile removal = remove_old_file(path, dir);
    if (removal == OldFile::Removed) ++files_removed_;
    if (removal != OldFile::Kept) state_.files.erase(path);
  }

  for (const auto& path : state_.parts) {
    if (auto destination = check_inside_install_folder(dir, path)) remove_part_files(*destination);
  }
  state_.parts.clear();
  // Told now, on the page this run ends on: forgotten in the save that records the build as ready.
  std::vector<FileSetAside> told = set_aside_to_tell();
  state_.set_aside_to_tell.clear();

  const std::int64_t now = request_.controls.clock.unix_seconds();
  state_.status = InstallStatus::Ready;
  state_.version = manifest.version;
  state_.target_version.clear();
  state_.channel = manifest.channel;
  state_.launch = manifest.start_file;
  state_.launch_args = manifest.launch_args;
  state_.total_size = manifest.total_size;
  state_.notes = manifest.notes;
  // Every game folder was closed and every file proven or fetched as the player's own.
  state_.open_to_others = {};
  if (state_.installed_at == 0) state_.installed_at = now;
  // A complete download proves every file as a full check does, and so do reads of every file
  // that wasn't fetched.
  if (mode_ == InstallMode::Verify || every_file_read_ || files_to_fetch_ == manifest.files.size()) {
    state_.last_full_check = now;
  }

  auto kept = staged_list_ ? keep_staged_file_list(dir, *staged_list_, fetched_->signature_bytes)
                           : write_kept_file_list(dir, fetched_->list_bytes, fetched_->signature_bytes);
  if (!kept) {
    log_warn("the signed file list couldn't be kept with the install: " + kept.error());
  }
  if (auto saved = save_install_state(state_, dir); !saved) {
    return outcome::DiskError{.text =
                                  record_unwritten_text("The install state can't be saved", saved.error(), dir, game_)};
  }
  set_files_done(request_.job, manifest.files.size());
  return outcome::Ready{.version = manifest.version,
                        .files_fetched = files_to_fetch_,
                        .bytes_fetched = shared_ ? shared_->bytes_moved.load() : 0,
                        .files_removed = files_removed_,
                        .set_aside = std::move(told)};
}

// What the records say install runs set aside and haven't told the player of: this run's files and
// those of a run cut short before it, each still where it was set aside, whose it is as it stands
// there.
std::vector<FileSetAside> Run::set_aside_to_tell() const {
  std::vector<FileSetAside> told;
  for (const SetAsideToTell& file : state_.set_aside_to_tell) {
    if (std::ranges::find(state_.set_aside, file.to) == state_.set_aside.end()) continue;
    const auto seen = platform::look_at(request_.install_dir / fs::path(file.to));
    if (!seen) continue;  // taken away since, or a place recorded by a move cut short before it
    told.push_back(FileSetAside{
        .from = file.from, .to = file.to, .owner = platform::account_name(seen->owner), .yours = seen->mine});
  }
  return told;
}

InstallOutcome Run::run() {
  return with_folder_named(run_steps());
}

// The player's texts and the log name paths by the install folder's name, never by the held
// folder's path.
std::string Run::named(std::string text) const {
  return platform::with_held_folder_named(std::move(text), request_.install_dir, named_dir_);
}

InstallOutcome Run::with_folder_named(InstallOutcome outcome) const {
  RunChanges changes = changes_;
  changes.files_mended = files_mended_.load();
  changes.files_removed += files_removed_;
  if (auto* disk = std::get_if<outcome::DiskError>(&outcome)) {
    disk->text = named(std::move(disk->text));
    disk->changes = std::move(changes);
  } else if (auto* refused = std::get_if<outcome::Refused>(&outcome)) {
    refused->text = named(std::move(refused->text));
    refused->changes = std::move(changes);
  }
  return outcome;
}

InstallOutcome Run::run_steps() {
  if (auto ended = prepare()) return *ended;
  InstallOutcome outcome = download_and_check();
  if (shared_ && shared_->journal.names_list() && shared_->journal.bytes_since_save() > 0 &&
      !std::holds_alternative<outcome::Ready>(outcome)) {
    // The journal names files by their place in the list this run staged, which goes with the
    // run's other temporary files: saved whole, the state no longer needs it. When that save
    // fails, the journal stays, and the list with it for the journal's next reader.
    std::unique_lock lock(shared_->state_mutex);
    save_whole_state(*shared_, lock);
  }
  // Whatever the outcome, no write of this run is under way any more.
  remove_leftovers();
  return outcome;
}

// The files recorded now: an older build's file this run removed is looked at no more (its
// temporary files went in the sweep before it was removed). On a drive that ignores case, a folder
// removed under the listed name of its place may still show under its older name for a moment
// after a file took that place, and a FUSE driver (exfat-fuse) asked for a name inside it then
// ends, leaving the drive unreadable until it is mounted again.
void Run::remove_leftovers() {
  std::set<std::string> recorded = state_.parts;
  for (const auto& [path, record] : state_.files) recorded.insert(path);
  remove_temporary_leftovers(request_.install_dir, destinations_, recorded);
}

std::string joined_paths(const std::vector<DamagedFile>& files) {
  std::string out;
  for (const auto& f : files) {
    if (!out.empty()) out += ", ";
    out += f.path;
  }
  return out;
}

}  // namespace

std::string changes_text(const RunChanges& changes) {
  const auto counted = [](std::uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
  };
  std::vector<std::string> done;
  if (changes.folders_closed.size() == 1) {
    const std::string& folder = changes.folders_closed.front();
    done.push_back("closed " + (folder.empty() ? std::string("the install folder") : folder) + " to other users");
  } else if (!changes.folders_closed.empty()) {
    done.push_back("closed " + std::to_string(changes.folders_closed.size()) + " of the game's folders to other users");
  }
  if (!changes.set_aside.empty()) done.push_back("set aside " + changes.set_aside);
  if (changes.links_removed > 0) {
    done.push_back("removed " + counted(changes.links_removed, "link", "links") + " that stood in the game's place");
  }
  if (changes.files_mended > 0) {
    done.push_back("set the access of " + counted(changes.files_mended, "file", "files") + " back to the game's");
  }
  if (changes.files_replaced > 0) {
    done.push_back("replaced " + counted(changes.files_replaced, "file", "files") +
                   " other users could write in by new copies only you may change");
  }
  if (changes.files_removed > 0) {
    done.push_back("removed " +
                   counted(changes.files_removed, "old file or empty folder", "old files or empty folders"));
  }
  if (changes.files_fetched > 0) done.push_back("fetched " + counted(changes.files_fetched, "file", "files"));
  if (done.empty()) return {};
  std::string text = "The launcher ";
  for (std::size_t i = 0; i < done.size(); ++i) {
    if (i > 0) text += i + 1 == done.size() ? " and " : ", ";
    text += done[i];
  }
  const bool files_untouched = changes.links_removed == 0 && changes.files_mended == 0 && changes.files_replaced == 0 &&
                               changes.files_removed == 0 && changes.files_fetched == 0;
  return text + (files_untouched ? "; nothing else was changed." : ".");
}

std::string files_set_aside_change(std::span<const FileSetAside> files) {
  if (files.empty()) return {};
  if (files.size() == 1) {
    const FileSetAside& file = files.front();
    return (file.yours ? std::string("your") : file.owner + "'s") + " file " + file.from;
  }
  const bool all_yours = std::ranges::all_of(files, &FileSetAside::yours);
  return std::to_string(files.size()) + (all_yours ? " of your files" : " files") + " that weren't the game's";
}

std::string files_set_aside_text(const fs::path& install_dir, std::span<const FileSetAside> files) {
  if (files.empty()) return {};
  constexpr std::size_t kNamed = 3;
  const auto whose = [](const FileSetAside& file) { return file.yours ? std::string("your") : file.owner + "'s"; };
  const std::string kept =
      "nothing in it was changed, and an uninstall leaves it there. SETTINGS lists what was "
      "set aside.";
  if (files.size() == 1) {
    const FileSetAside& file = files.front();
    return "The launcher set aside " + whose(file) + " file " + (install_dir / fs::path(file.from)).string() +
           ": it stood where the game's file of that name goes, and it isn't the game's. It is " +
           (install_dir / fs::path(file.to)).string() + " now; " + kept;
  }
  std::string named;
  const std::size_t shown = std::min(files.size(), kNamed);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) named += i + 1 == shown && files.size() == shown ? " and " : ", ";
    named += whose(files[i]) + " " + files[i].from;
  }
  if (files.size() > shown) named += " and " + std::to_string(files.size() - shown) + " more";
  return "The launcher set aside " + std::to_string(files.size()) +
         " files that stood where the game's files of those names go and aren't the game's: " + named +
         ". They are in " + (install_dir / fs::path(kSetAsideFolder)).string() +
         " now; nothing in them was changed, and an uninstall leaves them there. SETTINGS lists what was set aside.";
}

std::string outcome_text(const InstallOutcome& outcome) {
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, outcome::Ready>) {
          return "ready, build " + o.version + " (" + std::to_string(o.files_fetched) + " files / " +
                 std::to_string(o.bytes_fetched) + " bytes fetched, " + std::to_string(o.files_removed) + " removed)";
        } else if constexpr (std::is_same_v<T, outcome::Cancelled>) {
          return "cancelled";
        } else if constexpr (std::is_same_v<T, outcome::Damaged>) {
          return std::to_string(o.files.size()) + " file(s) still damaged: " + joined_paths(o.files);
        } else if constexpr (std::is_same_v<T, outcome::NoSpace>) {
          return "not enough space (need " + std::to_string(o.need) + ", free " + std::to_string(o.free) + ")";
        } else if constexpr (std::is_same_v<T, outcome::SignedOut>) {
          return "signed out";
        } else if constexpr (std::is_same_v<T, outcome::Refused>) {
          return "refused: " + o.text;
        } else if constexpr (std::is_same_v<T, outcome::GameRunning>) {
          return "the game is running";
        } else {
          return "disk error: " + o.text;
        }
      },
      outcome);
}

InstallOutcome run_install(const InstallRequest& request, InstallMode mode) {
  if (request.parents_must_exist) {
    if (const std::optional<fs::path> above = missing_folder_above(request.install_dir)) {
      log_warn("the folder above the install folder, " + above->string() + ", is missing; nothing is made there");
      return outcome::DiskError{.text = above->string() + " isn't there now, so nothing is installed in " +
                                        request.install_dir.string() +
                                        ": the game may be on a drive that isn't connected. Connect it and try "
                                        "again, or pick another install folder in SETTINGS."};
    }
  }
  // The folder is made (when missing) and judged where it stands, then every write of the run goes
  // through the folder held from that moment: a link put on the way afterwards, in a shared folder
  // above it, leads none of the game's files elsewhere.
  auto held = platform::make_held_folder(request.install_dir, platform::FolderAccess::OthersRead);
  if (!held) {
    const platform::FolderRefusal& refusal = held.error();
    if (refusal.reason == platform::FolderRefusal::Reason::Unusable) {
      if (refusal.error == platform::drive_leaves_open_error()) {
        // Only the words depend on what the records say stands there.
        const InstallState there = load_install_state(request.install_dir);
        const bool installed = there.status == InstallStatus::Ready && !there.version.empty();
        return outcome::DiskError{
            .text = drive_left_open_text(request.install_dir, installed ? GameThere::Installed : GameThere::NotYet)};
      }
      return outcome::DiskError{.text = "The install folder can't be created (" + refusal.error.message() + ")."};
    }
    const std::string text = folder_refusal_text(refusal, FolderUse::Game);
    log_warn("the install folder was refused: " + text);
    return outcome::DiskError{.text = text};
  }
  InstallRequest through_held = request;
  through_held.install_dir = held->path();
  return Run(through_held, mode, *held).run();
}

InstallOutcome install_or_update(const InstallRequest& request, InstallMode mode) {
  InstallOutcome outcome = run_install(request, mode);
  log_info("job ended: " + outcome_text(outcome));
  return outcome;
}

namespace {

// The listed folders that are symbolic links in the install folder. A file's own look at its path
// sees a link at its name, but passes one on the way: the files behind such a link are fetched
// into the game's own folder, which first removes the link. Each folder is looked at once, so
// this costs a look per folder, not per file.
template <class Files, class PathOf>
std::unordered_set<std::string_view> linked_folders(const fs::path& install_dir, const Files& files, PathOf path_of) {
  std::unordered_set<std::string_view> folders;
  for (const auto& file : files) {
    const std::string_view path = path_of(file);
    // Innermost first: a folder seen before has had its own folders seen too.
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      if (!folders.insert(path.substr(0, slash)).second) break;
    }
  }
  std::unordered_set<std::string_view> linked;
  for (const std::string_view folder : folders) {
    const auto info = platform::look_at(install_dir / fs::path(folder));
    if (info && info->kind == platform::EntryKind::Link) linked.insert(folder);
  }
  return linked;
}

// The outermost of the `linked` folders on the way to `path`, where the game's folders lead out;
// empty when none is.
std::string_view link_on_the_way(std::string_view path, const std::unordered_set<std::string_view>& linked) {
  if (linked.empty()) return {};
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    if (linked.contains(path.substr(0, slash))) return path.substr(0, slash);
  }
  return {};
}

}  // namespace

namespace {

// Lists shorter than this many files per thread are judged on one thread: starting one costs more.
constexpr std::size_t kFilesPerPlanThread = 2048;
constexpr std::size_t kMostPlanThreads = 4;

// The quick check of one listed file, added to `plan`; its entry looked at through `below` when the
// install folder could be held open. `recorded` counts the listed files that have a record.
void plan_file(const fs::path& install_dir, const std::optional<platform::LooksBelow>& below, const ManifestFile& file,
               const InstallState& state, const std::unordered_set<std::string_view>& linked, InstallPlan& plan,
               std::size_t& recorded) {
  const auto record = state.files.find(file.path);
  const Installed* installed = record == state.files.end() ? nullptr : &record->second;
  if (installed != nullptr) ++recorded;
  const std::string_view link = link_on_the_way(file.path, linked);
  const bool through_link = !link.empty();
  if (through_link) installed = nullptr;
  // One look at the file's own entry serves the quick check, the judgement of who can change it
  // and, failing the check, the choice between a read and a download.
  const auto seen = below ? below->look_at(file.path) : platform::look_at(install_dir / fs::path(file.path));
  if (plan.finding.empty()) {
    if (through_link) {
      plan.finding = link_finding(install_dir, install_dir, link, LinkCure::RepairToo);
    } else if (seen) {
      plan.finding = listed_file_finding(install_dir, install_dir, file.path, *seen);
    }
  }
  if (plan.theirs.empty() && !through_link && seen && seen->others_own && seen->kind != platform::EntryKind::Link) {
    plan.theirs = plan.finding.place == file.path ? plan.finding
                                                  : listed_file_finding(install_dir, install_dir, file.path, *seen);
  }
  // A file of another user's is fetched again: its owner may change it whatever its access.
  if (seen && matches_install_record(*seen, file, installed) && !seen->others_own) {
    plan.fine.push_back(file.path);
    if (seen->open_to_others) {
      plan.held_open.push_back(&file);
    } else if (access_needs_mending(file, seen->access)) {
      plan.loose.push_back(&file);
    }
    if ((seen->access & 002) != 0) ++plan.open_files;
    return;
  }
  // Behind a link the file isn't in the game's folder: the run removes the link and fetches it.
  if (seen && !through_link && worth_reading_before_fetch(*seen, file, installed)) {
    plan.check_bytes = saturating_add(plan.check_bytes, file.size);
    plan.check.push_back(&file);
    return;
  }
  plan.fetch_bytes = saturating_add(plan.fetch_bytes, file.size);
  const std::uint64_t kept = part_file_size(install_dir / fs::path(file.path), file);
  plan.download_bytes = saturating_add(plan.download_bytes, file.size > kept ? file.size - kept : 0);
  plan.fetch.push_back(&file);
}

// Appends `part`, the plan of the files that follow those of `plan` in the list.
void append_plan(InstallPlan& plan, InstallPlan&& part) {
  const auto append = [](auto& to, auto& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  };
  append(plan.fetch, part.fetch);
  append(plan.fine, part.fine);
  append(plan.loose, part.loose);
  append(plan.held_open, part.held_open);
  append(plan.check, part.check);
  plan.open_files += part.open_files;
  if (plan.finding.empty()) plan.finding = std::move(part.finding);
  if (plan.theirs.empty()) plan.theirs = std::move(part.theirs);
  plan.fetch_bytes = saturating_add(plan.fetch_bytes, part.fetch_bytes);
  plan.download_bytes = saturating_add(plan.download_bytes, part.download_bytes);
  plan.check_bytes = saturating_add(plan.check_bytes, part.check_bytes);
}

}  // namespace

InstallPlan plan_install_work(const fs::path& install_dir, const Manifest& manifest, const InstallState& state) {
  const std::unordered_set<std::string_view> linked = linked_folders(
      install_dir, manifest.files, [](const ManifestFile& file) -> std::string_view { return file.path; });
  const std::optional<platform::LooksBelow> below = platform::LooksBelow::open(install_dir);
  // Each file's look at its entry is a system call: for a hundred thousand files most of a second
  // on one thread, which a run that then reads every file in parallel would wait for. A long list
  // is judged in parts, side by side, joined in list order.
  const std::span<const ManifestFile> files = manifest.files;
  const std::size_t threads = std::clamp<std::size_t>(
      std::min<std::size_t>(files.size() / kFilesPerPlanThread, platform::processor_count()), 1, kMostPlanThreads);
  std::vector<InstallPlan> parts(threads);
  std::vector<std::size_t> recorded(threads, 0);
  std::vector<std::exception_ptr> failures(threads);
  {
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        try {
          for (const ManifestFile& file : files.subspan(
                   files.size() * t / threads, files.size() * (t + 1) / threads - files.size() * t / threads)) {
            plan_file(install_dir, below, file, state, linked, parts[t], recorded[t]);
          }
        } catch (...) {
          failures[t] = std::current_exception();
        }
      });
    }
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  InstallPlan plan = std::move(parts.front());
  for (std::size_t t = 1; t < threads; ++t) append_plan(plan, std::move(parts[t]));

  // Every record is of a listed file (the list's paths are unique): nothing left the build.
  std::size_t recorded_and_listed = 0;
  for (const std::size_t n : recorded) recorded_and_listed += n;
  if (recorded_and_listed == state.files.size()) return plan;
  // Sorted once and searched: a set would take a hundred thousand allocations for a list that long.
  std::vector<std::string_view> listed;
  listed.reserve(files.size());
  for (const auto& file : files) listed.push_back(file.path);
  std::ranges::sort(listed);
  for (const auto& [path, record] : state.files) {
    if (!std::ranges::binary_search(listed, std::string_view(path))) plan.remove.push_back(path);
  }
  return plan;
}

std::optional<std::vector<FoundDamaged>> check_installed_files(const InstallRequest& request,
                                                               std::span<const ManifestFile> files,
                                                               const DestinationMap& destinations, InstallState& state,
                                                               std::size_t* left_open) {
  std::vector<const ManifestFile*> entries;
  entries.reserve(files.size());
  for (const ManifestFile& file : files) entries.push_back(&file);
  return check_listed_files(request, entries, destinations, state, left_open, nullptr);
}

namespace {

std::optional<std::vector<FoundDamaged>> check_listed_files(const InstallRequest& request,
                                                            std::span<const ManifestFile* const> files,
                                                            const DestinationMap& destinations, InstallState& state,
                                                            std::size_t* left_open, std::atomic<std::uint64_t>* mended,
                                                            std::vector<const ManifestFile*>* held_open) {
  JobPhase before = JobPhase::Preparing;
  {
    auto job = request.job.lock();
    before = job->phase;
    job->phase = JobPhase::Verifying;
    job->files_scanned = 0;
    job->files_to_scan = files.size();
    job->bytes_scanned = 0;
    job->bytes_to_scan = summed_sizes(files);
  }

  std::vector<VerifyItem> items;
  items.reserve(files.size());
  for (const ManifestFile* file : files)
    items.push_back(VerifyItem{.path = destinations.at(file->path), .entry = file});

  std::mutex intact_mutex;
  std::vector<std::pair<const ManifestFile*, Installed>> intact;  // the caller's entries
  std::mutex damaged_mutex;
  std::vector<FoundDamaged> damaged;
  std::atomic<std::size_t> open_files{0};
  std::atomic<std::uint64_t> mended_here{0};
  std::atomic<std::uint64_t>& mended_files = mended != nullptr ? *mended : mended_here;

  std::mutex held_open_mutex;
  const ReportFn report = [&](const ManifestFile& file, const FileCheck& check) {
    bool ok = false;
    switch (check.verdict) {
      case FileCheck::Verdict::Intact: {
        if (check.open_to_others) {
          log_warn(file.path + ": other users may write in it, so it is replaced by a new file");
          if (held_open != nullptr) {
            ok = true;
            std::lock_guard lock(held_open_mutex);
            held_open->push_back(&file);
          } else {
            std::lock_guard lock(damaged_mutex);
            damaged.push_back(FoundDamaged{.file = file, .found = check.digests});
          }
          break;
        }
        if (access_needs_mending(file, check.access)) {
          const AccessMend mending = restore_access(file, destinations.at(file.path), Proof::Hashed, mended_files);
          if (mending == AccessMend::DriveLeftOpen) open_files.fetch_add(1);
          if (mending != AccessMend::Done) {
            std::lock_guard lock(damaged_mutex);
            damaged.push_back(FoundDamaged{.file = file, .found = check.digests});
            break;
          }
        }
        ok = true;
        // Most files re-checked after their download are on record just as the check finds them:
        // only changed records are kept until the end, not a second record of every file. The
        // state isn't written until the check ends, so reading it here is safe.
        if (const auto known = state.files.find(file.path);
            known != state.files.end() && known->second == check.record) {
          break;
        }
        std::lock_guard lock(intact_mutex);
        intact.emplace_back(&file, check.record);
        break;
      }
      case FileCheck::Verdict::Missing: {
        std::lock_guard lock(damaged_mutex);
        damaged.push_back(FoundDamaged{.file = file});
        break;
      }
      case FileCheck::Verdict::Damaged: {
        const FileDigests& d = check.digests;
        log_warn(file.path + ": damaged on disk (size " + std::to_string(d.size) + " md5 " + d.md5 + " sha256 " +
                 d.sha256 + ")");
        std::lock_guard lock(damaged_mutex);
        damaged.push_back(FoundDamaged{.file = file, .found = d});
        break;
      }
      case FileCheck::Verdict::Failed: {
        if (check.others_own) {
          // Its owner may change it whatever its bytes: theirs to keep, never the game's to replace.
          log_warn(file.path + ": it belongs to another user, so it isn't the game's");
        } else {
          log_warn(file.path + ": can't be read (" + check.failure + ")");
        }
        std::lock_guard lock(damaged_mutex);
        damaged.push_back(FoundDamaged{.file = file, .others_own = check.others_own});
        break;
      }
    }
    auto job = request.job.lock();
    if (!ok) ++job->files_to_fetch;
    ++job->files_scanned;
    job->current = file.path + " \u00B7 " + (ok ? "OK" : "DAMAGED");
  };
  const ProgressFn progress = [&](std::uint64_t bytes) {
    auto job = request.job.lock();
    job->bytes_scanned = std::min(job->bytes_to_scan, saturating_add(job->bytes_scanned, bytes));
  };

  const bool completed = verify_files(items, progress, request.controls.cancel, report,
                                      static_cast<std::size_t>(request.platform.verify_workers));
  request.job.lock()->phase = before;
  log_files_left_open(open_files.load(), request.install_dir);
  if (left_open != nullptr) *left_open = open_files.load();
  if (!completed) return std::nullopt;

  for (auto& [file, record] : intact) state.files.insert_or_assign(file->path, std::move(record));
  for (const auto& d : damaged) state.files.erase(d.file.path);
  return damaged;
}

}  // namespace

bool wait_before_retry(const InstallRequest& request, std::string_view error, std::uint64_t& attempt) {
  const std::uint64_t n = attempt++;
  const std::chrono::milliseconds delay = retry_delay(request.platform.retry_delays, n);
  log_warn("server not answering (" + std::string(error) + "); try " + std::to_string(n + 2) + " in " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) + "s");

  Clock& clock = request.controls.clock;
  JobPhase before = JobPhase::Preparing;
  {
    auto job = request.job.lock();
    before = job->phase;
    job->phase = JobPhase::WaitingToRetry;
    job->retry_error = std::string(error);
    job->attempt =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(n + 1, std::numeric_limits<std::uint32_t>::max()));
    job->sample_at.reset();
    job->speed = 0;
    job->time_left.reset();
  }

  const Clock::Instant deadline = clock.now() + delay;
  request.controls.recheck.store(false);
  for (;;) {
    const Clock::Instant now = clock.now();
    const Clock::Duration remaining = deadline > now ? deadline - now : Clock::Duration::zero();
    {
      const auto whole = std::chrono::ceil<std::chrono::seconds>(remaining).count();
      request.job.lock()->retry_in = static_cast<std::uint64_t>(whole);
    }
    if (request.controls.cancel.load() || remaining == Clock::Duration::zero() ||
        request.controls.recheck.exchange(false)) {
      break;
    }
    clock.sleep_for(std::min<Clock::Duration>(remaining, kRetryTick));
  }

  {
    auto job = request.job.lock();
    job->retry_in.reset();
    job->phase = before;
  }
  return !request.controls.cancel.load();
}

void remove_empty_parents(const fs::path& removed_file, const fs::path& install_dir) {
  // The files' paths lie below a held folder's own path (see `check_inside_install_folder`).
  auto root = platform::through_held_folder(install_dir) ? std::expected<fs::path, std::error_code>(install_dir)
                                                         : platform::canonical_path(install_dir);
  if (!root) return;
  for (fs::path dir = removed_file.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (dir == *root) return;
    const auto rel = dir.lexically_relative(*root);
    if (rel.empty() || *rel.begin() == "..") return;
    if (dir.filename() == kLauncherFolderName) return;
    std::error_code ec;
    // Only an empty folder goes: a folder that still holds anything fails here and stops the walk.
    if (fs::symlink_status(dir, ec).type() != fs::file_type::directory) return;
    if (!fs::remove(dir, ec) || ec) return;
  }
}

}  // namespace vantor
