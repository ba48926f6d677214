// The window's requests as data: the voice settings edits applied, and a request printed for
// test output and the recording engine, without the secrets some kinds carry.
#include "ui/model/request.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "support/object_bytes.h"

namespace vantor::ui {
namespace request_test {

using squadcomm::Settings;

std::string printed(const Request& request) {
  std::ostringstream out;
  out << request;
  return out.str();
}

// Each edit changes its own field of the record and nothing else; a switch flips what the record
// holds when it is applied, so applying it twice gives the record back.
TEST(VoiceSettingsEdits, EachChangesItsOwnFieldAlone) {
  Settings start;
  start.input_device = "Built-in";
  start.auto_gain = false;
  const struct {
    const char* name;
    VoiceSettingsEdit edit;
    void (*change)(Settings&);
  } cases[] = {
      {"input device", voice_edit::InputDevice{"USB mic"}, [](Settings& s) { s.input_device = "USB mic"; }},
      {"input device back to the default", voice_edit::InputDevice{""}, [](Settings& s) { s.input_device.clear(); }},
      {"output device", voice_edit::OutputDevice{"Headset"}, [](Settings& s) { s.output_device = "Headset"; }},
      {"profile", voice_edit::Profile{squadcomm::Profile::Custom},
       [](Settings& s) { s.profile = squadcomm::Profile::Custom; }},
      {"auto sensitivity", voice_edit::ToggleAutoSensitivity{}, [](Settings& s) { s.auto_sensitivity = false; }},
      {"auto gain", voice_edit::ToggleAutoGain{}, [](Settings& s) { s.auto_gain = true; }},
      {"suppression", voice_edit::Suppression{squadcomm::Suppression::Off},
       [](Settings& s) { s.suppression = squadcomm::Suppression::Off; }},
      {"mode", voice_edit::Mode{squadcomm::TalkMode::PushToTalk},
       [](Settings& s) { s.mode = squadcomm::TalkMode::PushToTalk; }},
      {"release", voice_edit::PttRelease{250}, [](Settings& s) { s.ptt_release_ms = 250; }},
      {"threshold", voice_edit::Threshold{-30.5f}, [](Settings& s) { s.threshold_db = -30.5f; }},
      {"input volume", voice_edit::InputVolume{180}, [](Settings& s) { s.input_volume = 180; }},
      {"output volume", voice_edit::OutputVolume{0}, [](Settings& s) { s.output_volume = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings want = start;
    c.change(want);
    Settings got = start;
    apply_voice_edit(c.edit, got);
    EXPECT_EQ(got, want);
    if (std::holds_alternative<voice_edit::ToggleAutoSensitivity>(c.edit) ||
        std::holds_alternative<voice_edit::ToggleAutoGain>(c.edit)) {
      apply_voice_edit(c.edit, got);
      EXPECT_EQ(got, start);
    }
  }
}

// What a request holds shows in its print, so a test that compares requests says which differ;
// the passwords and codes of the two-factor kinds never do.
TEST(RequestPrint, ShowsWhatItHoldsAndNoSecret) {
  const struct {
    Request request;
    const char* want;
  } cases[] = {
      {request::OpenLink{"https://vantor.test/status"}, "OpenLink https://vantor.test/status"},
      {request::PickFolder{.moves = true}, "PickFolder moving"},
      {request::Uninstall{.remove_eac = true, .forget_sign_in = true}, "Uninstall eac forget"},
      {request::Uninstall{}, "Uninstall"},
      {request::EditVoiceSettings{voice_edit::InputDevice{"USB mic"}}, "EditVoiceSettings input device \"USB mic\""},
      {request::EditVoiceSettings{voice_edit::OutputVolume{150}}, "EditVoiceSettings output volume 150"},
      {squadcomm::Cmd{squadcomm::Cmd::Mute{true}}, "Cmd mute"},
      {UiAction::code_step(CodeStepCommand::Back), "UiAction 23(1)"},
      {request::OpenTournament{}, "OpenTournament"},
      {request::OpenTournament{7}, "OpenTournament 7"},
      {request::TwoFactorSetup{.method = TwoFactorMethod::App, .password = "hunter22", .code = "123456"},
       "TwoFactorSetup"},
      {request::TwoFactorEnable{"123456"}, "TwoFactorEnable"},
      {request::TwoFactorOff{"hunter22", "123456"}, "TwoFactorOff"},
      {request::NewBackupCodes{"hunter22", "123456"}, "NewBackupCodes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printed(c.request), c.want);
  }
}

// A request's password and code are secrets of their own: what a move leaves of them (the
// frame's list of requests moves them as it grows, and hands them on) holds none of them. Short
// ones live inside the request itself, where the test can see what is left.
TEST(Request, APasswordOrACodeMovedOnLeavesNothingBehind) {
  const Request requests[] = {
      request::TwoFactorSetup{.method = TwoFactorMethod::Email, .password = "hunter22"},
      request::TwoFactorSetup{.method = TwoFactorMethod::App, .password = "hunter22", .code = "654321"},
      request::TwoFactorEnable{"654321"},
      request::TwoFactorOff{"hunter22", "654321"},
      request::NewBackupCodes{"hunter22", "654321"},
  };
  for (const Request& request : requests) {
    Request moved_from = request;
    const Request taken = std::move(moved_from);
    EXPECT_EQ(taken, request);
    const std::string left = vantor::test::object_bytes(moved_from);
    EXPECT_EQ(left.find("ter22"), std::string::npos) << request;
    EXPECT_EQ(left.find("54321"), std::string::npos) << request;
  }
}

// The kind's name: the print up to its first space.
std::string kind_name(const Request& request) {
  const std::string text = printed(request);
  return text.substr(0, text.find(' '));
}

// A request of the kind at `I`, as plain as the kind allows.
template <std::size_t I>
Request of_kind() {
  using Kind = std::variant_alternative_t<I, Request>;
  if constexpr (std::is_same_v<Kind, UiAction>) {
    return UiAction::SignIn;
  } else if constexpr (std::is_same_v<Kind, squadcomm::Cmd>) {
    return squadcomm::Cmd{squadcomm::Cmd::Leave{}};
  } else {
    return Request(std::in_place_index<I>);
  }
}

template <std::size_t... I>
std::set<std::string> kind_names(std::index_sequence<I...> /*kinds*/) {
  return {kind_name(of_kind<I>())...};
}

// Every kind prints a name of its own: a kind added to the vocabulary without one is caught.
TEST(RequestPrint, EveryKindHasItsOwnName) {
  const std::set<std::string> names = kind_names(std::make_index_sequence<std::variant_size_v<Request>>());
  EXPECT_EQ(names.size(), std::variant_size_v<Request>);
  EXPECT_FALSE(names.contains(""));
}

}  // namespace request_test
}  // namespace vantor::ui
