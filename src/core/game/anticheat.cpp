/*
 * Finds the Easy Anti-Cheat product id in the install's settings file, asks the game's setup
 * program as the player whether the service is installed, and runs install or uninstall through
 * one elevated step. run_elevated_step checks the protected folder's rights, the operation text
 * and the listed files in that order, and asks for administrator rights only when all three pass.
 * explain_admin_step_result turns the step's end into the player's StepOutcome.
 */
#include "core/game/anticheat.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "base/ascii.h"
#include "base/json.h"
#include "base/log.h"
#include "platform/disk.h"
#include "platform/process.h"

namespace vantor {
namespace {

// Resolved under the install folder by check_inside_install_folder, so a path that leaves the
// folder yields no product id.
constexpr std::string_view kSettingsPath = "EasyAntiCheat/Settings.json";
// Far more than any Settings.json holds; a bigger file is no settings file.
constexpr std::uint64_t kMaxSettingsBytes = 1024 * 1024;

// Splits on single spaces and drops the empty words that runs of spaces leave, so "install  ab12"
// gives {"install", "ab12"}. The step gets each word as its own argument.
std::vector<std::string> operation_words(std::string_view operation) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < operation.size()) {
    const std::size_t space = operation.find(' ', start);
    const std::size_t end = space == std::string_view::npos ? operation.size() : space;
    if (end > start) words.emplace_back(operation.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Used for every refusal that comes before the prompt, so each one is logged before it is returned
// as a failure.
StepOutcome not_started(std::string text) {
  log_warn("Easy Anti-Cheat: the elevated step wasn't started: " + text);
  return StepOutcome::failed(std::move(text));
}

}  // namespace

// Rejects text that isn't a JSON object, a missing or non-string "productid", and any id that
// isn't exactly 32 hex digits. An accepted id is lowercased, so "ABCDEF…" comes back as "abcdef…".
std::optional<std::string> parse_eac_product_id(std::string_view settings_json) {
  auto value = json::parse_strict(settings_json);
  if (!value || !value->is_object()) return std::nullopt;
  const auto found = value->find("productid");
  if (found == value->end() || !found->is_string()) return std::nullopt;
  const auto& id = found->get_ref<const std::string&>();
  if (id.size() != 32 || !std::ranges::all_of(id, is_hex_digit)) return std::nullopt;
  return ascii_lower(id);
}

// None when the path is refused, the read fails or the file exceeds kMaxSettingsBytes.
std::optional<std::string> read_eac_product_id(const std::filesystem::path& install_folder) {
  const auto path = check_inside_install_folder(install_folder, kSettingsPath);
  if (!path) return std::nullopt;
  const auto text = platform::read_whole_file(*path, kMaxSettingsBytes);
  if (!text) return std::nullopt;
  return parse_eac_product_id(*text);
}

// True only when the program exits with code 0. A nonzero code, or an end with no code, gives
// false rather than an error. Errors are kept for a spawn or wait that fails.
std::expected<bool, std::string> eac_verify_installation(MatchedFile setup_program, std::string_view product_id) {
  const std::filesystem::path& path = setup_program.path;
  platform::SpawnRequest request{
      .program = path, .args = {"verify-installation", std::string(product_id)}, .working_dir = path.parent_path()};
  // Passing the open handle lets the spawn run the checked file itself rather than whatever is at
  // the path now.
  if (setup_program.file.is_open()) request.program_fd = setup_program.file.native_handle();
  auto process = platform::spawn_process(request);
  // The checked file is closed right after the spawn, whether or not the spawn worked.
  setup_program.file.close();
  if (!process) return std::unexpected(path.string() + ": " + process.error().message());
  const auto status = process->wait();
  if (!status) return std::unexpected(path.string() + ": " + status.error().message());
  log_info("Easy Anti-Cheat: verify-installation answered " + status->describe());
  return status->has_code && status->code == 0;
}

StepOutcome explain_admin_step_result(const std::filesystem::path& protected_folder,
                                      const platform::AdminStepResult& result) {
  using End = platform::AdminStepResult::End;
  const std::string prot = protected_folder.string();
  // Only a step that ran gets its exit code read. A dismissed prompt counts as the player
  // declining, not as a failure.
  switch (result.end) {
    case End::Dismissed:
      return StepOutcome::declined();
    case End::NotAuthorised:
      return StepOutcome::failed(
          "this account may not install system software, or no administrator prompt could "
          "be shown");
    case End::NoPrompt:
      return StepOutcome::failed("pkexec, which asks for administrator rights, isn't installed on this PC");
    case End::Broken:
      return StepOutcome::failed("the administrator prompt failed (" + result.detail + ")");
    case End::Ran:
      break;
  }
  // The step's own failure codes are mapped to the launcher's step texts. Any other code is
  // treated as the setup program's exit code.
  switch (result.code) {
    case platform::kStepCannotMakeFolder:
      return explain_step_exit_code(prot, kStepFolderFailed);
    case platform::kStepCannotCopy:
      return explain_step_exit_code(prot, kStepCopyFailed);
    case platform::kStepCannotCheck:
      return explain_step_exit_code(prot, kStepCheckFailed);
    case platform::kStepNotTheCheckedFiles:
      return explain_step_exit_code(prot, kStepFilesDiffer);
    case platform::kStepSetupCodeHidden:
      return StepOutcome::failed("the setup ended with an error code the step couldn't pass on");
    default:
      return explain_step_exit_code(prot, static_cast<std::uint32_t>(result.code));
  }
}

StepOutcome run_elevated_step(const EacSetup& setup, std::string_view operation) {
  const std::filesystem::path prot = platform::admin_setup_folder();
  const auto rights = platform::check_admin_folder_rights(prot);
  if (!rights) return not_started(rights.error());
  if (rights->running_as_administrator) {
    log_info("Easy Anti-Cheat: the launcher runs as administrator; the folders' rights weren't tried");
  }
  if (auto ok = check_step_operation(operation); !ok) return not_started(ok.error());
  // Each entry carries the SHA-256 and size from the earlier match, so check_step_files judges
  // against the values the launcher holds.
  std::vector<StepFileEntry> entries;
  entries.reserve(setup.files.size());
  for (const auto& file : setup.files) {
    entries.push_back({file.listed_path, file.file.sha256, file.file.size});
  }
  const auto checked = check_step_files(entries);
  if (!checked) return not_started(checked.error());

  platform::AdminStepRequest request{.protected_folder = prot,
                                     .source_folder = setup.folder,
                                     .setup_name = std::string(kSetupProgramName),
                                     .operation = operation_words(operation)};
  // The request names each file by the relative name and SHA-256 that check_step_files returned,
  // not by the listed path.
  for (const auto& file : *checked) request.files.push_back({file.relative_name, file.sha256});

  log_info("Easy Anti-Cheat: asking for administrator rights to run " + std::string(kSetupProgramName) + " " +
           std::string(operation) + " from " + prot.string() + " (" + std::to_string(setup.files.size()) + " files)");
  return explain_admin_step_result(prot, platform::run_admin_step(request));
}

}  // namespace vantor
