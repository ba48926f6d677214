// The voice settings panel on a headless toolkit context: clicks on its controls and the
// requests, and the settings edits, they give.
#include "ui/voice/settings_panel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../headless_gui.h"
#include "imgui_internal.h"

namespace vantor::ui::voice {
namespace settings_panel_test {

using squadcomm::Profile;
using squadcomm::Settings;
using squadcomm::TalkMode;
using testing::HeadlessGui;
using vantor::voice::VoiceSnapshot;

// The panel is drawn in the whole window from (20, 20), 566 wide, so that every block is on
// screen without scrolling.
constexpr float kX = 20;
constexpr float kTop = 20;
constexpr float kWidth = 566;

struct Panel {
  HeadlessGui gui;
  float height = 0;

  // Press and release at `at`; the first request the panel gave.
  std::optional<Request> click(const VoiceSnapshot& snapshot, ImVec2 at) {
    const VoiceSettingsModel model = build_voice_settings(snapshot);
    std::optional<Request> first;
    const auto draw = [&] {
      std::optional<Request> request;
      height = voice_settings_panel(model, kX, kTop, kWidth, request);
      if (request && !first) first = std::move(request);
      return false;
    };
    gui.click(at, draw);
    return first;
  }
  // A drag: pressed at `from`, moved to each point with two frames drawn at each while held,
  // released at the last; the last request the panel gave.
  std::optional<Request> drag(const VoiceSnapshot& snapshot, ImVec2 from, const std::vector<ImVec2>& moves) {
    const VoiceSettingsModel model = build_voice_settings(snapshot);
    std::optional<Request> last;
    const auto frame = [&] {
      gui.frame([&] {
        std::optional<Request> request;
        height = voice_settings_panel(model, kX, kTop, kWidth, request);
        if (request) last = std::move(request);
      });
    };
    gui.mouse(from, false);
    frame();
    gui.mouse(from, true);
    frame();
    for (const ImVec2 to : moves) {
      gui.mouse(to, true);
      frame();
      frame();
    }
    gui.mouse(moves.back(), false);
    frame();
    return last;
  }
  // One frame without input.
  void idle(const VoiceSnapshot& snapshot) {
    const VoiceSettingsModel model = build_voice_settings(snapshot);
    gui.frame([&] {
      std::optional<Request> request;
      height = voice_settings_panel(model, kX, kTop, kWidth, request);
    });
  }
};

// The settings after the request's edit; fails the test when the request isn't an edit.
std::optional<Settings> edited(const VoiceSnapshot& snapshot, const std::optional<Request>& request) {
  if (!request) return std::nullopt;
  const auto* edit = std::get_if<request::EditVoiceSettings>(&*request);
  EXPECT_NE(edit, nullptr);
  if (edit == nullptr) return std::nullopt;
  Settings settings = snapshot.settings;
  apply_voice_edit(edit->edit, settings);
  return settings;
}

// The voice command of kind C that the request is; none when it is not one.
template <class C>
const C* command_of(const std::optional<Request>& request) {
  const auto* command = request ? std::get_if<squadcomm::Cmd>(&*request) : nullptr;
  return command ? std::get_if<C>(&command->value) : nullptr;
}

VoiceSnapshot with(const std::function<void(VoiceSnapshot&)>& change) {
  VoiceSnapshot snapshot = vantor::voice::empty_voice_snapshot();
  change(snapshot);
  return snapshot;
}

// The child window the settings area scrolls in, as the last frame left it.
const ImGuiWindow* settings_area_window() {
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(window->Name).find("voice-settings") != std::string_view::npos) return window;
  }
  return nullptr;
}

// Block tops for a profile other than custom: the mode row at F = T + 228, the talk block at
// C = F + 64; in voice activity the volumes start at C + 60.
constexpr float kModeRow = kTop + 228 + 20;
constexpr float kTalk = kTop + 228 + 64;
constexpr float kVolumes = kTalk + 60;

TEST(VoiceSettingsPanel, ControlsGiveTheirEdit) {
  struct Case {
    const char* name;
    std::function<void(VoiceSnapshot&)> setup;
    ImVec2 at;
    std::function<void(Settings&)> expected;  // applied to the snapshot's settings
  };
  const float slider = kX + 160;
  const Case cases[] = {
      {"the STUDIO row",
       [](VoiceSnapshot&) {},
       {kX + 300, kTop + 82 + 46 + 22},
       [](Settings& s) { s.profile = Profile::Studio; }},
      {"the CUSTOM row, from an absent profile",
       [](VoiceSnapshot& s) { s.settings.profile.reset(); },
       {kX + 40, kTop + 82 + 92 + 10},
       [](Settings& s) { s.profile = Profile::Custom; }},
      {"PUSH TO TALK",
       [](VoiceSnapshot&) {},
       {kX + 10, kModeRow + 16},
       [](Settings& s) { s.mode = TalkMode::PushToTalk; }},
      {"the microphone volume, three quarters along",
       [](VoiceSnapshot&) {},
       {slider + 165.4f, kVolumes + 24 + 10},
       [](Settings& s) { s.input_volume = 150; }},
      {"everyone's volume at its left end",
       [](VoiceSnapshot&) {},
       {slider - 4, kVolumes + 52 + 10},
       [](Settings& s) { s.output_volume = 0; }},
      {"the manual threshold, in whole dB",
       [](VoiceSnapshot& s) { s.settings.profile = Profile::Studio; },
       {kX + 151, kTalk + 22 + 10},
       [](Settings& s) { s.threshold_db = -42; }},
      {"the release delay, in 10 ms steps",
       [](VoiceSnapshot& s) {
         s.settings.mode = TalkMode::PushToTalk;
         s.ptt_status = squadcomm::ptt_backend::Evdev{};
       },
       // One reach row (18 high at most): the delay row at C + 60 + 18 + 12.
       {slider + 73.2f, kTalk + 90 + 10},
       [](Settings& s) { s.ptt_release_ms = 330; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel;
    const VoiceSnapshot snapshot = with(c.setup);
    const std::optional<Settings> result = edited(snapshot, panel.click(snapshot, c.at));
    Settings expected = snapshot.settings;
    c.expected(expected);
    EXPECT_EQ(result, std::optional<Settings>(expected));
  }
}

// Each slider follows a drag to its release, over several frames and off the slider's row.
TEST(VoiceSettingsPanel, SlidersFollowADragToTheRelease) {
  struct Case {
    const char* name;
    std::function<void(VoiceSnapshot&)> setup;
    ImVec2 from;
    std::vector<ImVec2> moves;
    std::function<void(Settings&)> expected;
  };
  const float slider = kX + 160;
  const float mic = kVolumes + 24 + 10;
  const float everyone = kVolumes + 52 + 10;
  const float threshold = kTalk + 22 + 10;
  const float release = kTalk + 90 + 10;
  const auto studio = [](VoiceSnapshot& s) { s.settings.profile = Profile::Studio; };
  const auto ptt = [](VoiceSnapshot& s) {
    s.settings.mode = TalkMode::PushToTalk;
    s.ptt_status = squadcomm::ptt_backend::Evdev{};
  };
  const Case cases[] = {
      {"the microphone volume, leftwards in steps",
       [](VoiceSnapshot&) {},
       {slider + 165, mic},
       {{slider + 140, mic}, {slider + 90, mic}, {slider + 44, mic}},
       [](Settings& s) { s.input_volume = 40; }},
      {"everyone's volume, off its row and back",
       [](VoiceSnapshot&) {},
       {slider + 20, everyone},
       {{slider + 80, everyone + 60}, {slider + 150, everyone - 90}, {slider + 198, everyone + 3}},
       [](Settings& s) { s.output_volume = 180; }},
      {"the manual threshold, released far below",
       studio,
       {kX + 151, threshold},
       {{kX + 170, threshold}, {kX + 200, threshold + 200}},
       [](Settings& s) { s.threshold_db = -30; }},
      {"the release delay, past its end",
       ptt,
       {slider + 73.2f, release},
       {{slider + 150, release}, {slider + 500, release}},
       [](Settings& s) { s.ptt_release_ms = 1000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel;
    const VoiceSnapshot snapshot = with(c.setup);
    Settings expected = snapshot.settings;
    c.expected(expected);
    EXPECT_EQ(edited(snapshot, panel.drag(snapshot, c.from, c.moves)), std::optional<Settings>(expected));
  }
}

TEST(VoiceSettingsPanel, CustomBlockFlipsItsBoxesAndPushesTheRestDown) {
  const VoiceSnapshot custom = with([](VoiceSnapshot& s) {
    s.settings.profile = Profile::Custom;
    s.settings.echo_cancellation = true;  // carried, but nothing processes it yet
  });
  const float f = kTop + 228;
  struct Case {
    const char* name;
    ImVec2 at;
    std::function<void(Settings&)> expected;
  };
  const Case cases[] = {
      {"automatic sensitivity", {kX + 5, f + 8}, [](Settings& s) { s.auto_sensitivity = false; }},
      {"automatic gain", {kX + 5, f + 28 + 8}, [](Settings& s) { s.auto_gain = false; }},
      {"the mode row moved down by 126",
       {kX + 10, kModeRow + 126 + 16},
       [](Settings& s) { s.mode = TalkMode::PushToTalk; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel;
    Settings expected = custom.settings;
    c.expected(expected);
    EXPECT_EQ(edited(custom, panel.click(custom, c.at)), std::optional<Settings>(expected));
  }

  // Echo cancellation is inert whatever the settings say.
  Panel panel;
  EXPECT_EQ(panel.click(custom, {kX + 5, f + 58 + 36 + 8}), std::nullopt);
  // Without the custom block the panel is 126 shorter.
  Panel plain;
  (void)plain.click(vantor::voice::empty_voice_snapshot(), {0, 0});
  EXPECT_FLOAT_EQ(panel.height - plain.height, 126);
}

TEST(VoiceSettingsPanel, ClicksThatChangeNothingGiveNoRequest) {
  const struct {
    const char* name;
    TalkMode mode;
    ImVec2 at;
  } cases[] = {
      {"the selected profile row", TalkMode::VoiceActivity, {kX + 300, kTop + 82 + 22}},
      {"the caption between blocks", TalkMode::VoiceActivity, {kX + 5, kTop + 66}},
      // 101.8 % snaps back to the stored 100 %.
      {"a volume within its step", TalkMode::VoiceActivity, {kX + 160 + 112, kVolumes + 24 + 10}},
      // 22.7 ms snaps back to the stored 20 ms.
      {"the release delay within its step", TalkMode::PushToTalk, {kX + 160 + 5, kTalk + 90 + 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel;
    const VoiceSnapshot snapshot = with([&](VoiceSnapshot& s) {
      s.settings.mode = c.mode;
      s.ptt_status = squadcomm::ptt_backend::Evdev{};
    });
    EXPECT_EQ(panel.click(snapshot, c.at), std::nullopt);
  }
}

TEST(VoiceSettingsPanel, KeyCaptureAndHearMyselfButtons) {
  const VoiceSnapshot ptt = with([](VoiceSnapshot& s) {
    s.settings.mode = TalkMode::PushToTalk;
    s.ptt_status = squadcomm::ptt_backend::Evdev{};
  });
  const ImVec2 set_key{kX + 308 + 10, kTalk + 22 + 14};
  Panel panel;
  auto request = panel.click(ptt, set_key);
  ASSERT_NE(command_of<squadcomm::Cmd::CaptureKey>(request), nullptr);
  EXPECT_TRUE(command_of<squadcomm::Cmd::CaptureKey>(request)->on);

  VoiceSnapshot capturing = ptt;
  capturing.capturing = true;
  request = panel.click(capturing, set_key);
  ASSERT_NE(command_of<squadcomm::Cmd::CaptureKey>(request), nullptr);
  EXPECT_FALSE(command_of<squadcomm::Cmd::CaptureKey>(request)->on);

  // HEAR MYSELF sits at H = V + 82, with V = C + 60 in voice activity.
  const ImVec2 hear{kX + 10, kVolumes + 82 + 14};
  request = panel.click(vantor::voice::empty_voice_snapshot(), hear);
  ASSERT_NE(command_of<squadcomm::Cmd::Loopback>(request), nullptr);
  EXPECT_TRUE(command_of<squadcomm::Cmd::Loopback>(request)->on);
  request = panel.click(with([](VoiceSnapshot& s) { s.client.loopback = true; }), hear);
  ASSERT_NE(command_of<squadcomm::Cmd::Loopback>(request), nullptr);
  EXPECT_FALSE(command_of<squadcomm::Cmd::Loopback>(request)->on);
  // In a voice session the button is disabled.
  EXPECT_EQ(panel.click(with([](VoiceSnapshot& s) {
                          s.client.voice = squadcomm::VoiceSession{1, 2};
                        }),
                        hear),
            std::nullopt);
}

// Tab reaches each slider like every other control, and the area scrolls to show its focus
// frame; there the arrows move it by one step of what it sets, and keep the keyboard on it.
TEST(VoiceSettingsPanel, TabReachesTheSlidersAndTheArrowsMoveThem) {
  struct Case {
    const char* key;
    ImGuiKey_ arrow;
    std::function<void(Settings&)> expected;
  };
  const Case cases[] = {
      {"voice-ptt-release", ImGuiKey_RightArrow, [](Settings& s) { s.ptt_release_ms += 10; }},
      {"voice-vol-in", ImGuiKey_LeftArrow, [](Settings& s) { s.input_volume -= 5; }},
      {"voice-vol-out", ImGuiKey_RightArrow, [](Settings& s) { s.output_volume += 5; }},
  };
  const VoiceSnapshot ptt = with([](VoiceSnapshot& s) {
    s.settings.mode = TalkMode::PushToTalk;
    s.ptt_status = squadcomm::ptt_backend::Evdev{};
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    HeadlessGui gui;
    const ImGuiID slider = widget_id("voice-slider", c.key);
    std::optional<Request> request;
    const auto draw = [&](bool tab) {
      gui.frame([&] {
        if (auto r = draw_voice_settings(ptt)) request = std::move(r);
        if (tab) move_keyboard_focus(false);
      });
    };
    bool reached = false;
    for (int press = 0; press < 40 && !reached; ++press) {
      draw(true);
      draw(false);
      reached = has_keyboard_focus(slider);
    }
    ASSERT_TRUE(reached);
    ASSERT_EQ(request, std::nullopt);
    const ImGuiWindow* area = settings_area_window();
    ASSERT_NE(area, nullptr);
    int frame_points = 0;
    for (const ImDrawVert& v : area->DrawList->VtxBuffer) {
      if (v.col != focus_colour()) continue;
      ++frame_points;
      EXPECT_TRUE(area->InnerClipRect.Contains(v.pos)) << v.pos.x << ", " << v.pos.y;
    }
    EXPECT_GT(frame_points, 0);
    gui.press(c.arrow);
    draw(false);
    EXPECT_TRUE(has_keyboard_focus(slider));  // the arrow moved the knob, not the focus
    Settings expected = ptt.settings;
    c.expected(expected);
    EXPECT_EQ(edited(ptt, request), std::optional<Settings>(expected));
  }
}

TEST(VoiceSettingsPanel, DesktopShortcutOnlyWhenTheDesktopRefused) {
  VoiceSnapshot snapshot = with([](VoiceSnapshot& s) {
    s.settings.mode = TalkMode::PushToTalk;
    s.ptt_status = squadcomm::ptt_backend::PortalRefused{"the desktop said no"};
  });
  const ImVec2 shortcut{kX + kWidth - 200, kTalk + 56 + 14};
  Panel panel;
  const auto request = panel.click(snapshot, shortcut);
  ASSERT_TRUE(request.has_value());
  EXPECT_NE(command_of<squadcomm::Cmd::PttSetup>(request), nullptr);
  snapshot.ptt_status = squadcomm::ptt_backend::Evdev{};
  EXPECT_EQ(panel.click(snapshot, shortcut), std::nullopt);
}

// The microphone box opened, then an entry of its list picked: the entry's name is the edit;
// the entry already chosen gives none.
TEST(VoiceSettingsPanel, DeviceListPicks) {
  struct Case {
    const char* name;
    std::string current;
    std::size_t entry;  // 0 is "System default"
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"another device", "", 2, "Built-in Audio"},
      {"back to the default", "USB Headset", 0, ""},
      {"the default from a lost device", "Old Mic", 0, ""},
      {"the entry already chosen", "USB Headset", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceSnapshot snapshot = vantor::voice::empty_voice_snapshot();
    snapshot.inputs = {"USB Headset", "Built-in Audio"};
    snapshot.settings.input_device = c.current;
    Panel panel;
    EXPECT_EQ(panel.click(snapshot, {kX + 100, kTop + 34}), std::nullopt);  // opens the list
    panel.idle(snapshot);                                                   // the list takes its place below the box
    const ImGuiWindow* list = nullptr;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
      if ((window->Flags & ImGuiWindowFlags_Popup) && window->Active) list = window;
    }
    ASSERT_NE(list, nullptr);
    const float row = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 at{list->ContentRegionRect.Min.x + 20,
                    list->ContentRegionRect.Min.y + row * static_cast<float>(c.entry) + ImGui::GetTextLineHeight() / 2};
    const std::optional<Request> request = panel.click(snapshot, at);
    if (!c.stored) {
      EXPECT_EQ(request, std::nullopt);
      continue;
    }
    const std::optional<Settings> result = edited(snapshot, request);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->input_device, *c.stored);
  }
}

TEST(VoiceSettingsPanel, PreviewDropsEveryRequest) {
  VoicePageState page;
  const VoiceSnapshot snapshot = vantor::voice::empty_voice_snapshot();
  Requests none;
  const VoiceView preview{.page = page, .snap = snapshot, .requests = none};
  apply_settings_request(preview, squadcomm::Cmd{squadcomm::Cmd::Loopback{true}});
  apply_settings_request(preview, request::EditVoiceSettings{voice_edit::InputVolume{5}});
  EXPECT_FALSE(page.hear_myself);
}

TEST(VoiceSettingsPanel, AreaScrollsOverTheTab) {
  HeadlessGui gui;
  std::optional<Request> request;
  const VoiceSnapshot snapshot = vantor::voice::empty_voice_snapshot();
  const ImVec2 studio{kVoiceSettingsArea.min.x + 300, kVoiceSettingsArea.min.y + 82 + 46 + 22};
  gui.click(studio, [&] {
    if (auto r = draw_voice_settings(snapshot)) request = std::move(r);
    return false;
  });
  const std::optional<Settings> result = edited(snapshot, request);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->profile, Profile::Studio);
  // The panel is taller than the area, so it scrolls.
  const ImGuiWindow* child = settings_area_window();
  ASSERT_NE(child, nullptr);
  EXPECT_GT(child->ScrollMax.y, 0);
}

}  // namespace settings_panel_test
}  // namespace vantor::ui::voice
