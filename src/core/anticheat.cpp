/*
 * Renders a step outcome for the log and answers both the Easy Anti-Cheat installation check and
 * any elevated step with a failure sentence for the player.
 */
#include "core/anticheat.h"

#include "core/json.h"

namespace vantor {

std::string StepOutcome::debug_text() const {
  switch (kind) {
    case Kind::Done:
      return "Done";
    case Kind::Declined:
      return "Declined";
    case Kind::Failed:
      break;
  }
  // The failure text is JSON-quoted, so quotes and line breaks in it show escaped on one log line.
  return "Failed(" + json::dump_compact(json::Value(text)) + ")";
}

std::expected<bool, std::string> eac_verify_installation(MatchedFile setup_program, std::string_view /*product_id*/) {
  return std::unexpected(setup_program.path.string() + ": Easy Anti-Cheat can't be checked by this launcher yet");
}

StepOutcome run_elevated_step(const EacSetup& /*setup*/, std::string_view /*operation*/) {
  return {.kind = StepOutcome::Kind::Failed, .text = "Easy Anti-Cheat can't be set up by this launcher yet."};
}

}  // namespace vantor
