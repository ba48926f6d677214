#pragma once

// What the parts of `files.h` share: the access lists' reader (files_acl_linux.cpp), holding and
// the judging walk from the root (files_hold_linux.cpp), and the one way names below a folder are
// opened without following a link (files_walk_linux.cpp). Nothing outside the platform's file
// code includes it.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/disk.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace vantor::platform::files_internal {

// ---- Accounts and access lists (files_acl_linux.cpp) ----

// This user or root: the accounts whose folders and links are trusted.
[[nodiscard]] bool trusted_account(uid_t uid);

// The name of account `uid`; empty when the system names no account with that number.
[[nodiscard]] std::string account_name(uid_t uid);

// Judges who else may write, remembering which groups are the player's own for its life (telling
// takes a read of the whole account list): one judge serves one walk. An access list that can't be
// read or understood counts as letting others write: nothing it might grant can be ruled out.
class AccessJudge {
 public:
  // Whether a user other than this one and root may change what the entry `fd` (any descriptor,
  // O_PATH included; the facts `st`) holds: its mode, and its access list after the list's mask.
  [[nodiscard]] bool others_may_write(const struct stat& st, int fd);
  // Whether the default access list of the folder `fd` would let such a user write in what is made
  // in it later (a game's save file made 0666 takes the default list's entries, no umask applied).
  // False for anything but a folder.
  [[nodiscard]] bool default_lets_others_write(const struct stat& st, int fd);
  // Whether such a user may change the entry `name` of the folder `folder`, whose facts `st` the
  // caller has: as `others_may_write`, the entry opened (never followed) only when its mode's group
  // bits leave an access list to read. False for a link, whose own mode means nothing.
  [[nodiscard]] bool entry_open_to_others(const struct stat& st, int folder, const char* name);
  // Both: a folder whose present or future entries others could change.
  [[nodiscard]] bool folder_open_to_others(const struct stat& st, int fd) {
    return others_may_write(st, fd) || default_lets_others_write(st, fd);
  }

 private:
  bool group_of_own(gid_t gid);
  bool list_lets_others_write(int fd, const char* attribute, gid_t new_entries_group);
  std::map<gid_t, bool> own_groups_;
  std::optional<dev_t> listless_device_;  // the last drive found keeping no access lists
  bool list_unsupported_ = false;         // the last list read found the drive keeps none
};

// Removes the default access list of the folder `fd` (any descriptor, O_PATH included): what is
// made in it afterwards takes only its maker's mode. No list (or a drive that keeps none) is no
// error.
[[nodiscard]] std::error_code clear_default_access_list(int fd);

// ---- Descriptors and refusals (files_hold_linux.cpp) ----

// The path in /proc that leads to the very entry `fd` holds.
[[nodiscard]] std::filesystem::path through_descriptor(int fd);

// A path through a held folder: the descriptor that holds it, and whether the path goes on below.
struct ThroughHeld {
  int fd = -1;
  bool below = false;
};
[[nodiscard]] std::optional<ThroughHeld> through_held(const std::filesystem::path& path);

[[nodiscard]] FolderRefusal unusable(const std::filesystem::path& folder, std::error_code error);
// A refusal for the entry with the facts `st`; the owner is named when the reason is theirs.
[[nodiscard]] FolderRefusal refusal_of(FolderRefusal::Reason reason, const std::filesystem::path& folder,
                                       const struct stat& st);

// Where a folder stands in a walk.
enum class FolderPlace {
  OnTheWay,  // a folder the path passes through
  Itself,    // the folder the path names, or one of the game's below it: what is made in it counts
};

// Why the folder with these facts can't be trusted at that place; none when it can.
[[nodiscard]] std::optional<FolderRefusal> judge_folder(AccessJudge& judge, const struct stat& st, int fd,
                                                        const std::filesystem::path& path, FolderPlace place);

// Makes the folder `name` in `folder` with exactly `mode` and no default access list inherited
// from `folder`: what is made in it later takes its maker's mode and nothing of a stranger's. A
// folder made by someone else meanwhile (EEXIST) is left to the caller's judgement.
[[nodiscard]] std::error_code make_one_folder(int folder, const char* name, mode_t mode);

// ---- Modes (files_linux.cpp) ----

// Takes others' write from the opened folder `fd` of this user's, as judged: the default access
// list that would hand it on (`default_open`), then the mode (`mode_open`: set to `mode`).
// AlreadySo when neither is open; a failure is Unusable, named `shown`.
[[nodiscard]] std::expected<AccessSet, FolderRefusal> take_others_write(int fd, unsigned mode, bool mode_open,
                                                                        bool default_open,
                                                                        const std::filesystem::path& shown);

// ---- Names below a folder, no link followed (files_walk_linux.cpp) ----

// What stands at one name of a folder, opened without following it (O_PATH): a folder, a link (the
// link itself, whose owner and target can be read through it) or anything else.
struct OpenedName {
  UniqueFd fd;
  struct stat st {};
};

// What a stat says of an entry, as `look_at` gives it.
[[nodiscard]] EntryInfo entry_info(const struct stat& st);

// `give_access` of `fd`, whose fstat the caller made already (`st`).
[[nodiscard]] std::expected<AccessSet, std::error_code> give_access_as_stated(int fd, unsigned mode, struct stat st);

// Opens `name` in the folder `folder` without following it; the system's error (ENOENT when
// nothing is there) otherwise.
[[nodiscard]] std::expected<OpenedName, std::error_code> open_name(int folder, const char* name);

// Opens the folder at `relative` (plain names between '/', which the caller has checked) below the
// folder `from`, passing no symbolic link and never leaving `from`: in one call (openat2) where
// the kernel takes it, and name by name through `open_name` wherever it doesn't, whatever its
// refusal (a kernel without it, a sandbox that forbids it, a rename racing it), so that every walk
// gives the same answer on every system. Gives an O_PATH descriptor, or where the walk stopped:
// the names that lead to the name that stopped it, and why (ENOENT: nothing there; ENOTDIR: no
// folder; ELOOP: a symbolic link; else the system's error).
[[nodiscard]] std::expected<UniqueFd, WalkStop> open_folder_beneath(int from, std::string_view relative);

// The folder a walk below `folder` starts from: a held folder's own descriptor (resolved again for
// every file, its path would cost the system a walk through /proc each time), or `folder` opened
// into `opened`; -1 with errno when it can't be opened.
[[nodiscard]] int walk_start(const std::filesystem::path& folder, UniqueFd& opened);

}  // namespace vantor::platform::files_internal
