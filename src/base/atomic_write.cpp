/*
 * Replaces a file whole by writing a temporary file beside it and renaming that over the target.
 * An in-process lock per normalized target path serializes writers of the same file, since they
 * would share a temporary name built from the process id. When the target's name plus the suffix
 * is too long, the temporary gets a hashed short stem instead; the stem helpers let other code
 * recognize these names.
 */
#include "base/atomic_write.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/system.h"

namespace vantor {

namespace {

// One mutex per target path that is being written, so that two threads saving the same file
// never share "{name}.tmp{pid}". Entries live only while someone writes.
class TargetLocks {
 public:
  class Guard {
   public:
    // The slot is created and counted under the table's mutex, but its own mutex is locked after
    // that is released, so waiting on one path never blocks writers of others.
    Guard(TargetLocks& owner, std::string key) : owner_(owner), key_(std::move(key)) {
      std::mutex* m = nullptr;
      {
        std::lock_guard lock(owner_.mutex_);
        Slot& slot = owner_.slots_[key_];
        ++slot.users;
        m = &slot.mutex;
      }
      m->lock();
      held_ = m;
    }
    // Unlocks first, then drops the count; the count includes waiters, so a slot is erased only
    // when nobody holds or waits on it.
    ~Guard() {
      held_->unlock();
      std::lock_guard lock(owner_.mutex_);
      auto it = owner_.slots_.find(key_);
      if (--it->second.users == 0) owner_.slots_.erase(it);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    TargetLocks& owner_;
    std::string key_;
    std::mutex* held_ = nullptr;
  };

 private:
  struct Slot {
    std::mutex mutex;
    int users = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Slot> slots_;  // node-based: a slot's address is stable
};

TargetLocks& target_locks() {
  static TargetLocks locks;
  return locks;
}

// FNV-1a: stable across builds and processes, so any launcher recognises the short names of
// another one's writes.
std::uint64_t name_hash(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string short_temp_stem(std::string_view target_name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "~";
  const std::uint64_t h = name_hash(target_name);
  // Sixteen hex digits, most significant first, after "~".
  for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(h >> shift) & 0xf];
  return out;
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Absolute and normalized, so "a/../x" and "x" share a lock; if absolute fails, the path as given
// is used.
std::string target_key(const std::filesystem::path& target) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(target, ec);
  if (ec) absolute = target;
  return absolute.lexically_normal().string();
}

}  // namespace

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                           FileAccess access) {
  return write_file_atomically_in_pieces(
      target, [bytes](const platform::PieceWriter& write) { return write(bytes); }, access);
}

std::expected<void, std::error_code> write_file_atomically_in_pieces(const std::filesystem::path& target,
                                                                     const platform::WritePieces& pieces,
                                                                     FileAccess access) {
  std::error_code ec;
  if (const auto parent = target.parent_path(); !parent.empty()) {
    // The parent folder is made first, for the owner only.
    if (auto made = platform::make_folders(parent, platform::FolderAccess::OwnerOnly); !made) {
      return std::unexpected(made.error());
    }
  }
  // Held across the remove, the write and the rename.
  TargetLocks::Guard guard(target_locks(), target_key(target));

  const auto temp = atomic_write_temp_path(target, platform::current_process_id());
  // A leftover of an earlier process with this id goes (a link itself, never what it leads
  // to); the write then creates the file anew and refuses whatever appears there meanwhile.
  std::filesystem::remove(temp, ec);
  if (auto written = platform::write_file_synced_in_pieces(temp, pieces, access); !written) {
    return std::unexpected(written.error());
  }
  // rename replaces an existing target; on failure the temporary file is removed and the error
  // returned.
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::unexpected(ec);
  }
  return {};
}

std::filesystem::path atomic_write_temp_path(const std::filesystem::path& target, std::uint32_t pid) {
  const std::string suffix = ".tmp" + std::to_string(pid);
  const std::string name = target.filename().string();
  // "settings.json" with pid 1234 gives "settings.json.tmp1234"; a name too long for that gives
  // "~" plus sixteen hex digits plus ".tmp1234" in the same folder.
  if (name.size() + suffix.size() <= kMaxFileNameBytes) {
    auto temp = target;
    temp += suffix;
    return temp;
  }
  return target.parent_path() / (short_temp_stem(name) + suffix);
}

std::array<std::string, 2> atomic_write_temp_stems(std::string_view target_name) {
  return {std::string(target_name), short_temp_stem(target_name)};
}

std::optional<std::string_view> atomic_write_temp_stem(std::string_view name) {
  const auto tail = name.rfind(".tmp");
  // The last ".tmp" counts: "a.tmp12" gives "a", while ".tmp5" and "a.tmp" are not temporary
  // names.
  if (tail == std::string_view::npos || tail == 0 || !all_digits(name.substr(tail + 4))) return std::nullopt;
  return name.substr(0, tail);
}

bool atomic_write_temp_of(std::string_view name, std::uint32_t pid) {
  // "settings.json.tmp1234" matches pid 1234 but not 234's counterpart 1235.
  return atomic_write_temp_stem(name) && name.ends_with(".tmp" + std::to_string(pid));
}

}  // namespace vantor
