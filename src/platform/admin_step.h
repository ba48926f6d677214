#pragma once

// The one step the launcher runs with administrator rights: installing or removing Easy
// Anti-Cheat's service through the setup program that comes with the game.
//
// Nothing the player's account can change after the launcher checked it may run as
// administrator. So the step copies the checked files into a folder that only the
// administrator can change, proves every copy there against the SHA-256 the launcher holds,
// and runs the setup program from that copy. The step's script is a fixed text built into
// the launcher; every path, name and hash reaches it as a separate argument, so nothing the
// install folder holds can become part of a command.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantor::platform {

// The folder the step copies into: its parent is writable by the administrator only.
[[nodiscard]] std::filesystem::path admin_setup_folder();

// The small exit codes by which the script reports its own failures (exit statuses have 8
// bits here). A setup program that ends with one of these, or with 126 or 127, is reported
// with kStepSetupCodeHidden so that its status is never mistaken for the script's.
inline constexpr int kStepCannotMakeFolder = 91;
inline constexpr int kStepCannotCopy = 92;
inline constexpr int kStepCannotCheck = 93;
inline constexpr int kStepNotTheCheckedFiles = 94;
inline constexpr int kStepSetupCodeHidden = 95;

struct AdminStepFile {
  std::string relative_name;  // below the Easy Anti-Cheat folder, '/' between parts
  std::string sha256;         // 64 lowercase hexadecimal digits
};

struct AdminStepRequest {
  std::filesystem::path protected_folder;  // normally admin_setup_folder()
  std::filesystem::path source_folder;     // the install's EasyAntiCheat folder
  std::vector<AdminStepFile> files;        // the setup program among them
  std::string setup_name;                  // the setup program's relative name
  std::vector<std::string> operation;      // the setup program's arguments ("install", id)
};

// The command that runs the step once elevated: the shell, the script and its arguments.
[[nodiscard]] std::vector<std::string> admin_step_command(const AdminStepRequest& request);

// Whether the folders the step relies on are safe to use.
struct FolderRights {
  bool running_as_administrator = false;  // then the folders' rights weren't tried
};
[[nodiscard]] std::expected<FolderRights, std::string> check_admin_folder_rights(
    const std::filesystem::path& protected_folder);

struct AdminStepResult {
  enum class End {
    Ran,            // the script ran; `code` says how it ended
    Dismissed,      // the player closed the administrator prompt
    NotAuthorised,  // the prompt couldn't be shown, or the account may not do this
    NoPrompt,       // there is no way to ask for administrator rights here
    Broken,         // the prompt program couldn't be started or waited for, or was killed
  };
  End end = End::Ran;
  int code = 0;        // the script's exit status for End::Ran
  std::string detail;  // what went wrong for End::Broken
};

// Asks the desktop for administrator rights (pkexec) and runs the step; blocks until it ends.
[[nodiscard]] AdminStepResult run_admin_step(const AdminStepRequest& request);

}  // namespace vantor::platform
