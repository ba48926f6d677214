#pragma once

// The record of what is installed in one install folder: `.vantor/install.json`.
//
// It is rewritten whole (atomically) now and then during a run and may be cut short by a crash,
// so reading it never fails: a missing or unusable file means that nothing is installed there.
// Between two whole saves, a run records each download it starts and each file it puts in place
// in the journal beside it (one line per event); loading the record folds the journal in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/files/open_finding.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace vantor {

// The launcher's own folder inside an install folder; no listed path may lie in it.
inline constexpr std::string_view kLauncherFolderName = ".vantor";
// The launcher's own folder, inside `kLauncherFolderName`, of other users' entries it took out of
// the game's folders (`InstallState::set_aside`): the game never reads it, and the checks of the
// game's folders don't judge it.
inline constexpr std::string_view kSetAsideFolder = ".vantor/set-aside";

// Far beyond the record of the largest list (200,000 files with paths of 240 bytes); a bigger
// install.json is not read into memory at all.
inline constexpr std::uint64_t kMaxInstallStateBytes = 256ull << 20;

enum class InstallStatus {
  None,      // nothing is installed (also a fresh or unreadable record)
  Ready,     // the build in `version` is completely installed
  Updating,  // a run began installing `target_version` and hasn't finished
};

// One file known to be installed intact: while the file keeps exactly this length and
// last-write time, it is the content with these checksums.
struct Installed {
  std::uint64_t size = 0;
  platform::FileTime mtime;
  std::string md5;     // lowercase hex; may be empty
  std::string sha256;  // lowercase hex; may be empty
  friend bool operator==(const Installed&, const Installed&) = default;
};

// A file an install run set aside out of the game's reach, until the player is told of it.
struct SetAsideToTell {
  std::string from;  // the path it stood at below the install folder, its name in its own case
  std::string to;    // its place in `kSetAsideFolder`, one of `InstallState::set_aside`
  friend bool operator==(const SetAsideToTell&, const SetAsideToTell&) = default;
};

struct InstallState {
  std::uint32_t format = 0;  // kept as read; always written as 1
  InstallStatus status = InstallStatus::None;
  std::string channel;
  std::string version;
  std::string target_version;
  std::map<std::string, Installed> files;  // listed path -> record, byte order
  std::set<std::string> parts;             // listed paths whose download is under way
  std::int64_t last_full_check = 0;        // Unix seconds, 0 = never
  std::int64_t installed_at = 0;           // Unix seconds, 0 = never
  std::optional<std::string> launch;       // listed path of the start file
  std::vector<std::string> launch_args;
  std::uint64_t total_size = 0;
  std::vector<std::string> notes;
  // What the last check found of the game that other users of this computer can change and that
  // it couldn't take from them; none when nothing. The game isn't started while it stands, across
  // restarts too; the next check that ends well clears it.
  OpenFinding open_to_others;
  // What the launcher set aside: places below the install folder of other users' entries it moved
  // into `kSetAsideFolder`, out of the game's reach. Earlier launchers renamed such an entry where
  // it stood: its place lies among the game's folders, which the game reads, so the checks judge
  // it as any other entry there, and setting it aside again moves it out.
  std::vector<std::string> set_aside;
  // The files of `set_aside` that an install run set aside and hasn't told the player of yet: each
  // is recorded with its move, before it, and the run that ends ready names them on its page and
  // forgets them here, be it the run that moved them or one after it was cut short.
  std::vector<SetAsideToTell> set_aside_to_tell;
  // What the launcher set aside in a folder the game was moved out of: the whole paths of those
  // entries in that folder's `kSetAsideFolder`, where they stay (other users' entries never move
  // with the game). Kept, and listed for the player, until nothing stands at such a path while its
  // folder of what was set aside does (a drive that is out keeps them listed).
  std::vector<std::string> set_aside_elsewhere;
  friend bool operator==(const InstallState&, const InstallState&) = default;
};

// `{install folder}/.vantor`.
[[nodiscard]] std::filesystem::path launcher_folder(const std::filesystem::path& install_folder);
// `{install folder}/.vantor/set-aside`.
[[nodiscard]] std::filesystem::path set_aside_folder(const std::filesystem::path& install_folder);
// Whether a place of `InstallState::set_aside` lies in `kSetAsideFolder`, out of the game's reach.
[[nodiscard]] bool set_aside_out_of_reach(std::string_view place);
// The install folder whose `kSetAsideFolder` holds `entry` (a path of
// `InstallState::set_aside_elsewhere`); none for a path of another shape.
[[nodiscard]] std::optional<std::filesystem::path> install_folder_of_set_aside(const std::filesystem::path& entry);
// `{install folder}/.vantor/install.json`.
[[nodiscard]] std::filesystem::path install_state_path(const std::filesystem::path& install_folder);
// The kept signed file list and its signature: `.vantor/manifest.json` and `manifest.json.sig`.
[[nodiscard]] std::filesystem::path kept_file_list_path(const std::filesystem::path& install_folder);
[[nodiscard]] std::filesystem::path kept_signature_path(const std::filesystem::path& install_folder);

// Success, or std::errc::too_many_symbolic_link_levels when a link stands at `.vantor`: the
// launcher never writes its records through one (an install run replaces it first), so every
// writer of the records asks this before it writes.
[[nodiscard]] std::expected<void, std::error_code> records_folder_unlinked(const std::filesystem::path& install_folder);

// The two files of the install journal, `{install folder}/.vantor/started-1.log` and
// `started-2.log` (named when they held only started downloads). Each line is one listed path
// whose download has started, or one file put in place: its path and its `Installed` record,
// separated by tabs (which no listed path holds, so a launcher that knows only the first kind
// drops these lines). A run whose signed list waits on the disk beside the kept one names its
// files more briefly, by their place in that list: a line "\tL{sha256}\t{os}" names the list
// (the SHA-256 of its bytes and the system its entries were chosen for), then "\tS{place}" is a
// started download and "\tF{place}\t{seconds}\t{nanos}" a file put in place with the listed size
// and checksums and that last-write time. These lines begin with a tab, so a launcher that
// doesn't know them drops them (and only fetches or checks those files again).
[[nodiscard]] std::array<std::filesystem::path, 2> journal_paths(const std::filesystem::path& install_folder);
// Whether a journal file is in `.vantor`. Until a whole save deletes it, it may name files by their
// place in a list waiting there under a temporary name, so that list must stay.
[[nodiscard]] bool journal_on_disk(const std::filesystem::path& install_folder);

// Reads the record strictly: any fault refuses the whole text with the JSON reader's
// description. Paths that break the list's path rules are dropped, not refused.
[[nodiscard]] std::expected<InstallState, std::string> parse_install_state(std::string_view bytes);
// Compact JSON, keys in the record's order, `format` 1.
[[nodiscard]] std::string encode_install_state(const InstallState& state);
// About the bytes that `encode_install_state` writes for the record of one file (a little more
// for a plain path and checksums, as the launcher's lists have).
[[nodiscard]] std::uint64_t encoded_record_bytes(std::string_view path, std::size_t md5_chars,
                                                 std::size_t sha256_chars);

// Applies the journal's whole lines, the older file first: a started path joins `parts`; a file
// put in place gets its record in `files` and leaves `parts`. A torn last line (no line end) is
// dropped, and so is every line whose path breaks the list's path rules or whose record can't be
// read; a journal file that can't be read is ignored with a WARN line. Lines that name files by
// their place in a list are read with the list found in `.vantor` (the kept `manifest.json` or a
// temporary file of it) whose bytes have the named SHA-256; without one, they are dropped.
void fold_journal(InstallState& state, const std::filesystem::path& install_folder);

// Never fails: a file that can't be read gives the default record silently; one that can't be
// understood gives it with a WARN line, and stays on disk until the next save. Either way the
// journal is folded in.
[[nodiscard]] InstallState load_install_state(const std::filesystem::path& install_folder);
// Writes the whole record atomically (creating `.vantor`), then deletes the journal,
// which the record now covers: for callers that no run records started files beside. The error is
// the file system's, `platform::drive_leaves_open_error()` among them: the caller tells the player
// what to do about a drive that leaves the record open to others.
[[nodiscard]] std::expected<void, std::error_code> save_install_state(const InstallState& state,
                                                                      const std::filesystem::path& install_folder);
// Writes an encoded record atomically and nothing else, for a caller that encodes the record
// under its lock and writes the text after releasing it (see `InstallJournal`).
[[nodiscard]] std::expected<void, std::error_code> write_install_state(std::string_view encoded,
                                                                       const std::filesystem::path& install_folder);

// The journal of a run: recording one more started download, or one more file put in place,
// costs one appended line whatever the size of the build, so the whole record needs saving only
// now and then. Appends go to one of the two files; a whole save switches them to the other file
// as it takes the record's text, and deletes the file it switched from once `install.json` holds
// that text. Everything recorded is therefore always in `install.json` or in one of the two
// files. Not for use from two threads at once: the caller serialises the records and
// `begin_save` with the lock that guards the state, and the saves among themselves.
// The signed list a journal may name files of by their place in `Manifest::files`.
struct JournalList {
  std::string sha256;  // of the list's bytes, lowercase hex
  std::string os;      // the system the entries were chosen for
};

class InstallJournal {
 public:
  explicit InstallJournal(const std::filesystem::path& install_folder);

  // From now on every journal file names `list` before its first line, and the `_entry` records
  // may be used. The caller makes sure that the list's bytes stay in `.vantor` for as long as
  // the journal may be read.
  void name_list(JournalList list);

  // Appends one line with a single write to the file system, so that it survives the process
  // being killed. On an error the caller saves the whole record instead.
  [[nodiscard]] std::expected<void, std::string> record_started(std::string_view path);
  [[nodiscard]] std::expected<void, std::string> record_finished(std::string_view path, const Installed& record);
  // The same for the entry at `place` in the named list; a finished one is recorded with its
  // listed size and checksums, which the caller has checked.
  [[nodiscard]] std::expected<void, std::string> record_started_entry(std::size_t place);
  [[nodiscard]] std::expected<void, std::string> record_finished_entry(std::size_t place, platform::FileTime mtime);
  [[nodiscard]] bool names_list() const { return list_.has_value(); }
  // Bytes appended since the last `begin_save`.
  [[nodiscard]] std::uint64_t bytes_since_save() const { return appended_; }
  // Called as the record's text is taken: later lines go to the other file. Gives the file for
  // `end_save`.
  [[nodiscard]] std::size_t begin_save();
  // Called once `install.json` holds the text taken at the matching `begin_save`.
  void end_save(std::size_t file);

 private:
  [[nodiscard]] std::expected<void, std::string> append(std::string line);

  std::array<std::filesystem::path, 2> paths_;
  std::array<platform::AppendFile, 2> files_;
  std::optional<JournalList> list_;
  std::size_t active_ = 0;
  std::uint64_t appended_ = 0;
};

}  // namespace vantor
