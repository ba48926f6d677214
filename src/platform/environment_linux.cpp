/*
 * Forms the user's config, data and temporary folders from the environment and the account entry.
 * The one-argument `user_folder_bases` asks for the account home only when HOME is missing or
 * empty, then each base takes an absolute XDG variable first, then HOME, then that account home.
 * `account_home` reads the password entry for this process's user id.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/account_buffer.h"
#include "platform/environment.h"

namespace vantor::platform {

// The lambda copies each value into a std::string, so a caller never keeps getenv's own pointer.
EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    // getenv is safe here: the launcher never changes its own environment.
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

namespace {

// An XDG base variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> xdg_base(const EnvLookup& env, const char* variable,
                                              const std::filesystem::path& below_home,
                                              const std::optional<std::filesystem::path>& account_home) {
  // A relative value such as "cfg" is skipped: with HOME=/home/a, XDG_CONFIG_HOME=cfg gives
  // /home/a/.config.
  if (auto value = env(variable); value && !value->empty() && value->front() == '/') {
    return std::filesystem::path(*value);
  }
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home) / below_home;
  if (account_home) return *account_home / below_home;
  return std::nullopt;
}

}  // namespace

UserFolderBases user_folder_bases(const EnvLookup& env, const std::optional<std::filesystem::path>& account_home) {
  return {.roaming = xdg_base(env, "XDG_CONFIG_HOME", ".config", account_home),
          .local = xdg_base(env, "XDG_DATA_HOME", ".local/share", account_home)};
}

UserFolderBases user_folder_bases(const EnvLookup& env) {
  // Asked only when the environment names no folder: the account lookup may read files.
  const bool named = [&] {
    auto home = env("HOME");
    return home && !home->empty();
  }();
  // With HOME set, xdg_base never reaches the account home, so it isn't looked up.
  return user_folder_bases(env, named ? std::nullopt : account_home());
}

std::optional<std::filesystem::path> account_home() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system suggests no size; 4096 bytes are used then.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  const int error = read_with_room(buffer, [&](std::vector<char>& room) {
    return ::getpwuid_r(::getuid(), &entry, room.data(), room.size(), &found);
  });
  // An empty or relative home folder counts as none.
  if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::filesystem::path temp_folder() {
  std::error_code ec;
  auto path = std::filesystem::temp_directory_path(ec);
  if (ec || path.empty()) return "/tmp";
  return path;
}

}  // namespace vantor::platform
