/*
 * Keeps secrets in a platform secret store under one service name per Keychain, and KeychainEntry
 * adds an optional owner-only fallback file for when the store refuses a write. Reads go to the
 * store first and to the file only when the store gives nothing; writes go to the store first and
 * delete the file once the store takes the value, and clearing removes both. Every value read or
 * stored is passed to register_secret before it is returned or written. The two factory functions
 * build the launcher's and the game's entries from the normalized API base.
 */
#include "core/launcher/keychain.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "base/atomic_write.h"
#include "base/log.h"
#include "base/utf8.h"
#include "core/service/api.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace vantor {
namespace {

// The user name of both the launcher's and the game's sign-in entries; set() compares against it
// to pick its warning and error texts.
constexpr std::string_view kRefreshTokenUser = "refresh-token";
// A token file is a few hundred bytes; anything far larger is not ours.
constexpr std::uint64_t kFallbackFileLimit = 64 * 1024;

// exchange(true) lets exactly one caller per process write the warning, even when several threads
// fail at once; detail::reset_keychain_warning clears it.
std::atomic<bool> g_no_keychain_warned = false;

std::optional<std::string> read_fallback_file(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path, kFallbackFileLimit);
  // A file whose bytes are not already valid UTF-8 changes under to_valid_utf8, so the comparison
  // fails and the file counts as none.
  if (!bytes || to_valid_utf8(*bytes) != *bytes) return std::nullopt;
  const std::string_view value = trim_unicode_space(*bytes);
  // A file of only white space counts as none, just as an empty store value does in Keychain::get.
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// Errors are ignored: most calls find no fallback file to delete.
void delete_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// The folder is made owner-only when we create it; the file itself always is.
std::expected<void, std::error_code> write_fallback_file(const std::filesystem::path& path, std::string_view value) {
  const std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent, and then no folder is made.
  if (!folder.empty()) {
    if (auto made = platform::make_folders(folder, platform::FolderAccess::OwnerOnly); !made) {
      return std::unexpected(made.error());
    }
  }
  return write_file_atomically(path, value, FileAccess::OwnerOnly);
}

}  // namespace

Keychain::Keychain(std::shared_ptr<platform::SecretStore> store, std::string service)
    : store_(std::move(store)), service_(std::move(service)) {}

KeychainEntry Keychain::entry(const KeychainEntry& existing, std::string user,
                              std::optional<std::filesystem::path> fallback) {
  // An entry derived from one without a fallback file never gets one, even when a path is passed.
  if (!existing.fallback_file()) fallback.reset();
  return KeychainEntry(existing.keychain(), std::move(user), std::move(fallback));
}

std::optional<std::string> Keychain::get(std::string_view user) const {
  auto value = store_->read(service_, user);
  // A failed read, a missing item and an empty value all give none.
  if (!value || !*value || (*value)->empty()) return std::nullopt;
  register_secret(**value);
  return std::move(*value);
}

void Keychain::remove(std::string_view user) const {
  if (auto removed = store_->remove(service_, user); !removed) {
    log_warn("a keychain entry couldn't be removed: " + removed.error());
  }
}

std::vector<std::string> Keychain::names_with_prefix(std::string_view prefix) const {
  auto users = store_->users(service_);
  if (!users) return {};
  std::vector<std::string> names;
  for (auto& user : *users) {
    if (user.starts_with(prefix)) names.push_back(std::move(user));
  }
  // Sorting first lets unique drop every duplicate, e.g. {"b","a","b"} becomes {"a","b"}.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

KeychainEntry::KeychainEntry()
    : keychain_(platform::memory_secret_store(), ""), user_(std::string(kRefreshTokenUser)) {}

KeychainEntry::KeychainEntry(Keychain keychain, std::string user, std::optional<std::filesystem::path> fallback)
    : keychain_(std::move(keychain)), user_(std::move(user)), fallback_(std::move(fallback)) {}

std::optional<std::string> KeychainEntry::get() const {
  if (auto value = keychain_.get(user_)) return value;
  if (!fallback_) return std::nullopt;
  auto value = read_fallback_file(*fallback_);
  if (value) register_secret(*value);
  return value;
}

void KeychainEntry::set(const std::optional<std::string>& value) const {
  const auto& store = keychain_.store();
  // Unlike Keychain::remove, a failure here is not logged.
  if (!value) {
    (void)store->remove(keychain_.service(), user_);
    if (fallback_) delete_quietly(*fallback_);
    return;
  }
  register_secret(*value);
  auto written = store->write(keychain_.service(), user_, target_name(), *value);
  if (written) {
    // The store now holds the value, so the older copy in the file is removed and no longer
    // shadows anything.
    if (fallback_) delete_quietly(*fallback_);
    return;
  }
  // Without a fallback file, as for the game's entry, the value is lost and only a warning
  // remains.
  if (!fallback_) {
    log_warn("the game's sign-in couldn't be put in the keychain (" + written.error() +
             "); the game will ask to sign in");
    return;
  }
  // Only the launcher's own sign-in writes this once-per-process warning; trusted-device entries
  // go straight to the file.
  if (user_ == kRefreshTokenUser && !g_no_keychain_warned.exchange(true)) {
    log_warn("no system keychain (" + written.error() +
             "): the launcher's sign-in is kept in a file only this user can read, and the game will ask to sign "
             "in itself");
  }
  if (auto saved = write_fallback_file(*fallback_, *value); !saved) {
    // Any user name other than the refresh-token one is described as a trusted-device entry.
    const char* what = user_ == kRefreshTokenUser ? "the sign-in" : "the trusted-device entry";
    log_error(std::string(what) + " couldn't be saved: " + saved.error().message());
  }
}

KeychainEntry refresh_token_entry(std::shared_ptr<platform::SecretStore> store, std::string_view api_base,
                                  std::filesystem::path fallback_file) {
  // The launcher's and the game's services differ only in their prefix, so the same API base gives
  // two separate items.
  return KeychainEntry(Keychain(std::move(store), "VantorLauncher:" + normalize_api_base(api_base)),
                       std::string(kRefreshTokenUser), std::move(fallback_file));
}

KeychainEntry game_sign_in_entry(std::shared_ptr<platform::SecretStore> store, std::string_view api_base) {
  return KeychainEntry(Keychain(std::move(store), "Vantor:" + normalize_api_base(api_base)),
                       std::string(kRefreshTokenUser), std::nullopt);
}

namespace detail {
void reset_keychain_warning() {
  g_no_keychain_warned = false;
}
}  // namespace detail

}  // namespace vantor
