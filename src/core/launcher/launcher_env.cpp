/*
 * Works out where the launcher keeps its config and data, creates those folders as private ones,
 * and assembles the LauncherEnv. make_launcher_env resolves the API base before it builds the
 * keychain entries, because both entries' service names derive from it. The signing keys come from
 * build settings, skipping any that are not 32 bytes of hex.
 */
#include "core/launcher/launcher_env.h"

#include "base/address_check.h"
#include "base/build_config.h"
#include "base/hex.h"
#include "base/log.h"
#include "base/utf8.h"
#include "core/install/install_folder.h"
#include "core/launcher/update_record.h"
#include "platform/system.h"

namespace vantor {

namespace {

// A non-empty VANTOR_LAUNCHER_HOME overrides the system folders, e.g. /x gives /x/config and
// /x/data.
std::optional<LauncherDirs> explicit_home(const platform::EnvLookup& env) {
  if (auto home = env("VANTOR_LAUNCHER_HOME"); home && !home->empty()) {
    const std::filesystem::path base(*home);
    return LauncherDirs{.config = base / "config", .data = base / "data"};
  }
  return std::nullopt;
}

std::expected<LauncherDirs, std::string> from_bases(const platform::UserFolderBases& bases) {
  // Config prefers the roaming base and data the local one, each falling back to the other; with
  // only one base both land in the same folder, and with neither there is an error.
  const auto config_base = bases.roaming ? bases.roaming : bases.local;
  const auto data_base = bases.local ? bases.local : bases.roaming;
  if (!config_base || !data_base) return std::unexpected(std::string(kNoPrivateHome));
  return LauncherDirs{.config = *config_base / kHomeFolderName, .data = *data_base / kHomeFolderName};
}

}  // namespace

// The two overloads differ only in whether an account home is passed on to user_folder_bases.
std::expected<LauncherDirs, std::string> launcher_home_dir(const platform::EnvLookup& env,
                                                           const std::optional<std::filesystem::path>& account_home) {
  if (auto dirs = explicit_home(env)) return *dirs;
  return from_bases(platform::user_folder_bases(env, account_home));
}

std::expected<LauncherDirs, std::string> launcher_home_dir(const platform::EnvLookup& env) {
  if (auto dirs = explicit_home(env)) return *dirs;
  return from_bases(platform::user_folder_bases(env));
}

std::expected<void, std::string> prepare_launcher_home(const platform::EnvLookup& env, const LauncherDirs& dirs) {
  std::vector<std::filesystem::path> folders;
  // The override folder is made private first, then config and data; the first failure stops the
  // loop and is reported as a launcher-home refusal.
  if (auto home = env("VANTOR_LAUNCHER_HOME"); home && !home->empty()) folders.emplace_back(*home);
  folders.push_back(dirs.config);
  folders.push_back(dirs.data);
  for (const auto& folder : folders) {
    if (auto made = platform::make_private_folder(folder); !made) {
      return std::unexpected(folder_refusal_text(made.error(), FolderUse::LauncherHome));
    }
  }
  return {};
}

std::string resolve_api_base(const std::optional<std::string>& env_value, std::string_view builtin) {
  // A missing or non-UTF-8 value, or one that is empty after trimming, silently gives the built-in
  // base; only a non-https value is logged.
  if (!env_value || !is_valid_utf8(*env_value)) return std::string(builtin);
  std::string_view value = trim_unicode_space(*env_value);
  while (value.ends_with('/')) value.remove_suffix(1);
  if (value.empty()) return std::string(builtin);
  if (!check_https_address(value)) {
    log_error("VANTOR_API must be an https:// address; using the built-in one");
    return std::string(builtin);
  }
  return std::string(value);
}

std::vector<Ed25519PublicKey> built_in_trusted_keys() {
  std::vector<Ed25519PublicKey> keys;
  for (const char* hex : build::kTrustedKeyHex) {
    const auto bytes = parse_hex(hex);
    // A setting that does not parse to exactly 32 bytes is skipped, so the list may be shorter
    // than the build's table.
    if (!bytes || bytes->size() != 32) continue;  // an empty setting: the build carries no such key
    Ed25519PublicKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    keys.push_back(key);
  }
  return keys;
}

LauncherEnv make_launcher_env(const platform::EnvLookup& env, const LauncherDirs& dirs) {
  LauncherEnv out;
  out.dirs = dirs;
  out.agent =
      build_http_agent(LoopbackHttp::Refused, std::chrono::seconds(10), std::chrono::seconds(20), IpFamily::Any);
  out.api_base = resolve_api_base(env("VANTOR_API"), build::kApiBase);
  // One system store serves both entries; only the launcher's refresh entry gets the session-token
  // fallback file.
  const auto store = platform::system_secret_store();
  out.refresh_entry = refresh_token_entry(store, out.api_base, out.dirs.session_token_file());
  out.game_entry = game_sign_in_entry(store, out.api_base);
  out.trusted_keys = built_in_trusted_keys();
  out.dev_build = build::kDevBuild;
  out.platform = new_platform();
  out.version = build::kVersion;
  // The new program started on trial from E.new takes E's name once it runs: E is its program.
  out.exe_path = program_started_as(platform::own_executable_path(), dirs.update_record_file());
  out.default_install_dir = default_install_folder(env);
  return out;
}

SigningTrust signing_trust(const LauncherEnv& env) {
  return {.trusted_keys = env.trusted_keys, .dev_build = env.dev_build};
}

}  // namespace vantor
