#pragma once

// The texts of Easy Anti-Cheat's elevated step: the checks every file name, folder and
// operation passes before it may appear in a step, the Windows command-interpreter script and
// command line of the step, and the meaning of the step's exit codes.
//
// Everything here is pure text: no file is touched and nothing is started.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// The result of an elevated step.
struct StepOutcome {
  enum class Kind { Done, Declined, Failed };
  Kind kind = Kind::Done;
  std::string text;  // the player's sentence when Failed

  static StepOutcome done() { return {Kind::Done, {}}; }
  static StepOutcome declined() { return {Kind::Declined, {}}; }
  static StepOutcome failed(std::string text) { return {Kind::Failed, std::move(text)}; }

  // "Done", "Declined" or Failed("...") with the text quoted and escaped, for the log.
  [[nodiscard]] std::string debug_text() const;
  bool operator==(const StepOutcome&) const = default;
};

// A text as a quoted, escaped string ("a\"b"), as logs and some messages show it.
[[nodiscard]] std::string quoted_text(std::string_view text);

inline std::string StepOutcome::debug_text() const {
  switch (kind) {
    case Kind::Done:
      return "Done";
    case Kind::Declined:
      return "Declined";
    case Kind::Failed:
      break;
  }
  return "Failed(" + quoted_text(text) + ")";
}

// The exit codes by which the step reports its own failures.
inline constexpr std::uint32_t kStepFolderFailed = 61001;
inline constexpr std::uint32_t kStepCopyFailed = 61002;
inline constexpr std::uint32_t kStepCheckFailed = 61003;
inline constexpr std::uint32_t kStepFilesDiffer = 61004;

inline constexpr std::string_view kEacFolderPrefix = "EasyAntiCheat/";
inline constexpr std::string_view kSetupProgramName = "EasyAntiCheat_EOS_Setup.exe";
inline constexpr std::string_view kProtectedFolderLeaf = "Vantor Easy Anti-Cheat setup";

// Windows' folders that a step uses.
struct StepFolders {
  std::string windows_folder;  // the System folder
  std::string program_files;
};

// One file the step copies: its listed path ("EasyAntiCheat/..."), SHA-256 and size.
struct StepFileEntry {
  std::string listed_path;
  std::string sha256;
  std::uint64_t size = 0;
};

// A file that passed the checks: its name below the Easy Anti-Cheat folder ('/' between parts)
// and its SHA-256 in lower case.
struct StepFile {
  std::string relative_name;
  std::string sha256;
  std::uint64_t size = 0;
};

// "{Program Files}\Vantor Easy Anti-Cheat setup".
[[nodiscard]] std::string protected_folder_name(const StepFolders& folders);

// Whether `value` may be written between double quotes on the elevated command line.
[[nodiscard]] std::expected<void, std::string> check_command_line_text(std::string_view what, std::string_view value);

// The setup's operation: ASCII letters, digits, spaces, '-' and '/' only.
[[nodiscard]] std::expected<void, std::string> check_step_operation(std::string_view operation);

// The files of a step, checked name by name: each inside "EasyAntiCheat/", in plain names,
// with a SHA-256, none twice, the setup program among them.
[[nodiscard]] std::expected<std::vector<StepFile>, std::string> check_step_files(std::span<const StepFileEntry> files);

// The command-interpreter script that copies, proves and runs the setup program.
[[nodiscard]] std::expected<std::string, std::string> write_setup_step(const StepFolders& folders,
                                                                       std::span<const StepFileEntry> files,
                                                                       std::string_view operation);

// The elevated command that copies the script into the protected folder, proves it and runs it.
struct ElevatedCommand {
  std::string program;
  std::string parameters;
};
[[nodiscard]] std::expected<ElevatedCommand, std::string> write_verify_step(const StepFolders& folders,
                                                                            std::string_view eac_folder,
                                                                            std::string_view script_path,
                                                                            std::string_view script_hash);

// What the step's exit code means; {p} in the texts is `protected_folder`.
[[nodiscard]] StepOutcome explain_step_exit_code(std::string_view protected_folder, std::uint32_t code);

}  // namespace vantor
