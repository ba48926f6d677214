#pragma once

// Easy Anti-Cheat: asking the setup program that comes with the game whether the service is
// installed and current (as the player), and installing or removing the service through one
// elevated step (as administrator).
//
// The elevated step never runs anything the player's account could have changed after the
// launcher checked it: the step copies the checked files into a folder only the administrator
// can change, proves every copy there against the SHA-256 the launcher holds, and only then
// runs the setup program from that copy.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/signed.h"
#include "core/game/eac_setup.h"
#include "core/game/step_texts.h"
#include "platform/admin_step.h"

namespace vantor {

// The product id of `EasyAntiCheat/Settings.json`'s text: its top-level "productid", when that
// is 32 hexadecimal digits; in lower case.
[[nodiscard]] std::optional<std::string> parse_eac_product_id(std::string_view settings_json);

// The same, read from the install folder's `EasyAntiCheat/Settings.json`.
[[nodiscard]] std::optional<std::string> read_eac_product_id(const std::filesystem::path& install_folder);

// Asks the setup program (run from the checked file) whether the service is installed and
// current. The text says why the setup program couldn't be asked.
[[nodiscard]] std::expected<bool, std::string> eac_verify_installation(MatchedFile setup_program,
                                                                       std::string_view product_id);

// Runs the setup program with `operation` ("install {id}", "uninstall {id}") as administrator.
// Blocks until the step has ended, however long the prompt stays open.
[[nodiscard]] StepOutcome run_elevated_step(const EacSetup& setup, std::string_view operation);

// What an elevated step's end means for the player; the protected folder names the folder in
// the texts.
[[nodiscard]] StepOutcome explain_admin_step_result(const std::filesystem::path& protected_folder,
                                                    const platform::AdminStepResult& result);

}  // namespace vantor
