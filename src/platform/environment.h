#pragma once

// The process environment and the user's standard folders.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantor::platform {

// Looks up one environment variable: its value (possibly empty) when it exists, else nothing.
// Code that decides from the environment takes one of these, so tests hand in a table.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The real environment of this process.
[[nodiscard]] EnvLookup process_environment();

// The user's per-user folders for settings that may follow the user (`roaming`) and for data
// that stays on this computer (`local`); either is absent when it can't be formed.
// Linux: the XDG config and data homes (an empty or relative variable counts as unset), else
// .config and .local/share in the home folder: $HOME, or without it (a service, a cron job) the
// home folder of the user's own account entry, `account_home`. Never a shared folder: with
// neither, both are absent.
struct UserFolderBases {
  std::optional<std::filesystem::path> roaming;
  std::optional<std::filesystem::path> local;
};
[[nodiscard]] UserFolderBases user_folder_bases(const EnvLookup& env,
                                                const std::optional<std::filesystem::path>& account_home);
// The same with the account's home folder from the system.
[[nodiscard]] UserFolderBases user_folder_bases(const EnvLookup& env);

// The home folder that the system's account entry of this process's user names; absent when
// there is no entry or it names no absolute folder. It doesn't say whether the folder exists.
[[nodiscard]] std::optional<std::filesystem::path> account_home();

// The system's folder for temporary files ("/tmp" when even that can't be named).
[[nodiscard]] std::filesystem::path temp_folder();

}  // namespace vantor::platform
