/*
 * Carries squadcomm's REST requests over the launcher's API calls. `request` first checks for a
 * live engine and a signed-in account, then sends through `send_with_reauth`, and turns any
 * failure into a `VoiceApiError` with `to_voice_error` before logging it.
 */
#include "voice/transport.h"

#include <string>
#include <utility>

#include "base/log.h"
#include "core/engine/calls.h"
#include "core/engine/engine.h"

namespace vantor {

squadcomm::VoiceApiError network_error() {
  return {.text = "network", .status = 0};
}

squadcomm::VoiceApiError to_voice_error(const ApiError& error) {
  // Anything that is not an answer from the service becomes the same "network" error with status
  // 0.
  if (!error.is_answer()) return network_error();
  return {.text = error.code, .status = error.status};
}

std::expected<json::Value, ApiError> send_with_reauth(Engine& engine, std::string_view method, std::string_view path,
                                                      const std::optional<json::Value>& body) {
  // The lambda captures by reference, which is fine because `call_with_renewal` runs it before
  // this function returns. Each try gets its own `Renew` value.
  return call_with_renewal(engine, [&](Renew renew) { return api_call_with_token(engine, method, path, body, renew); });
}

std::expected<json::Value, squadcomm::VoiceApiError> VoiceTransport::request(std::string_view method,
                                                                             std::string_view path,
                                                                             std::optional<json::Value> body) {
  const std::shared_ptr<Engine> engine = engine_.lock();
  if (!engine) return std::unexpected(network_error());
  // The check is made under the state lock, so the account may still end before the call is sent.
  if (!engine->state.with([](EngineState& s) { return s.account.has_value(); })) {
    return std::unexpected(squadcomm::VoiceApiError{.text = "signed_out", .status = 401});
  }
  auto answer = send_with_reauth(*engine, method, path, body);
  if (answer) return std::move(*answer);
  squadcomm::VoiceApiError error = to_voice_error(answer.error());
  log_warn("team voice: " + std::string(method) + " " + std::string(path) + ": " + squadcomm::display_text(error));
  return std::unexpected(std::move(error));
}

squadcomm::Api make_voice_api(const std::shared_ptr<Engine>& engine) {
  return std::make_shared<VoiceTransport>(engine);
}

}  // namespace vantor
