#include "base/atomic_write.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/system.h"

namespace vantor {

namespace {

// One mutex per target path that is being written, so that two threads saving the same file
// never share "{name}.tmp{pid}". Entries live only while someone writes.
class TargetLocks {
 public:
  class Guard {
   public:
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

std::string target_key(const std::filesystem::path& target) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(target, ec);
  if (ec) absolute = target;
  return absolute.lexically_normal().string();
}

}  // namespace

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                           FileAccess access) {
  std::error_code ec;
  if (const auto parent = target.parent_path(); !parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(ec);
  }
  TargetLocks::Guard guard(target_locks(), target_key(target));

  auto temp = target;
  temp += ".tmp" + std::to_string(platform::current_process_id());
  // A leftover of an earlier process with this id goes (a link itself, never what it leads
  // to); the write then creates the file anew and refuses whatever appears there meanwhile.
  std::filesystem::remove(temp, ec);
  if (auto written = platform::write_whole_file_synced(temp, bytes, access); !written) {
    return std::unexpected(written.error());
  }
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::unexpected(ec);
  }
  return {};
}

}  // namespace vantor
