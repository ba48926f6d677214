#pragma once

// The launcher's home folders and `LauncherEnv`, the start-up record that a normal run builds
// once and hands whole to the engine. It is read-only after start.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/launcher_dirs.h"
#include "core/files/manifest.h"
#include "core/install/platform_record.h"
#include "core/launcher/keychain.h"
#include "core/service/http.h"
#include "platform/environment.h"

namespace vantor {

// VANTOR_LAUNCHER_HOME (when not empty) holds `config` and `data`. Otherwise the config folder
// prefers the user's roaming base and the data folder the local one, each falling back to the
// other and then to `temp`, with "Vantor Launcher" appended. Never fails.
[[nodiscard]] LauncherDirs launcher_home_dir(const platform::EnvLookup& env, const std::filesystem::path& temp);
// The same over the real environment.
[[nodiscard]] LauncherDirs launcher_home_dir();

// The API base address: `builtin`, or the value of VANTOR_API when it is valid UTF-8, not blank
// after trimming white space and trailing '/', and an https address. A value that isn't https
// logs ERROR and falls back to `builtin`.
[[nodiscard]] std::string resolve_api_base(const std::optional<std::string>& env_value, std::string_view builtin);

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// The keys built into this launcher, in their stored order; a build may carry none.
[[nodiscard]] std::vector<Ed25519PublicKey> built_in_trusted_keys();

struct LauncherEnv {
  std::string api_base;  // https, no trailing '/'
  LauncherDirs dirs;
  std::vector<Ed25519PublicKey> trusted_keys;
  bool dev_build = false;  // only from the build configuration
  Platform platform;
  std::string version;
  std::filesystem::path exe_path;  // empty when the system can't name it
  // The launcher's saved sign-in and the game's sign-in in the credential store. A record made
  // without `make_launcher_env` holds entries in a private in-memory store.
  KeychainEntry refresh_entry;
  KeychainEntry game_entry;
  HttpAgent agent;
  // Called by any thread after it changed state the window shows. Does nothing until start-up
  // puts `wake_ui` in.
  std::function<void()> notifier = [] {};
};

// The trust of the start-up record.
[[nodiscard]] SigningTrust signing_trust(const LauncherEnv& env);

// Builds the record from the environment and the build configuration. Never fails.
[[nodiscard]] LauncherEnv make_launcher_env(const platform::EnvLookup& env);

}  // namespace vantor
