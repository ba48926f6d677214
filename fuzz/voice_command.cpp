// The game panel's lines, its voice commands and the voice settings file on any bytes: they
// read or refuse, never crash; bytes put in the command's place of a line read as a command or
// not at all; and a settings record that was read keeps its promises: sanitized once for all,
// and written and read back to the same record.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "squadcomm/cmd.h"
#include "squadcomm/ipc_messages.h"
#include "squadcomm/settings.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void check_sanitized(const squadcomm::Settings& s) {
  require(std::isfinite(s.threshold_db) && s.threshold_db >= -80.0f && s.threshold_db <= -5.0f);
  require(s.ptt_release_ms <= 1000 && s.input_volume <= 200 && s.output_volume <= 200);
  require(s.profile.has_value() && !s.noise_suppression.has_value());
  for (const auto& [key, person] : s.people) require(person.volume <= 200 && !(person == squadcomm::Person{}));
  squadcomm::Settings again = s;
  squadcomm::sanitize_settings(again);
  require(again == s);
  require(squadcomm::settings_from_json(squadcomm::settings_to_json(s)) == s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto cmd = squadcomm::read_cmd(bytes); cmd) {
    if (const auto* settings = std::get_if<squadcomm::Cmd::Settings>(&cmd->value)) {
      squadcomm::Settings s = settings->settings;
      squadcomm::sanitize_settings(s);
      check_sanitized(s);
    }
  }
  check_sanitized(squadcomm::settings_from_json(bytes));
  // The same bytes as the command of a panel's line.
  std::string line = R"({"cmd":{"cmd":)";
  line += bytes;
  line += "}}";
  if (auto message = squadcomm::read_to_launcher(line); message) {
    require(std::holds_alternative<squadcomm::ToLauncher::Cmd>(message->value));
  }
  (void)squadcomm::read_to_launcher(bytes);
  return 0;
}
