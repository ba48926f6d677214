#pragma once

// What the launcher hands the voice client besides its transport: where its log lines go, how
// it asks the window for a frame, and where its relay links get their connection tokens.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "squadcomm/log_sink.h"
#include "squadcomm/records.h"
#include "squadcomm/voice_api.h"

namespace vantor {

class Engine;

// A voice-client line into the launcher log: WARN when `warn` is set, INFO otherwise.
void voice_log_sink(bool warn, const std::string& line);
[[nodiscard]] squadcomm::LogSink voice_log_sink();

// Asks the window for a frame (the engine's repaint notifier, copied, so that the voice client
// holds no reference to the engine).
[[nodiscard]] std::function<void()> voice_notifier(const Engine& engine);

// The connection token of a relay link for a voice server.
using RelayTokenProvider =
    std::function<std::expected<squadcomm::VoiceToken, squadcomm::VoiceApiError>(std::int64_t server_id)>;

// Masks a relay token in the log, as it is and percent-encoded as it stands in a relay address,
// in the log's list of relay tokens (a new one comes at every connection attempt, so they are
// kept apart from the launcher's long-lived secrets).
void register_relay_token_forms(std::string_view token);

// Fetches a token through `api` and registers it with `register_relay_token_forms` before the
// link (or anything else) can log it.
[[nodiscard]] RelayTokenProvider relay_token_provider(squadcomm::Api api);

}  // namespace vantor
