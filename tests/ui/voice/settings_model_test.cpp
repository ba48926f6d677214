/*
 * Tests the pure model layer behind the voice settings panel, checking what the panel would show
 * for a given VoiceSnapshot. Each test starts from vantor::voice::empty_voice_snapshot(), changes
 * a few settings or client fields, then calls build_voice_settings or a standalone helper and
 * compares the fields of the result. Most tests are tables of cases looped under SCOPED_TRACE, so
 * a failure names its case. The tests share no state, so each case builds its own snapshot.
 */
#include "ui/voice/settings_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/kit/widgets.h"

namespace vantor::ui::voice {
namespace settings_model_test {

using squadcomm::Profile;
using squadcomm::TalkMode;
using vantor::voice::VoiceSnapshot;

TEST(DeviceBox, ClosedTextAndSelectedEntry) {
  const std::vector<std::string> devices = {"USB Headset", "Built-in Audio"};
  struct Case {
    const char* name;
    std::string current;
    std::string closed;
    std::optional<std::size_t> selected;
  };
  // The selected index counts the leading default entry, so "Built-in Audio" is entry 2. A stored
  // name that is not in the list keeps its own text, gains a suffix saying the default is used
  // instead, and selects nothing. Matching is case-sensitive, so "usb headset" does not match "USB
  // Headset".
  const Case cases[] = {
      {"empty is the default", "", "System default", 0},
      {"an offered name", "Built-in Audio", "Built-in Audio", 2},
      {"a name the device layer no longer offers", "Old Mic", "Old Mic (not found: the default)", std::nullopt},
      {"names compare exactly", "usb headset", "usb headset (not found: the default)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceBox box = device_box(c.current, devices);
    EXPECT_EQ(box.closed, c.closed);
    EXPECT_EQ(box.selected, c.selected);
    // The list does not depend on the current choice: first the default, whose stored name is
    // empty, then the devices in the order given.
    const std::vector<DeviceBox::Entry> entries = {
        {"", "System default"}, {"USB Headset", "USB Headset"}, {"Built-in Audio", "Built-in Audio"}};
    EXPECT_EQ(box.entries, entries);
  }
}

// device_choice(current, picked) gives no edit when the pick equals the current name, and
// otherwise gives the picked name. The empty string stands for the system default.
TEST(DeviceBox, PickingTheCurrentEntryChangesNothing) {
  EXPECT_EQ(device_choice("", ""), std::nullopt);
  EXPECT_EQ(device_choice("USB Headset", "USB Headset"), std::nullopt);
  EXPECT_EQ(device_choice("USB Headset", ""), std::optional<std::string>(""));
  EXPECT_EQ(device_choice("Old Mic", "USB Headset"), std::optional<std::string>("USB Headset"));
}

// Each slider position is snapped by its own rule: the release delay to 10 ms steps with a floor
// of 0, the threshold to whole dB, and the volume to 5 % steps with a floor of 0.
TEST(SettingsSliders, SnapToTheirSteps) {
  struct Case {
    float position;
    std::uint16_t release;
    float threshold;
    std::uint16_t volume;
  };
  // Worked rows: 5.0 rounds up to a release of 10 but 4.9 gives 0. -37.6 gives a threshold of -38.
  // For volume, 997 / 5 = 199.4 rounds to 199, which gives 995. Negative positions clamp the
  // release and the volume to 0 but not the threshold.
  const Case cases[] = {
      {0.0f, 0, 0.0f, 0},          {4.9f, 0, 5.0f, 5},
      {5.0f, 10, 5.0f, 5},         {-37.4f, 0, -37.0f, 0},
      {-37.6f, 0, -38.0f, 0},      {102.4f, 100, 102.0f, 100},
      {997.0f, 1000, 997.0f, 995}, {1000.0f, 1000, 1000.0f, 1000},
      {199.9f, 200, 200.0f, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(release_from_slider(c.position), c.release);
    EXPECT_EQ(threshold_from_slider(c.position), c.threshold);
    EXPECT_EQ(volume_from_slider(c.position), c.volume);
  }
}

// Builds an empty snapshot switched to push-to-talk with the given key name. The release delay
// keeps the empty snapshot's value, which the key-box test expects to read "20 ms".
VoiceSnapshot push_to_talk(std::string key) {
  VoiceSnapshot snapshot = vantor::voice::empty_voice_snapshot();
  snapshot.settings.mode = TalkMode::PushToTalk;
  snapshot.settings.ptt_key = std::move(key);
  return snapshot;
}

TEST(VoiceSettingsModel, KeyBoxAndHeldBox) {
  struct Case {
    const char* name;
    std::string key;
    bool capturing;
    bool held;
    std::string key_text;
    std::string_view button;
    std::string_view held_text;
    Colour held_fill;
    Colour held_outline;
    Colour held_text_colour;
  };
  const Colour green = opaque(palette::kGreen);
  // A known key name is shown in readable form (LSHIFT as "LEFT SHIFT"). An empty key reads "NO
  // KEY SET", and an unknown name reads as an empty string. While capturing, the prompt replaces
  // the key text and the button becomes CANCEL. Only a held key turns the held box green, with a
  // fill alpha of 51; otherwise it uses the field colour at alpha 153.
  const Case cases[] = {
      {"a key, held", "LSHIFT", false, true, "LEFT SHIFT", "SET KEY", "HELD", colour_with_alpha(palette::kGreen, 51),
       green, green},
      {"no key", "", false, false, "NO KEY SET", "SET KEY", "NOT HELD", colour_with_alpha(palette::kField, 153),
       text_colour(51), opaque(palette::kMuted)},
      {"an unknown name shows nothing", "NOPE", false, false, "", "SET KEY", "NOT HELD",
       colour_with_alpha(palette::kField, 153), text_colour(51), opaque(palette::kMuted)},
      {"capturing", "F", true, false, "PRESS A KEY OR MOUSE BUTTON\u2026 (ESC CANCELS)", "CANCEL", "NOT HELD",
       colour_with_alpha(palette::kField, 153), text_colour(51), opaque(palette::kMuted)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceSnapshot snapshot = push_to_talk(c.key);
    snapshot.capturing = c.capturing;
    snapshot.client.ptt_held = c.held;
    const VoiceSettingsModel model = build_voice_settings(snapshot);
    ASSERT_TRUE(model.ptt.has_value());
    // In push-to-talk mode the model carries the key block and no threshold block.
    EXPECT_FALSE(model.threshold.has_value());
    EXPECT_EQ(model.ptt->key_text, c.key_text);
    EXPECT_EQ(model.ptt->set_key_label, c.button);
    EXPECT_EQ(model.ptt->held_text, c.held_text);
    EXPECT_EQ(model.ptt->held_fill, c.held_fill);
    EXPECT_EQ(model.ptt->held_outline, c.held_outline);
    EXPECT_EQ(model.ptt->held_text_colour, c.held_text_colour);
    EXPECT_EQ(model.ptt->release_text, "20 ms");
  }
}

// The snapshot is changed step by step, so the cleared key also applies to the portal check that
// follows.
TEST(VoiceSettingsModel, ReachLineFollowsTheReaderAndTheKey) {
  VoiceSnapshot snapshot = push_to_talk("MOUSE4");
  snapshot.ptt_status = squadcomm::ptt_backend::X11{.wayland = false, .mouse = false};
  // A mouse-button key on an X11 reader without mouse support gives a warning tone.
  EXPECT_EQ(build_voice_settings(snapshot).ptt->reach.tone, Tone::Warn);
  snapshot.settings.ptt_key = "";
  EXPECT_EQ(build_voice_settings(snapshot).ptt->reach.text, "Works everywhere on this X11 desktop.");
  snapshot.ptt_status = squadcomm::ptt_backend::PortalRefused{"no portal"};
  // A refused desktop portal makes the reach line offer the setup shortcut.
  EXPECT_TRUE(build_voice_settings(snapshot).ptt->reach.offer_setup);
}

TEST(VoiceSettingsModel, ThresholdIsAutomaticByProfile) {
  struct Case {
    const char* name;
    std::optional<Profile> profile;
    bool auto_sensitivity;
    bool automatic;
    std::string readout;
  };
  // The engine's threshold is -52.4 dB, the stored one -30; the microphone at -120 dB reads -99.
  const Case cases[] = {
      {"voice isolation", Profile::VoiceIsolation, false, true, "-52 dB (auto) \u00b7 you: -99 dB"},
      {"absent counts as voice isolation", std::nullopt, false, true, "-52 dB (auto) \u00b7 you: -99 dB"},
      {"custom following the room", Profile::Custom, true, true, "-52 dB (auto) \u00b7 you: -99 dB"},
      {"custom set by hand", Profile::Custom, false, false, "-30 dB \u00b7 you: -99 dB"},
      {"studio", Profile::Studio, true, false, "-30 dB \u00b7 you: -99 dB"},
  };
  // The threshold is automatic for voice isolation, for an absent profile, and for custom with
  // automatic sensitivity on. Studio stays manual even with auto_sensitivity set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceSnapshot snapshot = vantor::voice::empty_voice_snapshot();
    snapshot.settings.profile = c.profile;
    snapshot.settings.auto_sensitivity = c.auto_sensitivity;
    snapshot.settings.threshold_db = -30;
    snapshot.client.threshold_db = -52.4f;
    snapshot.client.mic_db = -120;
    const VoiceSettingsModel model = build_voice_settings(snapshot);
    // An absent profile is shown as voice isolation, and the custom flag is true only for an
    // explicit Custom profile.
    EXPECT_EQ(model.profile, c.profile.value_or(Profile::VoiceIsolation));
    EXPECT_EQ(model.custom, c.profile == Profile::Custom);
    ASSERT_TRUE(model.threshold.has_value());
    EXPECT_FALSE(model.ptt.has_value());
    EXPECT_EQ(model.threshold->automatic, c.automatic);
    EXPECT_EQ(model.threshold->label,
              c.automatic ? "Talking starts above (set automatically)" : "Talking starts above this level");
    // The automatic readout rounds the engine's -52.4 to -52, while the manual one shows the
    // stored -30.
    EXPECT_EQ(model.threshold->readout, c.readout);
    // The slider always sits on the stored threshold, even when the shown value is automatic.
    EXPECT_EQ(model.threshold->slider, -30);
  }
}

TEST(VoiceSettingsModel, LevelBarAgainstTheThreshold) {
  VoiceSnapshot snapshot = vantor::voice::empty_voice_snapshot();
  snapshot.settings.profile = Profile::Studio;
  snapshot.settings.threshold_db = -40;
  snapshot.client.mic_level = 1.7f;
  snapshot.client.mic_db = -39.5f;
  // In Studio the stored -40 dB is the threshold. A mic_level of 1.7 clamps to a bar level of 1,
  // and -39.5 dB counts as above -40.
  ThresholdBlock block = *build_voice_settings(snapshot).threshold;
  EXPECT_EQ(block.level, 1.0f);
  EXPECT_TRUE(block.above);
  snapshot.client.mic_db = -40;  // at the threshold is not above it
  snapshot.client.mic_level = -0.2f;
  block = *build_voice_settings(snapshot).threshold;
  EXPECT_EQ(block.level, 0.0f);
  EXPECT_FALSE(block.above);

  // In voice isolation the marker follows the engine threshold, mapped from -80..-5 dB onto 0..1
  // and clamped. For example -42.5 gives (-42.5 + 80) / 75 = 0.5, and 0 dB clamps to 1.
  snapshot.settings.profile = Profile::VoiceIsolation;
  for (const auto& [engine_db, marker] : {std::pair{-80.0f, 0.0f}, {-42.5f, 0.5f}, {-5.0f, 1.0f}, {0.0f, 1.0f}}) {
    snapshot.client.threshold_db = engine_db;
    EXPECT_FLOAT_EQ(build_voice_settings(snapshot).threshold->marker, marker) << engine_db;
  }
}

TEST(VoiceSettingsModel, VolumeRowsAndSuppression) {
  VoiceSnapshot snapshot = vantor::voice::empty_voice_snapshot();
  snapshot.settings.input_volume = 135;
  snapshot.settings.output_volume = 0;
  snapshot.settings.suppression = squadcomm::Suppression::Strong;
  const VoiceSettingsModel model = build_voice_settings(snapshot);
  // Volume rows come in order: microphone ("in") first, then everyone ("out"). Readouts are plain
  // percentages, so 0 shows as "0%".
  EXPECT_EQ(model.volumes[0].key, "in");
  EXPECT_EQ(model.volumes[0].label, "Microphone");
  EXPECT_EQ(model.volumes[0].readout, "135%");
  EXPECT_EQ(model.volumes[1].key, "out");
  EXPECT_EQ(model.volumes[1].label, "Everyone\u2019s voices");
  EXPECT_EQ(model.volumes[1].readout, "0%");
  EXPECT_EQ(model.suppression, "Strong");
  EXPECT_EQ(suppression_label(squadcomm::Suppression::Standard), "Standard");
  EXPECT_EQ(suppression_label(squadcomm::Suppression::Off), "Off");
}

TEST(VoiceSettingsModel, HearMyselfButtonMeterAndNote) {
  struct Case {
    const char* name;
    bool in_session;
    bool loopback;
    bool input_live;
    bool gate_open;
    TalkMode mode;
    std::string problem;
    std::string_view label;
    std::uint8_t look;
    bool meter;
    std::string note_start;
    Colour note_colour;
  };
  // The button reads STOP while loopback is on and is disabled during a voice session, even with
  // loopback on. The meter appears when input is live or loopback is on. The note puts a device
  // problem first (orange), then the session notice. Under loopback the note is green while the
  // gate is open and light grey otherwise.
  const Case cases[] = {
      {"idle", false, false, false, false, TalkMode::VoiceActivity, "", "HEAR MYSELF", ButtonStyle::kSecondary, false,
       "HEAR MYSELF plays your microphone back", opaque(palette::kMuted)},
      {"testing the microphone", false, false, true, false, TalkMode::VoiceActivity, "", "HEAR MYSELF",
       ButtonStyle::kSecondary, true, "HEAR MYSELF plays", opaque(palette::kMuted)},
      {"hearing myself, heard", false, true, true, true, TalkMode::PushToTalk, "", "STOP HEARING MYSELF",
       ButtonStyle::kPrimary, true,
       "Use headphones to avoid echo. You hear yourself as the others would, with this profile (others would hear "
       "you now). It stops by itself after a minute.",
       opaque(palette::kGreen)},
      {"hearing myself, key not held", false, true, false, false, TalkMode::PushToTalk, "", "STOP HEARING MYSELF",
       ButtonStyle::kPrimary, true,
       "Use headphones to avoid echo. You hear yourself as the others would, with this profile (hold your "
       "push-to-talk key: others hear nothing now).",
       opaque(palette::kLightGrey)},
      {"hearing myself, below the threshold", false, true, true, false, TalkMode::VoiceActivity, "",
       "STOP HEARING MYSELF", ButtonStyle::kPrimary, true,
       "Use headphones to avoid echo. You hear yourself as the others would, with this profile (below the threshold",
       opaque(palette::kLightGrey)},
      {"in a voice session", true, false, true, false, TalkMode::VoiceActivity, "", "HEAR MYSELF",
       ButtonStyle::kDisabled, true, "Leave the voice channel to hear yourself.", opaque(palette::kMuted)},
      {"a device problem comes first", true, true, true, true, TalkMode::VoiceActivity, "The microphone is gone.",
       "STOP HEARING MYSELF", ButtonStyle::kDisabled, true, "The microphone is gone.", opaque(palette::kOrange)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceSnapshot snapshot = vantor::voice::empty_voice_snapshot();
    if (c.in_session) snapshot.client.voice = squadcomm::VoiceSession{4, 9};
    snapshot.client.loopback = c.loopback;
    snapshot.client.input_live = c.input_live;
    snapshot.client.gate_open = c.gate_open;
    snapshot.client.problem = c.problem;
    snapshot.settings.mode = c.mode;
    const VoiceSettingsModel model = build_voice_settings(snapshot);
    EXPECT_EQ(model.hear.label, c.label);
    EXPECT_EQ(model.hear.look, c.look);
    EXPECT_EQ(model.hear.enabled, !c.in_session);
    EXPECT_EQ(model.hear.level.has_value(), c.meter);
    // The threshold marker on the meter exists only in voice activity mode.
    EXPECT_EQ(model.hear.threshold.has_value(), c.mode == TalkMode::VoiceActivity);
    // Only the start of the note is compared, so these cases fix the opening words and leave the
    // rest free.
    EXPECT_EQ(model.note.text.substr(0, c.note_start.size()), c.note_start);
    EXPECT_EQ(model.note.colour, c.note_colour);
  }
}

TEST(VoiceSettingsModel, MeterColourByLevel) {
  struct Case {
    float db;
    float level;
    Rgb colour;
  };
  // The level maps -60..0 dB onto 0..1, clamped, so -30 gives 0.5 and -11 gives 49/60. The colour
  // is green up to -12 dB, yellow from -11 to -3, and the error colour from -2.
  const Case cases[] = {
      {-100, 0.0f, palette::kGreen},       {-30, 0.5f, palette::kGreen},  {-12, 0.8f, palette::kGreen},
      {-11, 49.0f / 60, palette::kYellow}, {-3, 0.95f, palette::kYellow}, {-2, 58.0f / 60, palette::kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    VoiceSnapshot snapshot = vantor::voice::empty_voice_snapshot();
    snapshot.client.input_live = true;
    snapshot.client.mic_db = c.db;
    const HearMyself hear = build_voice_settings(snapshot).hear;
    ASSERT_TRUE(hear.level.has_value());
    EXPECT_FLOAT_EQ(*hear.level, c.level);
    // Both sides go through opaque, so only the hue is compared and alpha is ignored.
    EXPECT_EQ(opaque(hear.level_colour), opaque(c.colour));
  }
}

}  // namespace settings_model_test
}  // namespace vantor::ui::voice
