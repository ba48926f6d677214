#pragma once

// The launcher's transport for squadcomm's REST calls: each request goes out with the signed-in
// player's access token, is tried once more with a renewed token after a 401, and ends the
// launcher's session when the service still refuses it (a second 401, or 403 "banned"). The
// launcher's API errors become squadcomm's `VoiceApiError`, and every failed request is logged.

#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/json.h"
#include "core/service/api.h"
#include "squadcomm/voice_api.h"

namespace vantor {

class Engine;

// Holds the engine only weakly, so that a transport kept by a voice thread never keeps the
// engine alive. Any thread may use it, many at once.
class VoiceTransport final : public squadcomm::VoiceApi {
 public:
  explicit VoiceTransport(std::weak_ptr<Engine> engine) : engine_(std::move(engine)) {}

  // Without an engine (the launcher is closing): "network" (0). Signed out: "signed_out" (401),
  // with nothing sent or logged. Otherwise `send_with_reauth`; a failure is converted with
  // `to_voice_error` and logged at WARN "team voice: {method} {path}: {error}".
  [[nodiscard]] std::expected<json::Value, squadcomm::VoiceApiError> request(std::string_view method,
                                                                             std::string_view path,
                                                                             std::optional<json::Value> body) override;

 private:
  std::weak_ptr<Engine> engine_;
};

// A transport on `engine`, for one job or one voice client.
[[nodiscard]] squadcomm::Api make_voice_api(const std::shared_ptr<Engine>& engine);

// The call with the access token, tried once more with a renewed token after a 401; when the
// final answer still refuses the session (401, or 403 "banned") while an account is shown, the
// session ends. The result is returned unchanged either way.
[[nodiscard]] std::expected<json::Value, ApiError> send_with_reauth(Engine& engine, std::string_view method,
                                                                    std::string_view path,
                                                                    const std::optional<json::Value>& body);

// {"network", 0}: no answer from the service.
[[nodiscard]] squadcomm::VoiceApiError network_error();

// An error answer keeps its code and status; anything else (no answer, or one that couldn't be
// read) is `network_error`.
[[nodiscard]] squadcomm::VoiceApiError to_voice_error(const ApiError& error);

}  // namespace vantor
