#pragma once

// An engine against the fake service whose team voice runs the voice client of the squadcomm
// tests: no audio device thread (its device commands wait for the test to read them), links that
// reach the test relay as the player, and a push-to-talk state without a key reader. The handle
// is put in the engine's slot, so every handler finds it as the running one.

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
#include "squadcomm/client_rig.h"
#include "support/engine_fixture.h"
#include "support/eventually.h"
#include "support/test_relay.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"

namespace vantor::test {

class VoiceRigTest : public EngineTest {
 protected:
  static constexpr std::int64_t kPlayer = 7;
  static constexpr const char* kRelayToken = "relay-token-of-player";

  void TearDown() override {
    join_workers();
    rig_.reset();  // closes the links and waits for their threads
  }

  void sign_in(std::int64_t uid = kPlayer) {
    sign_in_as(uid, "access-" + std::to_string(uid), "refresh-launcher-0123");
  }

  // Starts the test client with `settings` as if team voice had started with them.
  const std::shared_ptr<voice::VoiceHandle>& install_client(squadcomm::Settings settings = {}) {
    relay_.add_member(kRelayToken, {.uid = kPlayer, .name = "player", .role = TestRelay::Role::kOwner});
    rig_ = std::make_unique<squadcomm::test::ClientRig>(&relay_, kRelayToken, std::move(settings));
    handle_ = std::make_shared<voice::VoiceHandle>(rig_->client, std::make_shared<squadcomm::PttState>());
    voice::voice_part(*engine_)->handle.with([&](std::shared_ptr<voice::VoiceHandle>& slot) { slot = handle_; });
    (void)device_uses();  // the start's own `Use`
    return handle_;
  }

  [[nodiscard]] voice::VoicePart& part() { return *voice::voice_part(*engine_); }
  [[nodiscard]] squadcomm::Settings client_settings() { return squadcomm::settings_snapshot(handle_->client); }
  // The `Use` commands sent since the last call.
  std::vector<squadcomm::DevicePair> device_uses() { return rig_->device_uses(); }
  [[nodiscard]] int notified() const { return rig_->notified->load(); }

  [[nodiscard]] bool has_link(std::int64_t server) { return squadcomm::has_link(handle_->client, server); }

  TestRelay relay_;
  std::unique_ptr<squadcomm::test::ClientRig> rig_;
  std::shared_ptr<voice::VoiceHandle> handle_;
};

}  // namespace vantor::test
