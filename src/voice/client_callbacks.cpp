/*
 * Builds the callbacks the voice client is given: a log sink into the launcher log, a repaint
 * notifier, and a token provider that registers each fetched relay token for masking before
 * handing it on.
 */
#include "voice/client_callbacks.h"

#include <utility>

#include "base/log.h"
#include "core/engine/engine.h"
#include "squadcomm/relay_link.h"

namespace vantor {

void voice_log_sink(bool warn, const std::string& line) {
  write_log_line(warn ? LogLevel::Warn : LogLevel::Info, line);
}

squadcomm::LogSink voice_log_sink() {
  return [](bool warn, const std::string& line) { voice_log_sink(warn, line); };
}

std::function<void()> voice_notifier(const Engine& engine) {
  // Captures a copy of the notifier; an empty one is skipped rather than called.
  return [notify = engine.env.notifier] {
    if (notify) notify();
  };
}

void register_relay_token_forms(std::string_view token) {
  register_relay_token(token);
  // The link puts the token into the relay address's query; take its form from the same code.
  constexpr std::string_view kQuery = "?token=";
  // Adding the token to an empty address leaves only the query, so whatever follows "?token=" is
  // the token exactly as the link encodes it.
  const std::string in_address = squadcomm::add_token_to_url("", token);
  if (in_address.starts_with(kQuery)) register_relay_token(std::string_view(in_address).substr(kQuery.size()));
}

RelayTokenProvider relay_token_provider(squadcomm::Api api) {
  return [api = std::move(api)](std::int64_t server_id) {
    auto token = squadcomm::fetch_voice_token(api, server_id);
    // A failed fetch is returned as it came, with nothing registered.
    if (token) register_relay_token_forms(token->token);
    return token;
  };
}

}  // namespace vantor
