#pragma once

// A voice client wired for tests: a token provider that answers from a script (and the test
// relay's address by default), a notifier that counts, a log kept in memory, the relay's own
// authority as the only trust, and the device commands kept for the test to read.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "squadcomm/client.h"
#include "support/eventually.h"
#include "support/test_relay.h"

namespace squadcomm::test {

struct ClientRig {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::expected<VoiceToken, VoiceApiError>> token_script;  // then `token`
    VoiceToken token;
    std::vector<std::pair<bool, std::string>> log;
    std::size_t token_calls = 0;
  };

  // `relay` may be null for clients that never reach one.
  // With a `backend` the client runs its audio device thread on it; without, the device commands
  // wait in `devices` for the test.
  ClientRig(vantor::test::TestRelay* relay, const std::string& token, Settings settings = {},
            std::uint64_t silence_limit_ms = kSilenceLimitMs, std::unique_ptr<AudioBackend> backend = nullptr)
      : shared(std::make_shared<Shared>()) {
    if (relay) {
      shared->token = VoiceToken{.token = token, .url = relay->url("/voice"), .expires = 0, .relay = "test"};
    }
    VoiceOptions options;
    options.settings = std::move(settings);
    options.token_provider = [s = shared](std::int64_t) -> std::expected<VoiceToken, VoiceApiError> {
      std::lock_guard lock(s->mutex);
      ++s->token_calls;
      if (!s->token_script.empty()) {
        auto next = s->token_script.front();
        s->token_script.pop_front();
        return next;
      }
      if (s->token.url.empty()) {
        return std::unexpected(VoiceApiError{"network", 0});
      }
      return s->token;
    };
    options.notifier = [n = notified] { ++*n; };
    options.log = [s = shared](bool warn, const std::string& text) {
      std::lock_guard lock(s->mutex);
      s->log.emplace_back(warn, text);
    };
    options.plain_loopback = PlainLoopback::Allowed;
    if (backend) {
      options.audio_backend = std::move(backend);
    } else {
      options.device_channel = devices;
    }
    options.tls = tls_config_with_roots(vantor::test::TestRelay::authority_pem());
    options.silence_limit_ms = silence_limit_ms;
    client = start_voice(std::move(options));
  }

  // Stops every link and waits (boundedly) for their threads to end.
  ~ClientRig() {
    stop_voice(client);
    (void)vantor::test::eventually([&] { return voice_threads_ended(client); });
  }

  // The `Use` commands sent so far (and not read before) as device pairs.
  std::vector<DevicePair> device_uses() {
    std::vector<DevicePair> out;
    for (;;) {
      auto got = devices->receive(std::chrono::milliseconds(0));
      auto* command = std::get_if<DeviceCommand>(&got);
      if (!command) {
        return out;
      }
      if (auto* use = std::get_if<device_command::Use>(command)) {
        out.push_back(DevicePair{use->input, use->output});
      }
    }
  }

  [[nodiscard]] bool logged(std::string_view part) {
    std::lock_guard lock(shared->mutex);
    for (const auto& [warn, text] : shared->log) {
      if (text.find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  void script_tokens(std::vector<std::expected<VoiceToken, VoiceApiError>> answers) {
    std::lock_guard lock(shared->mutex);
    shared->token_script.assign(answers.begin(), answers.end());
  }

  [[nodiscard]] std::optional<LinkStatus> status(std::int64_t server) {
    ClientSnapshot snapshot = client_snapshot(client);
    const auto it = snapshot.links.find(server);
    return it == snapshot.links.end() ? std::nullopt : std::optional(std::move(it->second));
  }

  // Waits until the link thread of `server` has ended.
  [[nodiscard]] bool wait_link_ended(std::int64_t server) {
    return vantor::test::eventually([&] { return link_thread_ended(client, server); });
  }

  template <class S>
  [[nodiscard]] bool wait_state(std::int64_t server, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return vantor::test::eventually(
        [&] {
          const auto s = status(server);
          return s && std::holds_alternative<S>(s->state);
        },
        limit);
  }

  std::shared_ptr<Shared> shared;
  std::shared_ptr<DeviceChannel> devices = std::make_shared<DeviceChannel>();
  std::shared_ptr<std::atomic<int>> notified = std::make_shared<std::atomic<int>>(0);
  Client client;
};

}  // namespace squadcomm::test
