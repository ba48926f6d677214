// The window's team-voice work each frame, driven through the application's logic with a
// recording engine: the pump's in-view flag, the microphone test and hear-myself, key capture,
// push to talk held in the window, the repaint, Escape on the page and the preview's sample.
#include "ui/app/voice_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "imgui_internal.h"
#include "support/eventually.h"
#include "support/fake_window.h"
#include "ui/app/app.h"
#include "ui/kit/widgets.h"
#include "ui/pages/page_frames.h"
#include "ui/preview/voice_sample.h"
#include "ui/recording_engine.h"

namespace vantor::ui {
namespace voice_window_test {

using namespace std::chrono_literals;
using testing::RecordingEngine;
using voice::VoiceTab;

// Builds a launcher app on the team-voice page over a RecordingEngine whose voice client is ready
// and whose screen is Ready. It keeps a raw pointer to the engine the app owns, so tests can set
// the engine's state and read the calls it recorded.
class VoiceWindow : public ::testing::Test {
 protected:
  VoiceWindow() {
    auto owned = std::make_unique<RecordingEngine>();
    // The pointer is taken before the unique_ptr is moved into start.
    engine = owned.get();
    engine->state.screen = Screen::Ready;
    engine->voice.ready = true;
    AppStart start;
    start.engine = std::move(owned);
    start.start_page = Page::TeamVoice;
    app = std::make_unique<LauncherApp>(std::move(start));
  }
  // One frame's logic; the engine calls it made.
  std::vector<std::string> run(const FrameInput& input = {}) {
    // Clearing first makes the returned list hold only this frame's calls.
    engine->calls.clear();
    Frame frame(input, window, drag);
    app->logic(frame);
    return engine->calls;
  }
  // Builds input with a single key press; repeat marks an auto-repeat, which key capture does not
  // take.
  static FrameInput key_press(Key key, bool repeat = false) {
    FrameInput input;
    input.keys.push_back({.key = key, .pressed = true, .repeat = repeat});
    return input;
  }

  RecordingEngine* engine = nullptr;
  std::unique_ptr<LauncherApp> app;
  test::FakeWindow window;
  DragArea drag;
};

using Calls = std::vector<std::string>;

// One app runs through these frames in order. Each row's expected calls are only the change from
// the row before, so the mic test is switched on once when Settings becomes visible and off once
// when it stops. The pump's in-view flag and the 80 ms check follow the same visibility.
TEST_F(VoiceWindow, MicTestIsOnExactlyWhileSettingsShowsInAVisibleWindow) {
  const struct {
    const char* name;
    Page page;
    VoiceTab tab;
    bool hidden_to_tray;
    bool playing;  // the game runs: the window is put away
    bool minimized;
    bool in_view;
    Calls calls;
  } steps[] = {
      {"channels tab", Page::TeamVoice, VoiceTab::Channels, false, false, false, true, {}},
      {"settings tab", Page::TeamVoice, VoiceTab::Settings, false, false, false, true, {"mic test on"}},
      {"still there: no second call", Page::TeamVoice, VoiceTab::Settings, false, false, false, true, {}},
      {"minimised", Page::TeamVoice, VoiceTab::Settings, false, false, true, false, {"mic test off"}},
      {"restored", Page::TeamVoice, VoiceTab::Settings, false, false, false, true, {"mic test on"}},
      {"hidden to the tray", Page::TeamVoice, VoiceTab::Settings, true, false, false, false, {"mic test off"}},
      {"shown again", Page::TeamVoice, VoiceTab::Settings, false, false, false, true, {"mic test on"}},
      {"put away while the game runs",
       Page::TeamVoice,
       VoiceTab::Settings,
       false,
       true,
       false,
       false,
       {"mic test off"}},
      {"back", Page::TeamVoice, VoiceTab::Settings, false, false, false, true, {"mic test on"}},
      {"another page keeps the tab", Page::Settings, VoiceTab::Settings, false, false, false, false, {"mic test off"}},
      {"relay tab", Page::TeamVoice, VoiceTab::Relay, false, false, false, true, {}},
  };
  // Rows depend on their order: each starts from the mic-test state the previous row left, which
  // is why the relay tab right after another page needs no call.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    app->current_page = s.page;
    app->voice_page.tab = s.tab;
    app->hidden_to_tray = s.hidden_to_tray;
    engine->state.screen = s.playing ? Screen::Playing : Screen::Ready;
    FrameInput input;
    input.minimized = s.minimized;
    // Cleared so that each frame must pump the voice exactly once.
    engine->voice_pumps.clear();
    EXPECT_EQ(run(input), s.calls);
    EXPECT_EQ(engine->voice_pumps, std::vector<bool>{s.in_view});
    // The shortest check is 80 ms exactly when the page is in view.
    EXPECT_EQ(window.take_shortest_check() == 80ms, s.in_view);
  }
}

// While the page shows, the window looks every 80 ms and builds a frame only when a level, a
// countdown or a presence it shows has changed.
TEST_F(VoiceWindow, TheCheckBetweenFramesAsksForAFrameOnlyWhenSomethingShownChanged) {
  // A retry countdown 5.5 s away, so the page has a countdown to watch whose shown seconds should
  // stay put while the cases run.
  const auto retrying = squadcomm::link_state::Retrying{"timed out", std::chrono::steady_clock::now() + 5500ms};
  const struct {
    const char* name;
    // change alters the engine's voice snapshot between a frame and the check; repaint says
    // whether that check must ask for a frame.
    void (*change)(vantor::voice::VoiceSnapshot&);
    bool repaint;
  } cases[] = {
      {"nothing", [](vantor::voice::VoiceSnapshot&) {}, false},
      {"a level below what a meter shows", [](vantor::voice::VoiceSnapshot& v) { v.client.mic_level += 0.001f; },
       false},
      {"the microphone's level", [](vantor::voice::VoiceSnapshot& v) { v.client.mic_level += 0.05f; }, true},
      {"someone speaking",
       [](vantor::voice::VoiceSnapshot& v) {
         v.client.speaking = {{12, 0.6f}};
       },
       true},
      {"a presence",
       [](vantor::voice::VoiceSnapshot& v) { v.client.links[77].presence[5] = {squadcomm::PresenceMember{.uid = 12}}; },
       true},
      {"the key reader took a key", [](vantor::voice::VoiceSnapshot& v) { v.capturing = false; }, true},
  };
  // Each case resets the snapshot to the same baseline and runs a frame, so the frame has recorded
  // what it showed before change is applied.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine->voice.client.mic_level = 0.3f;
    engine->voice.client.links[77].state = retrying;
    engine->voice.client.links[77].presence.clear();
    engine->voice.client.speaking.clear();
    engine->voice.capturing = true;
    run();
    // Taking the check clears it, so the read after app->check sees only what that check armed.
    ASSERT_EQ(window.take_shortest_check(), 80ms);
    const int repaints = window.repaints();
    c.change(engine->voice);
    app->check(window);
    EXPECT_EQ(window.repaints() - repaints, c.repaint ? 1 : 0);
    // A check that asks for a frame arms no further check; one that finds nothing arms the next 80
    // ms look.
    EXPECT_EQ(window.take_shortest_check(), c.repaint ? std::nullopt : std::optional(80ms));
  }
  // The countdown's whole seconds: the check after the next second's turn asks for a frame.
  engine->voice.client.links[77].state =
      squadcomm::link_state::Retrying{"timed out", std::chrono::steady_clock::now() + 1500ms};
  run();
  const int repaints = window.repaints();
  app->check(window);
  EXPECT_EQ(window.repaints(), repaints);
  // eventually repeats the check until a repaint arrives or its bounded wait ends.
  EXPECT_TRUE(vantor::test::eventually([&] {
    app->check(window);
    return window.repaints() > repaints;
  }));

  // Away from the page, the voice is not looked at: a changed level builds no frame, and only
  // the window's own check at rest comes.
  app->current_page = Page::Settings;
  (void)window.take_shortest_check();
  run();
  EXPECT_EQ(window.take_shortest_check(), std::nullopt);  // the state is busy: frames come anyway
  const int away = window.repaints();
  engine->voice.client.mic_level += 0.3f;
  app->check(window);
  EXPECT_EQ(window.repaints(), away);
  // Only the window's own kRestCheckEvery check is armed; the changed level is not looked at.
  EXPECT_EQ(window.take_shortest_check(), std::optional<std::chrono::milliseconds>(kRestCheckEvery));
}

// Without a ready client, a pressed and held F on the Settings tab with capture on records no
// calls: no mic test, no capture and no push to talk. The pump still runs with the page in view.
TEST_F(VoiceWindow, WithoutAVoiceClientOnlyThePumpRuns) {
  engine->voice.ready = false;
  app->voice_page.tab = VoiceTab::Settings;
  FrameInput input = key_press(Key::F);
  input.keys_down[static_cast<int>(Key::F)] = true;
  engine->voice.capturing = true;
  EXPECT_EQ(run(input), Calls{});
  EXPECT_EQ(engine->voice_pumps, std::vector<bool>{true});
}

// hear_myself marks a loopback the page started. Leaving Settings asks for loopback off before mic
// test off, and the flag drops only in a later frame, once the client reports the loopback off.
TEST_F(VoiceWindow, HearMyselfStopsWhenSettingsStopsShowing) {
  app->voice_page.tab = VoiceTab::Settings;
  engine->voice.client.loopback = true;
  app->voice_page.hear_myself = true;
  EXPECT_EQ(run(), Calls{"mic test on"});
  app->voice_page.tab = VoiceTab::Members;
  EXPECT_EQ(run(), (Calls{"loopback off", "mic test off"}));
  EXPECT_TRUE(app->voice_page.hear_myself);  // until the loopback is seen off
  engine->voice.client.loopback = false;
  EXPECT_EQ(run(), Calls{});
  EXPECT_FALSE(app->voice_page.hear_myself);

  // A loopback the page didn't start is left alone.
  engine->voice.client.loopback = true;
  // hear_myself is now false, so a loopback seen on asks for nothing.
  EXPECT_EQ(run(), Calls{});
}

// Capture records the first eligible press of the frame: named keys are looked at before pointer
// buttons, and only real presses count, not repeats or releases.
TEST_F(VoiceWindow, KeyCaptureTakesTheFirstNamedPressOrAPointerButton) {
  engine->voice.capturing = true;
  const auto with_button = [](PointerButton b) {
    FrameInput input;
    input.pointer_buttons.push_back({.button = b, .pressed = true});
    return input;
  };
  // Enter has no capture name, so F, the next press, is taken and G after it is not.
  FrameInput enter_then_f = key_press(Key::Enter);
  enter_then_f.keys.push_back({.key = Key::F, .pressed = true});
  enter_then_f.keys.push_back({.key = Key::G, .pressed = true});
  // A key and the middle button in the same frame: the key wins.
  FrameInput key_and_button = key_press(Key::Num7);
  key_and_button.pointer_buttons.push_back({.button = PointerButton::Middle, .pressed = true});
  FrameInput released;
  released.keys.push_back({.key = Key::F, .pressed = false});
  const struct {
    const char* name;
    FrameInput input;
    Calls calls;
  } cases[] = {
      {"a key without a name is skipped", enter_then_f, {"captured F"}},
      {"a repeat isn't a press", key_press(Key::F, true), {}},
      {"a release isn't a press", released, {}},
      {"keys before buttons", key_and_button, {"captured 7"}},
      {"middle button", with_button(PointerButton::Middle), {"captured MOUSE3"}},
      {"first side button", with_button(PointerButton::Extra1), {"captured MOUSE4"}},
      {"second side button", with_button(PointerButton::Extra2), {"captured MOUSE5"}},
      {"the primary button has no name", with_button(PointerButton::Primary), {}},
      {"Escape is offered as ESC", key_press(Key::Escape), {"captured ESC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for every case, so each one starts armed whatever the previous case's capture did.
    engine->voice.capturing = true;
    EXPECT_EQ(run(c.input), c.calls);
  }
  // With capture off, a press records nothing.
  engine->voice.capturing = false;
  EXPECT_EQ(run(key_press(Key::F)), Calls{});
}

// Input with one key held down rather than pressed this frame; push to talk reads held keys.
FrameInput holding(Key key) {
  FrameInput input;
  input.keys_down[static_cast<int>(key)] = true;
  return input;
}

// The key counts as held only in PushToTalk mode, with a focused window, no text field holding the
// keyboard and no capture armed, and only for a known key name. A lower-case name matches too.
// Alt, Ctrl and Shift names read the shared modifier flags, so RALT is read from alt and LCTRL
// from ctrl, and MOUSE4 and MOUSE5 read the side buttons.
TEST(WindowPttReading, TheConfiguredKeyIsReadOnlyWhenNothingElseTakesTheKeys) {
  squadcomm::Settings ptt;
  ptt.mode = squadcomm::TalkMode::PushToTalk;
  ptt.ptt_key = "F";
  // Copies the push-to-talk settings with a different key name.
  const auto with = [&](std::string key) {
    squadcomm::Settings s = ptt;
    s.ptt_key = std::move(key);
    return s;
  };
  squadcomm::Settings activity = ptt;
  activity.mode = squadcomm::TalkMode::VoiceActivity;

  FrameInput typing = holding(Key::F);
  typing.widget_has_keyboard = true;
  FrameInput unfocused = holding(Key::F);
  unfocused.focused = false;
  FrameInput alt;
  alt.modifiers.alt = true;
  FrameInput ctrl;
  ctrl.modifiers.ctrl = true;
  FrameInput shift;
  shift.modifiers.shift = true;
  FrameInput side;
  side.buttons_down[static_cast<int>(PointerButton::Extra1)] = true;
  FrameInput typing_side = side;
  typing_side.widget_has_keyboard = true;

  const struct {
    const char* name;
    FrameInput input;
    squadcomm::Settings settings;
    bool capturing;
    bool held;
  } cases[] = {
      {"the key is down", holding(Key::F), ptt, false, true},
      {"another key is down", holding(Key::G), ptt, false, false},
      {"a lower-case name", holding(Key::F), with("f"), false, true},
      {"typing in a text field never talks", typing, ptt, false, false},
      {"a text field keeps a mouse key too", typing_side, with("MOUSE4"), false, false},
      {"an unfocused window", unfocused, ptt, false, false},
      {"capture armed", holding(Key::F), ptt, true, false},
      {"voice activity", holding(Key::F), activity, false, false},
      {"no key set", holding(Key::F), with(""), false, false},
      {"an unknown key", holding(Key::F), with("NOPE"), false, false},
      {"right Alt reads the Alt modifier", alt, with("RALT"), false, true},
      {"left Ctrl", ctrl, with("LCTRL"), false, true},
      {"Shift is not Ctrl", shift, with("RCTRL"), false, false},
      {"left Shift", shift, with("LSHIFT"), false, true},
      {"first side button", side, with("MOUSE4"), false, true},
      {"second side button isn't down", side, with("MOUSE5"), false, false},
      {"a digit", holding(Key::Num7), with("7"), false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_ptt_reading(c.input, c.settings, c.capturing), c.held) << c.name;
  }
}

// The client hears of push to talk only when the reading changes. It gets held, then released once
// a text field takes the keyboard even with F still down, then held again, then released with
// nothing down.
TEST_F(VoiceWindow, PushToTalkHeldReachesTheClientOnlyOnChangesAndNotWhileTyping) {
  engine->voice.settings.mode = squadcomm::TalkMode::PushToTalk;
  engine->voice.settings.ptt_key = "F";
  EXPECT_EQ(run(holding(Key::F)), Calls{"ptt held"});
  EXPECT_EQ(run(holding(Key::F)), Calls{});
  FrameInput typing = holding(Key::F);
  typing.widget_has_keyboard = true;
  EXPECT_EQ(run(typing), Calls{"ptt released"});
  EXPECT_EQ(run(typing), Calls{});
  EXPECT_EQ(run(holding(Key::F)), Calls{"ptt held"});
  EXPECT_EQ(run(), Calls{"ptt released"});
}

// voice_page_back clears one thing per call and returns true: first the page's editing state, then
// the armed capture. It returns false once nothing is left.
TEST_F(VoiceWindow, EscapeClearsThePageStatesThenTheKeyCapture) {
  app->voice_page.editing = true;
  engine->capture_armed = true;
  EXPECT_TRUE(voice_page_back(*app));
  EXPECT_FALSE(app->voice_page.editing);
  EXPECT_TRUE(engine->capture_armed);
  EXPECT_TRUE(voice_page_back(*app));
  EXPECT_FALSE(engine->capture_armed);
  EXPECT_FALSE(voice_page_back(*app));
}

// Whole frames: the capture's reader takes the Escape in the frame's logic and ends the
// capture; the same press must not also leave the page.
TEST(VoiceWindowFrames, EscapeDuringKeyCaptureOnlyCancelsTheCapture) {
  auto owned = std::make_unique<RecordingEngine>();
  RecordingEngine* engine = owned.get();
  engine->state.screen = Screen::Ready;
  engine->voice.ready = true;
  engine->voice.capturing = true;
  engine->capture_armed = true;
  AppStart start;
  start.engine = std::move(owned);
  start.start_page = Page::TeamVoice;
  testing::PageFrames frames(std::make_unique<LauncherApp>(std::move(start)));
  frames.app->voice_page.tab = VoiceTab::Settings;
  frames.app->voice_page.editing = true;
  // A first empty frame draws the page before Escape arrives.
  frames.frame();
  FrameInput escape;
  escape.keys.push_back({.key = Key::Escape, .pressed = true});

  // The capture takes this Escape, so page, tab and editing all stay as they were.
  frames.frame(escape);
  EXPECT_EQ(frames.app->current_page, Page::TeamVoice);
  EXPECT_EQ(frames.app->voice_page.tab, VoiceTab::Settings);
  EXPECT_TRUE(frames.app->voice_page.editing);
  EXPECT_FALSE(engine->capture_armed);
  EXPECT_NE(std::ranges::find(engine->calls, "captured ESC"), engine->calls.end());

  // Without a capture, Escape is the page's again.
  frames.frame(escape);
  // With no capture, this Escape clears the page's editing state.
  EXPECT_FALSE(frames.app->voice_page.editing);
  frames.frame();
  // With nothing left to clear, Escape leaves for the Play page.
  frames.frame(escape);
  EXPECT_EQ(frames.app->current_page, Page::Play);
}

// The accent frame the toolkit draws round a child area its keyboard focus left, here the
// voice settings' scroll area, (508, 164)-(1088, 576): its corner pixels, 2 px outside it.
bool settings_area_framed() {
  // A focused area's frame is drawn in the nav highlight colour, so a vertex of that colour near
  // (506, 162) marks the frame's corner.
  const ImU32 frame = ImGui::GetColorU32(ImGuiCol_NavHighlight);
  const ImDrawData& data = *ImGui::GetDrawData();
  for (int l = 0; l < data.CmdListsCount; ++l) {
    for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
      // Within 3 px of the corner point, which lies 2 px outside the area's (508, 164) corner.
      if (v.col == frame && std::abs(v.pos.x - 506) < 3 && std::abs(v.pos.y - 162) < 3) return true;
    }
  }
  return false;
}

// Escape ends a key capture armed with SET KEY and does nothing else: the toolkit doesn't take
// it as leaving the settings area either, which would frame the area until the next click.
TEST(VoiceWindowFrames, EscapeDuringKeyCaptureLeavesNoFrameRoundTheSettings) {
  auto owned = std::make_unique<RecordingEngine>();
  RecordingEngine* engine = owned.get();
  engine->state.screen = Screen::Ready;
  engine->state.account = User{.id = 7, .name = "rook"};
  engine->voice.ready = true;
  engine->voice.settings.mode = squadcomm::TalkMode::PushToTalk;
  AppStart start;
  start.engine = std::move(owned);
  start.start_page = Page::TeamVoice;
  testing::PageFrames frames(std::make_unique<LauncherApp>(std::move(start)));
  frames.app->voice_page.tab = VoiceTab::Settings;
  frames.frame();
  frames.click({840, 490});  // SET KEY, at (816, 478) in the push-to-talk block
  engine->voice.capturing = true;
  engine->capture_armed = true;
  frames.frame();
  // Baseline: no frame shows while capture runs, so any frame seen later comes from the Escape.
  ASSERT_FALSE(settings_area_framed());

  FrameInput escape;
  escape.keys.push_back({.key = Key::Escape, .pressed = true});
  // The Escape goes both to the app's input and to the toolkit, so the toolkit sees the same press
  // the capture takes.
  frames.gui.press(ImGuiKey_Escape);
  frames.frame(escape);
  EXPECT_FALSE(engine->capture_armed);
  EXPECT_FALSE(settings_area_framed());
  // One more frame makes sure the frame does not appear a frame late.
  frames.frame();
  EXPECT_FALSE(settings_area_framed());
  EXPECT_EQ(frames.app->current_page, Page::TeamVoice);
}

// The voice page's SETTINGS tab through whole frames of the application.
class VoiceSettingsFrames : public ::testing::Test {
 protected:
  // frames is built by make(), which also sets engine; the page is drawn once on Settings so its
  // widgets exist for the searches.
  VoiceSettingsFrames() : frames(make()) {
    frames.app->voice_page.tab = VoiceTab::Settings;
    frames.frame();
  }
  std::unique_ptr<LauncherApp> make() {
    auto owned = std::make_unique<RecordingEngine>();
    engine = owned.get();
    engine->state.screen = Screen::Ready;
    engine->state.account = User{.id = 7, .name = "rook"};
    engine->voice.ready = true;
    AppStart start;
    start.engine = std::move(owned);
    start.start_page = Page::TeamVoice;
    return std::make_unique<LauncherApp>(std::move(start));
  }
  // The toolkit's combo id inside a widget_id scope: "##combo" hashed with the id of "combo" and
  // the text as seed, matching what the hover and focus checks see.
  static ImGuiID combo_id(std::string_view id_text) { return ImHashStr("##combo", 0, widget_id("combo", id_text)); }
  // A point over the widget with this id, searched down the column at x.
  std::optional<ImVec2> find(float x, ImGuiID id) {
    for (float y = 160; y < 580; y += 4) {
      frames.gui.mouse({x, y}, false);
      frames.frame();
      if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2{x, y};
    }
    return std::nullopt;
  }
  // Sends Escape to both the app and the toolkit, then draws one empty frame.
  void escape() {
    FrameInput input;
    input.keys.push_back({.key = Key::Escape, .pressed = true});
    frames.gui.press(ImGuiKey_Escape);
    frames.frame(input);
    frames.frame();
  }
  static bool popup_open() {
    // Matches any popup at any level, so an open combo list is found without knowing its id.
    return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  }

  // Declared before frames, so its nullptr initializer runs first and make(), called while frames
  // is built, then sets it. Declared after frames, the initializer would reset it to nullptr.
  RecordingEngine* engine = nullptr;
  testing::PageFrames frames;
};

// The first Escape closes the open choice list and leaves page and tab as they are.
TEST_F(VoiceSettingsFrames, EscapeWithAChoiceListOpenClosesTheListOnly) {
  const std::optional<ImVec2> picker = find(540, combo_id("voice-in"));
  ASSERT_TRUE(picker.has_value());
  frames.click(*picker);
  frames.frame();
  ASSERT_TRUE(popup_open());
  escape();
  EXPECT_FALSE(popup_open());
  EXPECT_EQ(frames.app->current_page, Page::TeamVoice);
  EXPECT_EQ(frames.app->voice_page.tab, VoiceTab::Settings);
  // With nothing open, Escape leaves the page.
  escape();
  EXPECT_EQ(frames.app->current_page, Page::Play);
}

// Presses Tab up to 60 times, each followed by an empty frame, and records each wanted widget the
// first time it has keyboard focus. All four must be reached, in any order.
TEST_F(VoiceSettingsFrames, TabReachesTheDevicePickersAndTheProfileChoices) {
  FrameInput tab;
  tab.keys = {{.key = Key::Tab, .pressed = true}};
  const ImGuiID wanted[] = {combo_id("voice-in"), combo_id("voice-out"), widget_id("voice-profile", "0"),
                            widget_id("voice-profile", "2")};
  std::vector<ImGuiID> reached;
  for (int press = 0; press < 60; ++press) {
    frames.frame(tab);
    frames.frame();
    for (const ImGuiID id : wanted) {
      if (has_keyboard_focus(id) && std::ranges::find(reached, id) == reached.end()) reached.push_back(id);
    }
  }
  EXPECT_EQ(reached.size(), std::size(wanted));
}

// Preview data is built only for an app that starts on TeamVoice. The variant name picks the tab,
// and only voice_channel leaves viewed_text empty; an unknown name such as tournaments falls back
// to Channels.
TEST(VoicePreviewData, OnlyForAWindowThatStartsOnTeamVoice) {
  {
    LauncherApp app({.start_page = Page::Settings});
    voice_preview_data(app);
    EXPECT_FALSE(app.preview_voice);
  }
  const struct {
    const char* variant;
    VoiceTab tab;
    std::optional<std::int64_t> viewed_text;
  } cases[] = {
      {"", VoiceTab::Channels, 9},
      {"voice_channel", VoiceTab::Channels, std::nullopt},
      {"voice_members", VoiceTab::Members, 9},
      {"voice_relay", VoiceTab::Relay, 9},
      {"voice_settings", VoiceTab::Settings, 9},
      {"tournaments", VoiceTab::Channels, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    LauncherApp app({.start_page = Page::TeamVoice});
    // An empty variant leaves variant_name unset.
    if (*c.variant) app.variant_name = c.variant;
    voice_preview_data(app);
    ASSERT_TRUE(app.preview_voice);
    EXPECT_EQ(app.preview_voice->open, 3);
    EXPECT_EQ(app.voice_page.tab, c.tab);
    EXPECT_EQ(app.voice_page.viewed_text, c.viewed_text);

    // Without an engine the frame draws from the sample.
    test::FakeWindow window;
    DragArea drag;
    const FrameInput input;
    // This app has no engine, so the frame's voice state comes from the preview sample.
    Frame frame(input, window, drag);
    app.logic(frame);
    EXPECT_EQ(app.voice_frame.open, 3);
    EXPECT_TRUE(app.voice_frame.ready);
  }
}

}  // namespace voice_window_test
}  // namespace vantor::ui
