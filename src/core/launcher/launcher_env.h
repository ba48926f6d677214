#pragma once

// The launcher's home folders and `LauncherEnv`, the start-up record that a normal run builds
// once and hands whole to the engine. It is read-only after start.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
// other, with "Vantor Launcher" appended; without HOME the bases come from `account_home`.
// When no base can be found the result is the player's sentence: the launcher never falls back
// to a folder that other users share, such as the temporary folder.
[[nodiscard]] std::expected<LauncherDirs, std::string> launcher_home_dir(
    const platform::EnvLookup& env, const std::optional<std::filesystem::path>& account_home);
// The same over the real environment and account.
[[nodiscard]] std::expected<LauncherDirs, std::string> launcher_home_dir(const platform::EnvLookup& env);

// Makes the launcher's home folders private before anything is written there: created
// owner-only, or an existing one of this user's own made so (with VANTOR_LAUNCHER_HOME the folder
// it names too). The player's sentence when a folder is another user's or open to others, or
// can't be made: the launcher then stops rather than keep its files there.
[[nodiscard]] std::expected<void, std::string> prepare_launcher_home(const platform::EnvLookup& env,
                                                                     const LauncherDirs& dirs);

inline constexpr std::string_view kNoPrivateHome =
    "The launcher can't find a home folder of your own for its files: HOME is not set and your account names "
    "no home folder. Set HOME, or VANTOR_LAUNCHER_HOME to a folder of your own, and start it again.";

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
  // The folder a player who never chose one installs in (`default_install_folder`); empty when
  // there is none. Every other install folder is one the player chose.
  std::filesystem::path default_install_dir;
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

// Builds the record from the environment, the home folders found at start and the build
// configuration. Never fails.
[[nodiscard]] LauncherEnv make_launcher_env(const platform::EnvLookup& env, const LauncherDirs& dirs);

}  // namespace vantor
