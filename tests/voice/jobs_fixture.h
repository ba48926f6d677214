#pragma once

// The voice jobs against the fake service: a signed-in engine whose voice data belongs to the
// player, with the voice service's answers built from small records, and (for the jobs that
// talk to relays) a voice client on the test relay placed in the engine's voice handle.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/engine/session.h"
#include "squadcomm/client_rig.h"
#include "support/engine_fixture.h"
#include "support/test_relay.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"

namespace vantor::test {

class VoiceJobsTest : public EngineTest {
 protected:
  static constexpr std::int64_t kMe = 7;

  void SetUp() override {
    start_engine();
    sign_in();
  }

  void sign_in() {
    sign_in_as(kMe, "access-one", "refresh-one");
    // What the event pump does on its first pass after the sign-in.
    voice().state.with([](voice::VoiceState& s) { s = voice::VoiceState{.owner_account = kMe}; });
  }

  voice::VoicePart& voice() { return *voice::voice_part(*engine_); }
  voice::VoiceState state() { return voice().state.read(); }
  void edit(const std::function<void(voice::VoiceState&)>& f) { voice().state.with(f); }

  // ---- The voice service's records ----------------------------------------------------------
  static json::Value server(std::int64_t id, const std::string& name, const std::string& role = "member",
                            bool banned = false) {
    return {{"id", id}, {"name", name}, {"role", role}, {"banned", banned}, {"relay", "fra"}};
  }
  static json::Value member(std::int64_t uid, const std::string& name, const std::string& role = "member") {
    return {{"user_id", uid}, {"name", name}, {"role", role}};
  }
  static json::Value message(std::int64_t id, const std::string& text = "hi") {
    return {{"id", id}, {"channel_id", 30}, {"text", text}, {"user", {{"id", kMe}, {"name", "Me"}}}};
  }

  void serve_servers(std::vector<json::Value> servers) {
    service_.answer_json("GET", "/v1/voice/servers", 200, {{"servers", servers}});
  }
  void serve_invites(std::vector<json::Value> invites) {
    service_.answer_json("GET", "/v1/voice/invites", 200, {{"invites", invites}});
  }
  void serve_details(std::int64_t id, const std::string& name, const std::string& role,
                     std::vector<json::Value> members = {}) {
    service_.answer_json("GET", "/v1/voice/servers/" + std::to_string(id), 200,
                         {{"server", server(id, name, role)},
                          {"channels", {{{"id", 30}, {"name", "general"}, {"kind", "text"}}}},
                          {"members", members}});
  }
  void serve_error(const std::string& method, const std::string& path, int status, const std::string& code) {
    service_.answer_json(method, path, status, {{"error", code}});
  }
};

// A voice client on the test relay's server (77) as the player (7, its owner), held by the
// engine's voice handle as if team voice had started, its link connected.
class RelayJobsTest : public VoiceJobsTest {
 protected:
  static constexpr std::int64_t kServer = 77;

  void SetUp() override {
    VoiceJobsTest::SetUp();
    relay_.add_member("tok-me", {.uid = kMe, .name = "Me", .role = TestRelay::Role::kOwner});
    rig_ = std::make_unique<squadcomm::test::ClientRig>(&relay_, "tok-me");
    voice().handle.with([&](auto& slot) { slot = std::make_shared<voice::VoiceHandle>(rig_->client, nullptr); });
    squadcomm::ensure_link(rig_->client, kServer);
    ASSERT_TRUE(relay_.wait_for_member(kMe));
    ASSERT_TRUE(rig_->wait_state<squadcomm::link_state::Connected>(kServer));
  }
  void TearDown() override {
    voice().handle.with([](auto& slot) { slot.reset(); });
    rig_.reset();
  }

  TestRelay relay_;
  std::unique_ptr<squadcomm::test::ClientRig> rig_;
};

}  // namespace vantor::test
