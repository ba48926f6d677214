#pragma once

// An engine against the fake service whose team voice runs a voice client made for tests: no
// audio device thread (its device commands wait for the test to read them), links that reach the
// test relay with the token the relay knows as the player, and a push-to-talk state without a
// key reader. The handle is put in the engine's slot, so every handler finds it as the running
// one.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/session.h"
#include "squadcomm/client.h"
#include "squadcomm/tls.h"
#include "support/engine_fixture.h"
#include "support/eventually.h"
#include "support/test_relay.h"
#include "voice/voice_state.h"

namespace vantor::test {

class VoiceRigTest : public EngineTest {
 protected:
  static constexpr std::int64_t kPlayer = 7;
  static constexpr const char* kRelayToken = "relay-token-of-player";

  ~VoiceRigTest() override {
    if (handle_) stop_client(handle_->client);
    join_workers();
  }

  void sign_in(std::int64_t uid = kPlayer) {
    auto answer = parse_token_answer(token_answer(uid, "access-" + std::to_string(uid), "refresh-launcher-0123"));
    ASSERT_TRUE(answer);
    store_session(*engine_, std::move(*answer));
  }

  // Starts the test client with `settings` as if team voice had started with them.
  const std::shared_ptr<voice::VoiceHandle>& install_client(squadcomm::Settings settings = {}) {
    relay_.add_member(kRelayToken, {.uid = kPlayer, .name = "player", .role = TestRelay::Role::kOwner});
    squadcomm::VoiceOptions options;
    options.settings = std::move(settings);
    options.token_provider = [url = relay_.url("/voice")](std::int64_t) {
      return std::expected<squadcomm::VoiceToken, squadcomm::VoiceApiError>(
          squadcomm::VoiceToken{.token = kRelayToken, .url = url, .expires = 0, .relay = "test"});
    };
    options.notifier = [this] { ++notified_; };
    options.log = [](bool, const std::string&) {};
    options.device_channel = devices_;
    options.tls = squadcomm::tls_config_with_roots(TestRelay::authority_pem());
    handle_ = std::make_shared<voice::VoiceHandle>();
    handle_->client = squadcomm::start_voice(std::move(options));
    handle_->ptt = std::make_shared<squadcomm::PttState>();
    voice::voice_part(*engine_)->handle.with([&](std::shared_ptr<voice::VoiceHandle>& slot) { slot = handle_; });
    (void)device_uses();  // the start's own `Use`
    return handle_;
  }

  [[nodiscard]] voice::VoicePart& part() { return *voice::voice_part(*engine_); }
  [[nodiscard]] squadcomm::Settings client_settings() { return squadcomm::settings_snapshot(handle_->client); }

  // The `Use` commands sent since the last call, as (input, output).
  std::vector<squadcomm::DevicePair> device_uses() {
    std::vector<squadcomm::DevicePair> out;
    for (;;) {
      auto got = devices_->receive(std::chrono::milliseconds(0));
      auto* command = std::get_if<squadcomm::DeviceCommand>(&got);
      if (!command) return out;
      if (auto* use = std::get_if<squadcomm::device_command::Use>(command)) {
        out.push_back(squadcomm::DevicePair{use->input, use->output});
      }
    }
  }

  [[nodiscard]] bool has_link(std::int64_t server) {
    std::lock_guard lock(handle_->client->links_mutex);
    return handle_->client->link_senders.contains(server);
  }

  // Closes every link and waits (boundedly) for the client's threads to end.
  static void stop_client(const squadcomm::Client& client) {
    std::vector<std::shared_ptr<std::atomic<bool>>> done;
    {
      std::lock_guard lock(client->links_mutex);
      for (const auto& [server, sender] : client->link_senders) done.push_back(sender.done);
    }
    client->shutdown = true;
    squadcomm::close_all_links(client);
    squadcomm::send_device_command(client, squadcomm::device_command::Stop{});
    EXPECT_TRUE(eventually([&] {
      return !client->encoder_running && std::ranges::all_of(done, [](const auto& d) { return d->load(); });
    }));
  }

  TestRelay relay_;
  std::shared_ptr<squadcomm::DeviceChannel> devices_ = std::make_shared<squadcomm::DeviceChannel>();
  std::shared_ptr<voice::VoiceHandle> handle_;
  std::atomic<int> notified_{0};
};

}  // namespace vantor::test
