/*
 * Two in-process SecretStore implementations: a map-backed store whose every operation locks one
 * mutex, and a store that fails every call with one fixed reason. Neither keeps the label passed
 * to write. The factories hand them out as shared pointers to the interface.
 */
#include "platform/secret_store.h"

#include <map>
#include <mutex>
#include <utility>

namespace vantor::platform {
namespace {

class MemoryStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                              std::string_view user) override {
    std::lock_guard lock(mutex_);
    // Items are keyed by the (service, user) pair; the views are copied to strings to build the
    // key.
    auto it = items_.find({std::string(service), std::string(user)});
    // A missing item is a success with an empty optional, not an error.
    if (it == items_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  std::expected<void, std::string> write(std::string_view service, std::string_view user, std::string_view,
                                         std::string_view secret) override {
    std::lock_guard lock(mutex_);
    // operator[] creates or replaces, so writing the same service and user twice keeps only the
    // last secret; the label is dropped.
    items_[{std::string(service), std::string(user)}] = std::string(secret);
    return {};
  }
  std::expected<bool, std::string> remove(std::string_view service, std::string_view user) override {
    std::lock_guard lock(mutex_);
    // erase on a map returns 0 or 1, so true means an item existed and is now gone.
    return items_.erase({std::string(service), std::string(user)}) > 0;
  }
  std::expected<std::vector<std::string>, std::string> users(std::string_view service) override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // Every item is scanned; because the map is ordered by (service, user), the names come out
    // sorted, though callers are promised no order.
    for (const auto& [key, value] : items_) {
      if (key.first == service) out.push_back(key.second);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;  // guarded by mutex_
};

class RefusingStore final : public SecretStore {
 public:
  explicit RefusingStore(std::string reason) : reason_(std::move(reason)) {}
  // Each call, reads and listings included, fails with the same reason text given at construction.
  std::expected<std::optional<std::string>, std::string> read(std::string_view, std::string_view) override {
    return std::unexpected(reason_);
  }
  std::expected<void, std::string> write(std::string_view, std::string_view, std::string_view,
                                         std::string_view) override {
    return std::unexpected(reason_);
  }
  std::expected<bool, std::string> remove(std::string_view, std::string_view) override {
    return std::unexpected(reason_);
  }
  std::expected<std::vector<std::string>, std::string> users(std::string_view) override {
    return std::unexpected(reason_);
  }

 private:
  const std::string reason_;
};

}  // namespace

std::shared_ptr<SecretStore> memory_secret_store() {
  return std::make_shared<MemoryStore>();
}

std::shared_ptr<SecretStore> refusing_secret_store(std::string reason) {
  return std::make_shared<RefusingStore>(std::move(reason));
}

}  // namespace vantor::platform
