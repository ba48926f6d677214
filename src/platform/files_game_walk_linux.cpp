// The walk of every folder below a held folder, and with it of every entry of the game: each folder
// reached name by name from the one holding it, never through a link, judged, listed, and its
// entries judged, on several threads side by side, with the answer one thread walking the folders
// in byte order would give.

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/last_error.h"

namespace vantor::platform {

// One inotify instance, watching the folders a walk stamped, each by its place below the held folder.
class FolderWatch {
 public:
  // None where the system gives no instance (too many open): no folder is stamped then.
  static std::shared_ptr<FolderWatch> make() {
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.valid()) return nullptr;
    return std::shared_ptr<FolderWatch>(new FolderWatch(std::move(fd)));
  }

  // Watches the folder open at `fd`, at `place`, before the walk judges what it holds: false where it
  // can't (the system's count of watches reached), and the folder isn't stamped.
  bool add(int fd, const std::string& place) {
    // The descriptor's own name in /proc leads to the very folder opened, wherever it is now.
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    const int watched = ::inotify_add_watch(fd_.get(), opened.c_str(), kChanges);
    if (watched < 0) return false;
    const std::lock_guard lock(mutex_);
    places_[watched] = place;
    return true;
  }

  // The places of the folders changed since the last call, or none where the watch can't tell (its
  // queue overflowed, or couldn't be read): then every folder counts as changed.
  std::optional<std::unordered_set<std::string>> changed() {
    std::unordered_set<std::string> places;
    alignas(inotify_event) char buffer[16384];
    const std::lock_guard lock(mutex_);
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return places;
      if (n <= 0) return std::nullopt;
      for (ssize_t at = 0; at < n;) {
        inotify_event event{};
        std::memcpy(&event, buffer + at, sizeof event);
        at += static_cast<ssize_t>(sizeof event + event.len);
        if ((event.mask & IN_Q_OVERFLOW) != 0) return std::nullopt;
        const auto place = places_.find(event.wd);
        if (place == places_.end()) continue;
        places.insert(place->second);
        // Gone (the folder removed, or its drive out): it is watched again when next entered.
        if ((event.mask & IN_IGNORED) != 0) places_.erase(place);
      }
    }
  }

 private:
  // What is added to, renamed in or removed from a folder, and every change to the facts of an entry
  // of it (owner, mode, access list, links) or of the folder itself; not what is written in a file.
  static constexpr std::uint32_t kChanges =
      IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

  explicit FolderWatch(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
  std::mutex mutex_;                             // guards `places_`, and the reading
  std::unordered_map<int, std::string> places_;  // by watch
};

namespace files_internal {
namespace {

// A folder is stamped only once it last changed this long before the walk looked at it: a change
// made within the same tick of the file system's clock as the walk's own look (ext4 keeps a tick
// of a few milliseconds, FAT's two seconds) would leave the times the walk saw.
constexpr std::int64_t kSettledNs = 2'000'000'000;
// Threads that walk side by side. A look at an entry is one system call, which a drive through FUSE
// answers with a round trip to the program behind it: there, looks at many entries at once take a
// fraction of the time of one after another. They spend their time waiting, not computing.
constexpr std::size_t kWalkThreads = 8;
// The entries of one folder judged by one piece of work: a folder that holds more (a mod's folder of
// a hundred thousand files) is judged in pieces side by side.
constexpr std::size_t kEntriesPerPiece = 1024;
constexpr std::size_t kListingBytes = 65536;

std::int64_t walk_nanoseconds(const struct timespec& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t walk_now_ns() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return walk_nanoseconds(ts);
}

// Whether `st` is the folder `stamp` was taken of, unchanged: its number, and both its times, the
// change time for its owner, mode and access list, the modification time for its names.
bool same_stamp(const FolderStamps::Stamp& stamp, const struct stat& st) {
  return S_ISDIR(st.st_mode) && stamp.inode == st.st_ino && stamp.changed_ns == walk_nanoseconds(st.st_ctim) &&
         stamp.modified_ns == walk_nanoseconds(st.st_mtim);
}

// The byte of a folder's path in the walk's order: '/' before every other byte, so that the paths
// compare name by name ("a/b" before "a-c", as the folder "a" comes before "a-c").
unsigned order_byte(char c) {
  return c == '/' ? 0U : static_cast<unsigned char>(c) + 1U;
}

// Where something lies in the walk's order: a folder (its path below the held folder), its entries
// after it by name, and then the folders it holds. Of everything refused, the first in this order is
// the answer.
struct WalkPlace {
  std::string folder;
  std::string entry;  // empty: the folder itself
};

bool comes_before(const WalkPlace& a, const WalkPlace& b) {
  const std::size_t common = std::min(a.folder.size(), b.folder.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned x = order_byte(a.folder[i]);
    const unsigned y = order_byte(b.folder[i]);
    if (x != y) return x < y;
  }
  // A folder, and its entries, before every folder whose path it begins.
  if (a.folder.size() != b.folder.size()) return a.folder.size() < b.folder.size();
  return a.entry < b.entry;
}

// One piece of the walk: a folder to visit (its name in the folder that holds it), or a piece of a
// listed folder's entries to judge.
struct WalkWork {
  std::shared_ptr<const UniqueFd> folder;  // the folder that holds the folder to visit, or the entries
  std::string name;                        // the folder to visit; empty for entries
  std::string relative;                    // the folder's path below the held folder
  std::size_t depth = 0;                   // its level below the held folder
  std::vector<std::string> entries;        // the entries to judge
};

// A walk of every folder below a held folder, `threads` at a time: each folder judged before
// anything below it; with `entries`, every other entry of each folder listed too (before its
// subfolders in the walk's order). Whatever the threads, the answer is the first refusal in the
// walk's order (`comes_before`), else the first folder that couldn't be looked at.
class ParallelFolderWalk {
 public:
  ParallelFolderWalk(const HeldFolder& folder, const GameWalk& walk, bool entries)
      : named_(folder.named()), walk_(walk), entries_(entries) {}

  std::expected<void, FolderRefusal> walk(int held) {
    FolderStamps earlier;
    if (walk_.stamps != nullptr) {
      earlier = std::move(*walk_.stamps);
      *walk_.stamps = FolderStamps{};
    }
    auto walked = walk_from(held, earlier);
    if (walk_.stamps != nullptr && walked) {
      // A file with another name elsewhere changes its mode through that name without a word to
      // the watch of its folder here: such a folder is listed at every walk.
      std::erase_if(stamps_.folders,
                    [this](const FolderStamps::Stamp& stamp) { return linked_.contains(stamp.place); });
      *walk_.stamps = std::move(stamps_);
    }
    return walked;
  }

 private:
  // What one thread keeps for the walk: its judge of access lists and its listing buffer.
  struct Walker {
    AccessJudge judge;
    std::vector<char> listing = std::vector<char>(kListingBytes);
    std::optional<std::pair<dev_t, bool>> counting_device;  // the last device asked about
    std::string place;  // an entry's place below the held folder, made for `judged_elsewhere`
  };

  std::expected<void, FolderRefusal> walk_from(int held, const FolderStamps& earlier) {
    auto top = std::make_shared<UniqueFd>(::openat(held, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top->valid()) return std::unexpected(unusable(named_, last_error()));
    struct stat top_st {};
    if (::fstat(top->get(), &top_st) != 0) return std::unexpected(unusable(named_, last_error()));
    if (walk_.stamps != nullptr) {
      stamps_.device = top_st.st_dev;
      stamps_.inode = top_st.st_ino;
      now_ns_ = walk_now_ns();
      // Another folder's stamps (or none) leave every folder to be listed, and so does a watch that
      // lost count; a folder the watch saw change since is listed again.
      if (earlier.device == top_st.st_dev && earlier.inode == top_st.st_ino && earlier.watch) {
        watch_ = earlier.watch;
        if (const auto changed = watch_->changed()) {
          stamped_.reserve(earlier.folders.size());
          // A changed folder's stamp is void, but it was listed before: every entry is judged.
          for (const FolderStamps::Stamp& stamp : earlier.folders) {
            stamped_.emplace(stamp.place, changed->contains(stamp.place) ? nullptr : &stamp);
          }
        }
      }
      if (!watch_) watch_ = FolderWatch::make();
      stamps_.watch = watch_;
    }
    // The held folder itself, on this thread, and what it holds: on as many threads as there is
    // work for once a folder is to be listed (`add_work`).
    Walker first;
    {
      const std::lock_guard lock(mutex_);
      work_.push_back(WalkWork{.folder = std::move(top), .name = "."});
    }
    work_on(first);
    // None is left, and none under way: the helpers have ended too.
    helpers_.clear();
    if (failure_) std::rethrow_exception(failure_);
    if (refused_) return std::unexpected(std::move(refused_->second));
    if (unusable_) return std::unexpected(std::move(unusable_->second));
    return {};
  }

  void work_on() {
    Walker walker;
    work_on(walker);
  }

  // Takes work until none is left and none is under way (which could add more).
  void work_on(Walker& walker) {
    for (;;) {
      WalkWork work;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !work_.empty() || busy_ == 0; });
        if (work_.empty()) return;
        work = std::move(work_.back());
        work_.pop_back();
        ++busy_;
      }
      try {
        do_work(walker, work);
      } catch (...) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        work_.clear();
      }
      const std::lock_guard lock(mutex_);
      if (--busy_ == 0 && work_.empty()) changed_.notify_all();
    }
  }

  // Adds work for any thread: a folder to list, or entries to judge. The other threads start with the
  // first of it: a walk that finds every folder as the earlier walk stamped it (PLAY's, once a start
  // has judged every folder) makes two looks at each and lists none, faster on one thread than the
  // others would take to start.
  void add_work(WalkWork work) {
    {
      const std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
      if (helpers_.empty()) {
        for (std::size_t i = 1; i < kWalkThreads; ++i) {
          try {
            helpers_.emplace_back([this] { work_on(); });
          } catch (const std::system_error&) {
            break;  // fewer threads walk: the same answer, later
          }
        }
      }
    }
    changed_.notify_one();
  }

  // Whether something refused already comes before `place` in the walk's order: then nothing at
  // `place`, nor below it, can be the answer.
  bool answered_before(const WalkPlace& place) {
    const std::lock_guard lock(mutex_);
    return refused_ && comes_before(refused_->first, place);
  }

  void refuse(WalkPlace place, FolderRefusal refusal) {
    const std::lock_guard lock(mutex_);
    if (!refused_ || comes_before(place, refused_->first)) refused_.emplace(std::move(place), std::move(refusal));
  }

  void note_unusable(WalkPlace place, const std::string& relative, std::error_code error) {
    const std::lock_guard lock(mutex_);
    if (!unusable_ || comes_before(place, unusable_->first)) {
      unusable_.emplace(std::move(place), unusable(shown(relative), error));
    }
  }

  [[nodiscard]] std::filesystem::path shown(std::string_view relative) const {
    return relative.empty() ? named_ : named_ / relative;
  }

  void do_work(Walker& walker, const WalkWork& work) {
    if (work.name.empty()) {
      judge_entries(walker, *work.folder, work.relative, work.entries);
      return;
    }
    if (work.name == ".") {
      visit(walker, work.folder->get(), work.name, std::string(), 0, std::string());
      return;
    }
    visit_folder(walker, work.folder, work.name, child_of(work.relative, work.name), work.depth, work.relative);
  }

  static std::string child_of(const std::string& relative, const std::string& name) {
    return relative.empty() ? name : relative + "/" + name;
  }

  // The folder `name` of `parent` (at `parent_relative`), at `relative` and `depth`, unless the walk
  // passes it over or has its answer before it.
  void visit_folder(Walker& walker, const std::shared_ptr<const UniqueFd>& parent, const std::string& name,
                    const std::string& relative, std::size_t depth, const std::string& parent_relative) {
    if (std::ranges::find(walk_.passed_over, relative) != walk_.passed_over.end()) return;
    if (answered_before(WalkPlace{.folder = relative})) return;
    // Each level below held a descriptor in the walk this one answers as; it went no deeper.
    if (depth > kDeepestJudgedFolder) {
      refuse(WalkPlace{.folder = relative},
             FolderRefusal{.reason = FolderRefusal::Reason::TooDeep, .folder = shown(relative)});
      return;
    }
    visit(walker, parent->get(), name, relative, depth, parent_relative);
  }

  // Opens the folder `name` of `parent` (at `relative`), never through a link, judges it and lists
  // it; a folder unchanged since the earlier walk stamped it is only held, for the walk to go on
  // below it.
  void visit(Walker& walker, int parent, const std::string& name, const std::string& relative, std::size_t depth,
             const std::string& parent_relative) {
    if (const auto stamp = stamped_.find(relative); stamp != stamped_.end() && stamp->second != nullptr) {
      struct stat st {};
      if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same_stamp(*stamp->second, st)) {
        pass_stamped(walker, parent, name, relative, depth, *stamp->second);
        return;
      }
    }
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid()) {
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0) {
        note_unusable(WalkPlace{.folder = relative}, relative, last_error());
        return;
      }
      enter(walker, std::move(fd), st, relative, depth);
      return;
    }
    // A link (or something else) put at the name since the listing isn't followed, nor is a
    // folder gone since looked for: a walk of every entry judges what it finds there.
    if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) {
      if (!entries_ || errno == ENOENT) return;
      judge_entry(walker, parent, parent_relative, name);
      return;
    }
    const std::error_code error = last_error();
    // A folder this user may not read is still judged by what can be seen of it.
    auto opened = open_name(parent, name.c_str());
    if (opened && S_ISDIR(opened->st.st_mode)) {
      if (auto refused =
              judge_folder(walker.judge, opened->st, opened->fd.get(), shown(relative), FolderPlace::Itself)) {
        refuse(WalkPlace{.folder = relative}, std::move(*refused));
        return;
      }
    }
    if (opened && !S_ISDIR(opened->st.st_mode)) return;
    note_unusable(WalkPlace{.folder = relative}, relative, error);
  }

  // A folder found as an earlier walk stamped it: nothing in it was added, renamed or removed, its
  // own owner and access are as judged then, and its watch told of no change to any entry it held.
  // Its subfolders are gone into as listed then.
  void pass_stamped(Walker& walker, int parent, const std::string& name, const std::string& relative, std::size_t depth,
                    const FolderStamps::Stamp& stamp) {
    if (stamp.subfolders.empty()) {
      keep_stamp(stamp);
      return;
    }
    UniqueFd fd(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !same_stamp(stamp, st)) {
      // Changed between the two looks: judged afresh.
      fd = UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
          note_unusable(WalkPlace{.folder = relative}, relative, last_error());
        }
        return;
      }
      enter(walker, std::move(fd), st, relative, depth);
      return;
    }
    keep_stamp(stamp);
    go_below(walker, std::make_shared<const UniqueFd>(std::move(fd)), relative, depth, stamp.subfolders);
  }

  void keep_stamp(FolderStamps::Stamp stamp) {
    const std::lock_guard lock(mutex_);
    stamps_.folders.push_back(std::move(stamp));
  }

  // The folders `names` of the folder `fd` (at `relative`), each to be visited: one the earlier walk
  // stamped here, which likely is only passed; any other by whichever thread takes it.
  void go_below(Walker& walker, const std::shared_ptr<const UniqueFd>& fd, const std::string& relative,
                std::size_t depth, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      std::string child = child_of(relative, name);
      if (const auto stamp = stamped_.find(child); stamp != stamped_.end() && stamp->second != nullptr) {
        visit_folder(walker, fd, name, child, depth + 1, relative);
      } else {
        add_work(WalkWork{.folder = fd, .name = name, .relative = relative, .depth = depth + 1});
      }
    }
  }

  // Judges the folder `fd` (facts `st`) and, when it passes, lists it for the walk to go on below it.
  void enter(Walker& walker, UniqueFd fd, const struct stat& st, const std::string& relative, std::size_t depth) {
    if (auto refused = judge_folder(walker.judge, st, fd.get(), shown(relative), FolderPlace::Itself)) {
      refuse(WalkPlace{.folder = relative}, std::move(*refused));
      return;
    }
    // Most of a game's folders hold files alone, and reading their names is most of a walk that
    // judges folders alone; a walk of every entry reads them all.
    if (!entries_ && st.st_nlink == 2 && counts_subfolders(walker, st.st_dev, fd.get())) return;
    // Watched before its entries are listed and judged, so that whatever changes in it after that
    // look is told to the next walk; a folder that can't be watched isn't stamped.
    const bool to_stamp = settled(st) && watch_ && watch_->add(fd.get(), relative);
    // Entries named by another look are passed over only in a folder listed for the first time.
    const bool first_listing = !stamped_.contains(relative);
    std::vector<std::string> folders;
    std::vector<std::string> entries;
    bool passed_over_any = false;
    if (const std::error_code error =
            list(walker, fd.get(), relative, first_listing, folders, entries, passed_over_any)) {
      note_unusable(WalkPlace{.folder = relative}, relative, error);
      return;
    }
    std::ranges::sort(folders);
    // Only a folder whose every entry this walk judged vouches for them at a later walk.
    if (to_stamp && !passed_over_any) stamp(st, relative, folders);
    auto held = std::make_shared<const UniqueFd>(std::move(fd));
    // A long listing is judged in pieces side by side; the first piece here.
    for (std::size_t start = kEntriesPerPiece; start < entries.size(); start += kEntriesPerPiece) {
      const auto from = entries.begin() + static_cast<std::ptrdiff_t>(start);
      const auto to = entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), start + kEntriesPerPiece));
      add_work(WalkWork{.folder = held, .relative = relative, .entries = std::vector<std::string>(from, to)});
    }
    entries.resize(std::min(entries.size(), kEntriesPerPiece));
    go_below(walker, held, relative, depth, folders);
    judge_entries(walker, *held, relative, entries);
  }

  // Whether the folder (facts `st`) last changed long enough before this walk to be stamped.
  [[nodiscard]] bool settled(const struct stat& st) const {
    return walk_.stamps != nullptr &&
           now_ns_ - std::max(walk_nanoseconds(st.st_ctim), walk_nanoseconds(st.st_mtim)) >= kSettledNs;
  }

  // Keeps the stamp of the folder at `relative`, judged, listed and watched.
  void stamp(const struct stat& st, const std::string& relative, const std::vector<std::string>& subfolders) {
    keep_stamp(FolderStamps::Stamp{.place = relative,
                                   .inode = st.st_ino,
                                   .changed_ns = walk_nanoseconds(st.st_ctim),
                                   .modified_ns = walk_nanoseconds(st.st_mtim),
                                   .subfolders = subfolders});
  }

  // Whether the file system of the folder `fd` (on `device`) counts a folder's subfolders in its
  // link count (2 + subfolders), so that a count of 2 proves there are none. Only those known to
  // keep it are trusted: others give every folder 1, or a count of their own.
  static bool counts_subfolders(Walker& walker, dev_t device, int fd) {
    if (walker.counting_device && walker.counting_device->first == device) return walker.counting_device->second;
    struct statfs fs {};
    bool counts = false;
    if (::fstatfs(fd, &fs) == 0) {
      counts = fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC;
    }
    walker.counting_device = {device, counts};
    return counts;
  }

  void judge_entries(Walker& walker, const UniqueFd& folder, const std::string& relative,
                     const std::vector<std::string>& names) {
    if (names.empty() || answered_before(WalkPlace{.folder = relative})) return;
    for (const std::string& name : names) judge_entry(walker, folder.get(), relative, name);
  }

  // Why the entry `name` of the folder `fd` (at `relative`), which is no folder, can't be vouched
  // for: another user's, a link, or a file others may write in. Looked at without following it.
  void judge_entry(Walker& walker, int fd, const std::string& relative, const std::string& name) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) note_unusable(WalkPlace{.folder = relative, .entry = name}, relative, last_error());
      return;
    }
    const FolderRefusal::Entry entry = S_ISLNK(st.st_mode)   ? FolderRefusal::Entry::Link
                                       : S_ISDIR(st.st_mode) ? FolderRefusal::Entry::Folder
                                                             : FolderRefusal::Entry::File;
    std::optional<FolderRefusal> refused;
    if (walk_.stamps != nullptr && !S_ISDIR(st.st_mode) && st.st_nlink > 1) {
      const std::lock_guard lock(mutex_);
      linked_.insert(relative);
    }
    if (!trusted_account(st.st_uid)) {
      refused = refusal_of(FolderRefusal::Reason::OwnedByOther, {}, st);
    } else if (entry == FolderRefusal::Entry::Link) {
      refused = refusal_of(FolderRefusal::Reason::Link, {}, st);
    } else if (entry == FolderRefusal::Entry::File && walker.judge.entry_open_to_others(st, fd, name.c_str())) {
      refused = refusal_of(FolderRefusal::Reason::WritableByOther, {}, st);
    }
    if (!refused) return;
    refused->folder = relative.empty() ? named_ / name : named_ / relative / name;
    refused->entry = entry;
    refuse(WalkPlace{.folder = relative, .entry = name}, std::move(*refused));
  }

  // Reads the names of the folder `fd` (at `relative`): its subfolders into `folders`, their types as
  // the listing gives them (a stat only where the file system leaves a type unknown; links are no
  // folders here), and, with `entries_`, every other entry into `entries`, except those
  // `judged_elsewhere` names in a first listing (`passed_over_any` says whether it named any).
  std::error_code list(Walker& walker, int fd, const std::string& relative, bool first_listing,
                       std::vector<std::string>& folders, std::vector<std::string>& entries, bool& passed_over_any) {
    for (;;) {
      const ssize_t n = ::getdents64(fd, walker.listing.data(), walker.listing.size());
      if (n < 0) return last_error();
      if (n == 0) return {};
      for (ssize_t at = 0; at < n;) {
        dirent64 entry{};
        // The record's fixed part, then its name in place: records are packed, not aligned.
        std::memcpy(&entry, walker.listing.data() + at, offsetof(dirent64, d_name));
        const char* name = walker.listing.data() + at + offsetof(dirent64, d_name);
        at += entry.d_reclen;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool folder = entry.d_type == DT_DIR;
        if (entry.d_type == DT_UNKNOWN) {
          struct stat st {};
          folder = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder) {
          folders.emplace_back(name);
          continue;
        }
        if (!entries_) continue;
        if (first_listing && entry.d_type != DT_LNK && walk_.judged_elsewhere) {
          walker.place.assign(relative);
          if (!walker.place.empty()) walker.place += '/';
          walker.place += name;
          if (walk_.judged_elsewhere(walker.place)) {
            passed_over_any = true;
            continue;
          }
        }
        entries.emplace_back(name);
      }
    }
  }

  std::filesystem::path named_;
  const GameWalk& walk_;
  bool entries_ = false;
  std::int64_t now_ns_ = 0;
  // The earlier walk's stamps by place (they stay in `walk`'s copy of them), none for a folder the
  // watch saw change since; read only while the threads walk.
  std::unordered_map<std::string_view, const FolderStamps::Stamp*> stamped_;
  std::shared_ptr<FolderWatch> watch_;  // of the stamps, earlier and kept

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::vector<WalkWork> work_;  // taken from the back: each thread goes deep first, few folders held
  std::size_t busy_ = 0;        // work taken and not done, which may add more
  std::optional<std::pair<WalkPlace, FolderRefusal>> refused_;
  std::optional<std::pair<WalkPlace, FolderRefusal>> unusable_;
  std::exception_ptr failure_;
  FolderStamps stamps_;
  std::unordered_set<std::string> linked_;  // folders holding a file with more than one name
  std::vector<std::jthread> helpers_;       // started once, by the first work that isn't light
};

std::expected<void, FolderRefusal> check_every_folder(const HeldFolder& folder, const GameWalk& walk, bool entries) {
  if (!folder.is_open()) {
    if (walk.stamps != nullptr) *walk.stamps = FolderStamps{};
    return std::unexpected(unusable(folder.named(), std::make_error_code(std::errc::bad_file_descriptor)));
  }
  return ParallelFolderWalk(folder, walk, entries).walk(folder.native_handle());
}

}  // namespace
}  // namespace files_internal

std::expected<void, FolderRefusal> check_every_folder_not_shared(const HeldFolder& folder,
                                                                 std::span<const std::string> passed_over) {
  return files_internal::check_every_folder(folder, GameWalk{.passed_over = passed_over}, false);
}

std::expected<void, FolderRefusal> check_game_folders(const HeldFolder& folder, const GameWalk& walk) {
  return files_internal::check_every_folder(folder, walk, true);
}

}  // namespace vantor::platform
