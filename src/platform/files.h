#pragma once

// File operations that need more than the C++ library offers: flushing a file to the disk,
// owner-only permissions, handles that running children never inherit, folders judged (and held)
// by who may change them, and folders made with their own modes whatever the umask.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace vantor::platform {

// A file's access, set exactly whatever the umask: a umask that takes bits away would lock out
// readers the file is meant for, one that leaves a group's write bit would let others change it.
enum class FileAccess {
  OwnerOnly,   // readable and writable by the owner only (0600): the launcher's own files
  OthersRead,  // readable by everyone, writable by the owner only (0644): files the desktop reads
};

// Creates `path`, which must not exist yet (anything there, a link included, is the error
// std::errc::file_exists: nothing is ever written through a link or into another's file),
// writes all of `bytes`, flushes them to the disk and closes the file. On failure the file it made
// is removed (the name is left alone once it leads elsewhere); a failure to create it touches
// nothing.
[[nodiscard]] std::expected<void, std::error_code> write_whole_file_synced(const std::filesystem::path& path,
                                                                           std::string_view bytes, FileAccess access);

// Writes one piece of a file; an error ends the write.
using PieceWriter = std::function<std::expected<void, std::error_code>(std::string_view piece)>;
// Produces a file's text piece by piece through the writer it is given, so that a large text
// never has to stand whole in memory; its error (or the writer's) ends the write.
using WritePieces = std::function<std::expected<void, std::error_code>(const PieceWriter& write)>;

// As `write_whole_file_synced`, with the text handed over in pieces.
[[nodiscard]] std::expected<void, std::error_code> write_file_synced_in_pieces(const std::filesystem::path& path,
                                                                               const WritePieces& pieces,
                                                                               FileAccess access);

// Why a folder can't hold the launcher's files: another user could change what is in it.
struct FolderRefusal {
  enum class Reason {
    OwnedByOther,     // the folder, or one it lies in, belongs to another user (root aside)
    WritableByOther,  // the folder, or one it lies in, lets other users add, rename or delete
    LinkOfOther,      // a link on the way belongs to another user, who may point it anywhere
    Unusable,         // it couldn't be created or examined (`error` says why)
    // The folder lies deeper below the folder a walk judges than the walk goes, so nobody has
    // judged who may change it (`check_every_folder_not_shared`).
    TooDeep,
    // A symbolic link among the game's folders (`check_game_folders`), whoever's it is: it may lead
    // into a folder others can change, and who can is decided where it leads, not where it stands.
    Link,
  };
  // What `folder` names: a walk of the game's folders judges every entry, not only folders.
  enum class Entry { Folder, File, Link };
  Reason reason = Reason::Unusable;
  std::filesystem::path folder;  // the folder (or link) the reason applies to
  Entry entry = Entry::Folder;
  std::error_code error;  // Unusable only
  // OwnedByOther and LinkOfOther, when the one it belongs to is another user (not root): their
  // number on this computer, and their account's name (empty when the system names no account
  // with that number), for the player to know whom to ask.
  std::optional<std::uint32_t> owner;
  std::string owner_name;
};

// Whether only this user (and the system's administrator) can change what `folder` holds. The
// path is walked as written, one name at a time from the root, and nothing is followed before
// it is judged:
// - every folder on the way, and the folder itself, belongs to this user or root;
// - none lets others write in it, except on the way a folder whose sticky bit stops others from
//   renaming or replacing what isn't theirs (/tmp): everything the walk passes in it is this
//   user's or root's, or is refused above;
// - a link is followed only when it belongs to this user or root (the folder holding it passed
//   the rule above), and its target is walked the same way.
// Writable by a group counts as writable by others unless that group holds only this user (and
// root): the scheme where every account has a group of its own, whose usual umask 002 leaves
// folders group-writable. An extended access list (POSIX ACL) counts as its entries say, after
// its mask: a named user or a group not of this user's own that may write makes the folder
// writable by others. The folder itself is also refused when its default access list would give
// them write in what is made in it later. A folder that doesn't exist yet is judged by the
// folders that do.
[[nodiscard]] std::expected<void, FolderRefusal> check_folder_not_shared(const std::filesystem::path& folder);

// Makes `folder` a private folder: the missing folders on the way, and it, are created with
// owner-only access (0700) whatever the umask and without the default access list they would
// inherit, an existing one of this user's own is made owner-only (and loses a default access list
// that lets others write). Refuses a folder of another user's and any path that
// `check_folder_not_shared` refuses.
[[nodiscard]] std::expected<void, FolderRefusal> make_private_folder(const std::filesystem::path& folder);

enum class FolderAccess {
  OwnerOnly,   // 0700: the launcher's own folders
  OthersRead,  // 0755: the game's folders: everyone may read and run what they hold
};

struct FolderIdentity;
struct FolderNotHeld;

struct WalkStop;

// A folder held open from the moment it was judged: `path()` leads to that very folder while the
// object lives, whatever happens to the path it was found by (a link on the way pointed
// elsewhere, a folder renamed or replaced). Move-only.
class HeldFolder {
 public:
  HeldFolder() = default;

  [[nodiscard]] bool is_open() const { return fd_.valid(); }
  // The path the folder was named by when it was held.
  [[nodiscard]] const std::filesystem::path& named() const { return named_; }
  // A path through the held folder itself, for the calls that take a path.
  [[nodiscard]] std::filesystem::path path() const;
  // The operating system's handle, for starting a program in this folder.
  [[nodiscard]] int native_handle() const { return fd_.get(); }
  // `text` with the paths through this folder named as the player named it (see
  // `with_held_folder_named`).
  [[nodiscard]] std::string named_in(std::string text) const;

 private:
  friend std::expected<HeldFolder, FolderRefusal> hold_private_folder(const std::filesystem::path& folder);
  friend std::expected<HeldFolder, FolderRefusal> make_held_folder(const std::filesystem::path& folder,
                                                                   FolderAccess access);
  friend std::expected<HeldFolder, FolderNotHeld> hold_same_folder(const std::filesystem::path& folder,
                                                                   const FolderIdentity* identity);
  friend std::expected<HeldFolder, std::error_code> hold_sync_point(const HeldFolder& folder);
  friend std::expected<HeldFolder, WalkStop> hold_folder_below(const HeldFolder& folder, std::string_view relative);
  HeldFolder(UniqueFd fd, std::filesystem::path named) : fd_(std::move(fd)), named_(std::move(named)) {}
  UniqueFd fd_;
  std::filesystem::path named_;
};

// Judges `folder` as `check_folder_not_shared` does and holds the folder that passed. A folder
// that doesn't exist is Unusable (std::errc::no_such_file_or_directory).
[[nodiscard]] std::expected<HeldFolder, FolderRefusal> hold_private_folder(const std::filesystem::path& folder);

// Makes `folder` as `make_private_folder` makes the launcher's home, and holds it: the path is
// walked from the root and judged as `check_folder_not_shared` says, each missing folder is
// created inside the folder that passed the walk (never through a link: a link a stranger puts at
// the name meanwhile is found and refused), with exactly `access` and no default access list
// (what the game makes in it later is the player's alone), and then judged as it is. A folder
// that exists keeps its access.
[[nodiscard]] std::expected<HeldFolder, FolderRefusal> make_held_folder(const std::filesystem::path& folder,
                                                                        FolderAccess access);

// `text` with every path through the held folder whose `path()` is `held_path` written with
// `named`, the name the folder was held by, so that the player and the log read the player's own
// path, never the descriptor's. Only whole paths are renamed: that of descriptor 1 is no part of
// that of descriptor 12.
[[nodiscard]] std::string with_held_folder_named(std::string text, const std::filesystem::path& held_path,
                                                 const std::filesystem::path& named);

// Whether `path` is a path through a held folder (`HeldFolder::path()`, or a path below it),
// which names that very folder whatever its name leads to now.
[[nodiscard]] bool through_held_folder(const std::filesystem::path& path);

// Which folder a folder is, whatever name leads to it: its file system and its number there.
struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// The identity of the folder that `folder` leads to now (links on the way followed; a held
// folder's `path()` gives that very folder's).
[[nodiscard]] std::expected<FolderIdentity, std::error_code> folder_identity(const std::filesystem::path& folder);

// Whether the folder with `outer`'s identity is the folder `inner` leads to, or one of the
// folders above it, climbing from the folder itself: a link on the way counts where it leads,
// as the system would follow it. Where `inner` doesn't exist yet, the climb starts at the nearest
// folder above it that does.
[[nodiscard]] std::expected<bool, std::error_code> folder_lies_within(const std::filesystem::path& inner,
                                                                      const FolderIdentity& outer);

// Why `hold_same_folder` held nothing.
struct FolderNotHeld {
  enum class Reason {
    Missing,      // nothing is at the name, or a folder on the way is missing
    Unreachable,  // the name couldn't be looked at, or the folder is one others may change (`refusal`)
    Link,         // a link is at the name: it is not followed
    Different,    // something else is at the name: not a folder, or a folder with another identity
  };
  Reason reason = Reason::Missing;
  FolderRefusal refusal;  // Unreachable: as `hold_private_folder` gives it
};

// Holds the folder named `folder` when it is the one with `identity` (any folder when that is
// null), judged as `hold_private_folder` judges it: the folders on the way are walked as that
// walk goes, and the last name is never followed, so that a link put at the name (or a folder
// made, or another drive mounted there, since the identity was taken) is told apart and left
// alone.
[[nodiscard]] std::expected<HeldFolder, FolderNotHeld> hold_same_folder(const std::filesystem::path& folder,
                                                                        const FolderIdentity* identity);

// Where what changes in `folder`, its own removal included, is made durable: the folder that holds
// it on the same file system, held open for reading while `folder` still stands (a folder once
// removed can't be opened again on every drive: exFAT through FUSE refuses it), or `folder` itself
// at the root of its file system (a drive's root, which is never removed).
[[nodiscard]] std::expected<HeldFolder, std::error_code> hold_sync_point(const HeldFolder& folder);

// Makes the file system that holds `point` (from `hold_sync_point`) durable: the folder's own
// entries first (`fsync`, which a drive through FUSE may pass on to the program behind it, as it
// doesn't `syncfs`), then everything else on that file system; on a drive through FUSE whose
// program takes neither, everything the system holds (`sync`), which reaches the device beneath.
[[nodiscard]] std::expected<void, std::error_code> sync_at(const HeldFolder& point);

// Where `walk_without_links` stopped short.
struct WalkStop {
  // How many of the path's names lead to where the walk stopped, that name included; 0 when the
  // folder it starts from can't be opened.
  std::size_t names = 0;
  // std::errc::too_many_symbolic_link_levels when that name is a symbolic link.
  std::error_code error;
};

// Walks the names of `relative` (plain names with '/' between them) down from `folder`, following
// no link: each name is looked up in the folder the walk has reached, never through a path that
// the system resolves again, so what is passed lies below `folder` whatever changes meanwhile. A
// held folder's own path (`HeldFolder::path()`) is walked from the held folder itself, any other
// folder from where its path leads now. A name that doesn't exist, or a name on the way that is
// no folder (an update may make a file's name a folder's), ends the walk well: nothing below it
// exists yet. A symbolic link anywhere (the last name's included), a name that isn't plain ("",
// ".", "..": std::errc::invalid_argument) and any other failure end it short.
[[nodiscard]] std::expected<void, WalkStop> walk_without_links(const std::filesystem::path& folder,
                                                               std::string_view relative);

// For the life of the object the one call that opens names below a folder (openat2) is refused
// with `error`, as a kernel without it (ENOSYS) or a sandbox's filter (EPERM, EAGAIN, EXDEV)
// refuses it: how tests show that every walk of names below a folder answers the same without it.
// Make it before any thread that walks starts, and let it go after they have ended.
class ScopedOneCallOpenRefused {
 public:
  explicit ScopedOneCallOpenRefused(std::errc error);
  ~ScopedOneCallOpenRefused();
  ScopedOneCallOpenRefused(const ScopedOneCallOpenRefused&) = delete;
  ScopedOneCallOpenRefused& operator=(const ScopedOneCallOpenRefused&) = delete;

 private:
  int previous_;
};

// Holds the folder at `relative` (plain names with '/' between them) below the held `folder`,
// reached as `walk_without_links` walks, following no link and never leaving `folder`: where many
// files lie in one folder, that folder is walked once for all of them, and each is reached through
// it (`HeldFolder::path()`), whatever is renamed on the way meanwhile. Named `folder.named()` with
// `relative` below it. Where the walk stopped short otherwise (ENOENT: nothing there; ENOTDIR: no
// folder; ELOOP: a symbolic link).
[[nodiscard]] std::expected<HeldFolder, WalkStop> hold_folder_below(const HeldFolder& folder,
                                                                    std::string_view relative);

// Removes the folder at `path` when it is empty: never a file, nor a link there (what a link at
// the name leads to is left alone). False when it stays (not empty, not a folder, not there).
bool remove_folder_if_empty(const std::filesystem::path& path);

// Removes the first symbolic link the walk of `walk_without_links` meets on the way to `relative`
// below `folder`, or at its place: the link itself, from the folder that holds it, which the walk
// reached following no link; what the link leads to is never looked at or touched. Gives how many
// of the path's names lead to the link removed, that name included, or 0 when the walk meets no
// link (nothing stands there, or it stops short for another reason, such as a name that isn't
// plain). The error is the file system's, when the link can't be removed.
[[nodiscard]] std::expected<std::size_t, std::error_code> remove_link_on_the_way(const std::filesystem::path& folder,
                                                                                 std::string_view relative);

// Why the file at `relative` inside `folder` can't be trusted: it, or a folder between it and
// `folder`, belongs to another user (root aside) or lets others change it (group write counts as
// `check_folder_not_shared` says). Nothing is followed: a link on the way is Unusable
// (std::errc::too_many_symbolic_link_levels), as is anything but a plain file at the end.
// `FolderRefusal::folder` names what the reason applies to below the name the folder was held by.
[[nodiscard]] std::expected<void, FolderRefusal> check_file_not_shared(const HeldFolder& folder,
                                                                       const std::filesystem::path& relative);

// The first folder of the game that others can change: `folder` itself, then every folder below it,
// each judged as `check_folder_not_shared` judges the folder it names (this user's or root's; no
// write for others, nor for a group not of this user's own, after an access list's mask; no default
// access list that would give them write in what is made in it later; a sticky bit is no excuse).
// Each folder is reached name by name from the one holding it, opened without following a link, and
// listed; a link is neither followed nor refused (the checks of the listed files refuse a link at a
// listed name). Only folders are looked at: the listing tells the types, a stat is made only where
// the file system leaves one unknown, and a folder whose link count shows it holds no folder (where
// the file system is one known to keep that count) isn't listed. The folders are walked on several
// threads side by side, with the answer a walk of them one by one in byte order of their names, each
// before what it holds, gives: the first refused in that order, nothing below a refused folder
// looked at, so the same folders give the same answer. `FolderRefusal::folder` is
// `folder.named()` with the folder's path below it (its names between '/'); an owner that isn't
// this user or root is named (`owner`, `owner_name`). A folder more than `kDeepestJudgedFolder`
// folders below `folder` is refused as TooDeep: each level holds a descriptor while the folders
// below it are walked, so the walk goes no deeper, and a folder nobody judged may be anyone's to
// change. A folder that can't be opened or listed (one this user may not read) is passed over;
// when no folder is refused, the first of those is the answer, Unusable with the system's error.
// The places of `passed_over` (below `folder`, names between '/') are neither judged nor entered:
// the launcher's own folder of what it set aside, which the game never reads.
[[nodiscard]] std::expected<void, FolderRefusal> check_every_folder_not_shared(
    const HeldFolder& folder, std::span<const std::string> passed_over = {});

// Told by the system of each change to the entries of the folders it watches since the walk that
// stamped them (Linux: inotify): a file's own owner, mode and access list change no time of the
// folder that holds it. Made by the first walk that keeps stamps, and kept with them.
class FolderWatch;

// What a walk of the game's folders keeps of the folders it found as they should be, with every
// entry in them judged, so that the next walk of the same held folder looks at each of them once and
// lists again only those changed since: nothing is added to a folder, renamed or removed in it
// without its times changing, its own owner, mode and access list change its change time, and the
// watch tells of every change to an entry's own facts (a file opened to others, given away by root).
// A folder the watch doesn't cover isn't kept, nor one holding a file with another name elsewhere
// (whose mode changes through that name unseen here), nor one some of whose entries the walk passed over
// (another look judges them, `GameWalk::judged_elsewhere`): a later walk judges them itself. Where the
// watch lost count (too many changes at once), no stamp holds. Empty: every folder is listed.
struct FolderStamps {
  struct Stamp {
    std::string place;  // below the held folder, names between '/'; empty: the folder itself
    std::uint64_t inode = 0;
    std::int64_t changed_ns = 0;          // the inode's change time (access and owner changes too)
    std::int64_t modified_ns = 0;         // the listing's last change
    std::vector<std::string> subfolders;  // as listed then, in byte order
  };
  std::uint64_t device = 0;  // the held folder's, which the stamps are of
  std::uint64_t inode = 0;
  std::vector<Stamp> folders;
  // Shared by copies of the stamps: what one walk has been told of, the others aren't told again.
  std::shared_ptr<FolderWatch> watch;
  [[nodiscard]] bool empty() const { return folders.empty(); }
};

// What `check_game_folders` is asked to walk.
struct GameWalk {
  // Places (below the held folder, names between '/') neither judged nor entered: the launcher's
  // own folder of what it set aside, which the game never reads.
  std::span<const std::string> passed_over;
  // Files judged by another look already (a run's own look at every listed file), which a folder
  // listed for the first time doesn't look at again; a folder listed again because it changed looks
  // at every entry. Called from the walk's threads side by side.
  std::function<bool(std::string_view place)> judged_elsewhere;
  // In: what an earlier walk of the same held folder kept (empty: none); out: what this walk keeps,
  // empty when it refused.
  FolderStamps* stamps = nullptr;
};

// The first entry of the game that others can change, or that can't be vouched for: every folder as
// `check_every_folder_not_shared` judges it, and in each folder it lists every other entry: one of
// another user's (root aside) is OwnedByOther, a link (anyone's) is Link, a file of this user's that
// others may write in (its mode, or its access list after the mask) is WritableByOther, each with
// its `entry` kind. An access list is read only where the mode's group bits (the list's mask, when
// there is one) allow a write. Of what the walk refuses, the answer is the first in the walk's
// order, a folder's entries (by name) before the folders it holds.
[[nodiscard]] std::expected<void, FolderRefusal> check_game_folders(const HeldFolder& folder, const GameWalk& walk);

// How many folders deep below the held folder `check_every_folder_not_shared` judges folders.
inline constexpr std::size_t kDeepestJudgedFolder = 128;

// Creates `folder` and the missing folders above it, each with exactly the access asked for,
// whatever the umask, and without the default access list it would inherit, so that no folder the
// launcher makes (nor what is made in it later) is open to anyone it didn't mean. Folders that
// exist are left as they are; links on the way are followed.
[[nodiscard]] std::expected<void, std::error_code> make_folders(const std::filesystem::path& folder,
                                                                FolderAccess access);

// How `give_access` left an entry.
enum class AccessSet {
  AlreadySo,  // it had that access
  Changed,    // it has it now
  // The drive keeps modes of its own (exFAT, FAT): it refused the change (EPERM) or took it and
  // kept nothing. As the drive shows the entry, only its owner (this user or root) may change
  // it, so it serves as it stands, with the mode the mount gives it.
  KeptByDrive,
};

// Gives the open file or folder `fd` (a descriptor of any kind, O_PATH included) exactly the
// permission bits `mode`. Where the drive keeps modes of its own and, as it shows the entry,
// another user of this computer may change it, the error is `drive_leaves_open_error()`. A change
// refused because the entry is another user's is that error's own (EPERM).
[[nodiscard]] std::expected<AccessSet, std::error_code> give_access(int fd, unsigned mode);

// The error of `give_access` for an entry that the drive leaves open to other users.
[[nodiscard]] std::error_code drive_leaves_open_error();

// Changes the permission bits of what `fd` refers to: the system's own call, which `give_access`
// makes unless a test has put a drive's rules in its place.
using ChangeMode = std::function<std::error_code(int fd, unsigned mode)>;
[[nodiscard]] std::error_code change_mode(int fd, unsigned mode);

// For the life of the object every mode change of `give_access` goes through `change`: how tests
// make the platform's calls fail as the exFAT and FAT drivers fail. Make it before any thread
// that changes modes starts, and let it go after they have ended.
class ScopedModeChange {
 public:
  explicit ScopedModeChange(ChangeMode change);
  ~ScopedModeChange();
  ScopedModeChange(const ScopedModeChange&) = delete;
  ScopedModeChange& operator=(const ScopedModeChange&) = delete;

 private:
  ChangeMode change_;
  const ChangeMode* previous_;
};

// Gives the folder at `relative` below `folder` (plain names between '/') the access `mode` when
// others may write in it (its mode or its access list, judged as `check_folder_not_shared` judges
// it: a group of this user's own doesn't count), as `give_access` does, and removes its default
// access list when that would let others write in what is made in it later (Changed). The names are walked
// as `walk_without_links` walks them, a held folder's path from the held folder itself: a link
// anywhere on the way (the last name's included), nothing there and anything but a folder are
// AlreadySo, as is a folder nobody else may write in. A folder of another user's is OwnedByOther
// whatever its mode (its owner may change what it holds), as is root's when others may write in
// it: the player can't close it. The other failures are Unusable, with
// `drive_leaves_open_error()` for a drive that leaves it open.
[[nodiscard]] std::expected<AccessSet, FolderRefusal> close_folder_to_others(const std::filesystem::path& folder,
                                                                             std::string_view relative, unsigned mode);

// Gives `folder` itself the access `mode` when it is this user's and others may change what it
// holds (as `check_folder_not_shared` judges it), as `give_access` does, and removes its default
// access list when that lets others write in what is made in it later (Changed); the folders on
// the way are judged as `check_folder_not_shared` judges them and never changed. A folder that
// doesn't exist, or that nobody else may write in, is AlreadySo. A folder that stays open is the
// refusal `check_folder_not_shared` would give (root's: WritableByOther); a failed change is
// Unusable.
[[nodiscard]] std::expected<AccessSet, FolderRefusal> close_own_folder_to_others(const std::filesystem::path& folder,
                                                                                 unsigned mode);

// Moves the entry `name` of the folder at `from` (plain names between '/' below the held `folder`;
// empty: the held folder itself) into the folder at `into` below it, as `new_name`: in one step,
// and only when nothing stands at the new name (std::errc::file_exists), so nothing is replaced.
// The entry goes as it is: a link as the link, a folder with everything it holds, untouched. Both
// folders are reached as `walk_without_links` walks, no link followed (a link on the way:
// std::errc::too_many_symbolic_link_levels); the missing folders of `into` are made owner-only
// (0700), without the default access list they would inherit, and an existing one must be this
// user's (std::errc::operation_not_permitted). The system's refusals stand, among them an entry on
// another drive than `into` (std::errc::cross_device_link), and a folder that this user may not
// write in, which can't change the folder it lies in (std::errc::permission_denied). Where the
// drive takes no flags for a rename (the FUSE exFAT driver), the new name is looked at first, in the
// folder this user alone may add names to.
[[nodiscard]] std::error_code move_entry_beneath(const HeldFolder& folder, std::string_view from, std::string_view name,
                                                 std::string_view into, std::string_view new_name);

// Whether this user may add to, rename in and delete from the folder at `relative` below `folder`
// (plain names between '/', walked as `walk_without_links` walks them, a held folder's path from
// the held folder itself): what moving that folder into another folder takes besides write access
// to both folders that hold it. False when it can't be reached without a link, or isn't a folder.
[[nodiscard]] bool may_write_in_folder_beneath(const std::filesystem::path& folder, std::string_view relative);

// A file opened for appending, created when missing with owner-only access (0600); a link at
// its place is refused (std::errc::too_many_symbolic_link_levels), never followed. Other
// processes of this user may read, write, rename and delete it meanwhile. The handle is not
// inherited by child processes.
class AppendFile {
 public:
  AppendFile() = default;

  [[nodiscard]] static std::expected<AppendFile, std::error_code> open(const std::filesystem::path& path);

  [[nodiscard]] bool is_open() const { return fd_.valid(); }
  // The file's present size.
  [[nodiscard]] std::expected<std::uint64_t, std::error_code> size() const;
  // Appends all of `bytes`; a failure may leave part of them written.
  [[nodiscard]] std::expected<void, std::error_code> append(std::string_view bytes);
  void close() { fd_.reset(); }

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  UniqueFd fd_;
};

}  // namespace vantor::platform
