#pragma once

// Easy Anti-Cheat as the install code sees it: what an elevated setup step is handed and how it
// ended. The steps themselves are reached through the hooks of the `Platform` record.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/signed.h"

namespace vantor {

// The result of an elevated step.
struct StepOutcome {
  enum class Kind { Done, Declined, Failed };
  Kind kind = Kind::Failed;
  std::string text;  // for Failed: the player's sentence

  // "Done", "Declined" or Failed("...") for the log.
  [[nodiscard]] std::string debug_text() const;
};

// One verified file of the install's Easy Anti-Cheat folder.
struct EacFile {
  std::string listed_path;  // "EasyAntiCheat/..."
  MatchedFile file;
};

// The install's Easy Anti-Cheat folder and its verified files, the setup program first. The
// files stay open so that nobody can change them while a step copies them.
struct EacSetup {
  std::filesystem::path folder;
  std::vector<EacFile> files;
};

// FIXME: stand-ins until the anti-cheat integration lands; both report that the step can't run.
[[nodiscard]] std::expected<bool, std::string> eac_verify_installation(MatchedFile setup_program,
                                                                       std::string_view product_id);
[[nodiscard]] StepOutcome run_elevated_step(const EacSetup& setup, std::string_view operation);

}  // namespace vantor
