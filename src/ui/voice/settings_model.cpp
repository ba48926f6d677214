/*
 * Builds the voice settings panel's model from the voice snapshot: device boxes, profile,
 * suppression, talk mode, volumes, the hear-myself control and the note line. Each part comes from
 * a small pure function, and the talk mode decides whether the push-to-talk block or the threshold
 * block is filled. The slider helpers run the other way, turning raw slider values into the
 * stepped values the settings store.
 */
#include "ui/voice/settings_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "squadcomm/audio_devices.h"
#include "squadcomm/ptt_keys.h"
#include "ui/kit/widgets.h"

namespace vantor::ui::voice {

using squadcomm::Profile;
using squadcomm::Suppression;
using squadcomm::TalkMode;

// Profile rows in the order they are offered, each with its button label and one-line explanation.
const std::array<ProfileRow, 3> kProfileRows{{
    {Profile::VoiceIsolation, "VOICE ISOLATION",
     "Just your voice: noise taken out, your level and sensitivity set for you."},
    {Profile::Studio, "STUDIO", "Clean audio: an open microphone with no processing."},
    {Profile::Custom, "CUSTOM", "Advanced: choose each part yourself."},
}};

// The build's suppressor is a packaged one, so the strong choice carries no algorithm's name.
const std::array<SuppressionChoice, 3> kSuppressionChoices{{
    {Suppression::Strong, "Strong"},
    {Suppression::Standard, "Standard"},
    {Suppression::Off, "Off"},
}};

// The two talk-mode buttons in their order.
const std::array<ModeButton, 2> kModeButtons{{
    {TalkMode::PushToTalk, "PUSH TO TALK"},
    {TalkMode::VoiceActivity, "VOICE ACTIVITY"},
}};

namespace {

constexpr std::string_view kSystemDefault = squadcomm::kSystemDefaultName;

// Formats into a 64-byte buffer; `snprintf` cuts longer output short instead of overrunning it.
std::string printed(const char* format, auto... values) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// The key box: what capture waits for, the configured key's label, or that none is set.
std::string key_text(const squadcomm::Settings& settings, bool capturing) {
  if (capturing) {
    return "PRESS A KEY OR MOUSE BUTTON\u2026 (ESC CANCELS)";
  }
  if (settings.ptt_key.empty()) {
    return "NO KEY SET";
  }
  // A key name not found in the table shows an empty box rather than the raw name.
  const squadcomm::PttKey* row = squadcomm::find_ptt_key(settings.ptt_key);
  return row == nullptr ? std::string() : std::string(row->label);
}

PttBlock ptt_block(const vantor::voice::VoiceSnapshot& snapshot) {
  const squadcomm::Settings& settings = snapshot.settings;
  PttBlock block;
  block.capturing = snapshot.capturing;
  block.key_text = key_text(settings, snapshot.capturing);
  block.set_key_label = snapshot.capturing ? "CANCEL" : "SET KEY";
  block.held = snapshot.client.ptt_held;
  if (block.held) {
    block.held_text = "HELD";
    block.held_fill = colour_with_alpha(palette::kGreen, 51);
    block.held_outline = opaque(palette::kGreen);
    block.held_text_colour = opaque(palette::kGreen);
  } else {
    block.held_text = "NOT HELD";
    block.held_fill = colour_with_alpha(palette::kField, 153);
    block.held_outline = text_colour(51);
    block.held_text_colour = opaque(palette::kMuted);
  }
  // An unset key looks up no row, so the reach text is given a null row.
  const squadcomm::PttKey* row = settings.ptt_key.empty() ? nullptr : squadcomm::find_ptt_key(settings.ptt_key);
  block.reach = vantor::voice::push_to_talk_reach_text(snapshot.ptt_status, row);
  block.release_ms = settings.ptt_release_ms;
  block.release_text = std::to_string(settings.ptt_release_ms) + " ms";
  return block;
}

ThresholdBlock threshold_block(const vantor::voice::VoiceSnapshot& snapshot, Profile profile) {
  const squadcomm::Settings& settings = snapshot.settings;
  ThresholdBlock block;
  // The threshold is automatic under VOICE ISOLATION always, and under CUSTOM only with automatic
  // sensitivity; STUDIO always uses the stored value.
  block.automatic = profile == Profile::VoiceIsolation || (profile == Profile::Custom && settings.auto_sensitivity);
  block.label = block.automatic ? "Talking starts above (set automatically)" : "Talking starts above this level";
  // Automatic mode shows the client's live threshold, while the slider below always keeps the
  // stored setting so manual control resumes from it.
  block.threshold_db = block.automatic ? snapshot.client.threshold_db : settings.threshold_db;
  block.level = std::clamp(snapshot.client.mic_level, 0.0f, 1.0f);
  block.above = snapshot.client.mic_db > block.threshold_db;
  // Maps -80 dB to 0 and -5 dB to 1 along the meter; -42.5 dB lands at 0.5, and values outside are
  // clamped.
  block.marker = std::clamp((block.threshold_db + 80.0f) / 75.0f, 0.0f, 1.0f);
  block.slider = settings.threshold_db;
  // For a threshold of -40 and a silent microphone at -120 this reads "-40 dB · you: -99 dB"; the
  // player's level is floored at -99.
  block.readout =
      printed("%.0f dB%s \u00b7 you: %.0f dB", static_cast<double>(block.threshold_db),
              block.automatic ? " (auto)" : "", static_cast<double>(std::max(snapshot.client.mic_db, -99.0f)));
  return block;
}

HearMyself hear_myself(const vantor::voice::VoiceSnapshot& snapshot) {
  const squadcomm::ClientSnapshot& client = snapshot.client;
  HearMyself hear;
  hear.on = client.loopback;
  hear.label = client.loopback ? "STOP HEARING MYSELF" : "HEAR MYSELF";
  // Loopback is offered only while the player is not in a voice channel.
  hear.enabled = !client.voice.has_value();
  hear.look = !hear.enabled     ? ButtonStyle::kDisabled
              : client.loopback ? ButtonStyle::kPrimary
                                : ButtonStyle::kSecondary;
  // The meter is filled only while input is live or loopback runs; otherwise its level stays at
  // the struct's default.
  if (client.input_live || client.loopback) {
    const float level = std::max(client.mic_db, -60.0f);
    // The level is floored at -60 dB and spread over 60 dB: -6 dB gives 0.9 and is drawn yellow,
    // since it lies between -12 and -3.
    hear.level = std::clamp((level + 60.0f) / 60.0f, 0.0f, 1.0f);
    hear.level_colour = level > -3.0f ? palette::kError : level > -12.0f ? palette::kYellow : palette::kGreen;
  }
  if (snapshot.settings.mode == TalkMode::VoiceActivity) {
    // The threshold mark on this meter appears only in voice-activity mode, on the same -60 to 0
    // dB scale.
    hear.threshold = std::clamp((client.threshold_db + 60.0f) / 60.0f, 0.0f, 1.0f);
  }
  return hear;
}

NoteLine note_line(const vantor::voice::VoiceSnapshot& snapshot) {
  const squadcomm::ClientSnapshot& client = snapshot.client;
  // The lines are chosen by priority: a client problem, then loopback running, then being in a
  // voice channel, then the general explanation.
  if (!client.problem.empty()) {
    return {client.problem, opaque(palette::kOrange)};
  }
  if (client.loopback) {
    // The loopback line tells whether the gate is open now; when closed it names the reason from
    // the talk mode.
    const std::string_view state = client.gate_open ? "others would hear you now"
                                   : snapshot.settings.mode == TalkMode::PushToTalk
                                       ? "hold your push-to-talk key: others hear nothing now"
                                       : "below the threshold: others hear nothing now";
    std::string text = "Use headphones to avoid echo. You hear yourself as the others would, with this profile (";
    text += state;
    text += "). It stops by itself after a minute.";
    return {std::move(text), opaque(client.gate_open ? palette::kGreen : palette::kLightGrey)};
  }
  if (client.voice) {
    return {"Leave the voice channel to hear yourself. Team voice is separate from the game\u2019s own voice chat.",
            opaque(palette::kMuted)};
  }
  return {
      "HEAR MYSELF plays your microphone back to you (use headphones to avoid echo); nothing is sent. Team voice "
      "is separate from the game\u2019s voice chat.",
      opaque(palette::kMuted)};
}

}  // namespace

DeviceBox device_box(std::string_view current, const std::vector<std::string>& devices) {
  DeviceBox box;
  // The system default is always the first entry and carries an empty name, so an empty setting
  // selects it.
  box.entries.push_back({"", std::string(kSystemDefault)});
  for (const std::string& name : devices) {
    box.entries.push_back({name, name});
  }
  // The first entry whose name matches is selected; with no match `selected` stays empty.
  for (std::size_t i = 0; i < box.entries.size(); ++i) {
    if (box.entries[i].name == current) {
      box.selected = i;
      break;
    }
  }
  if (current.empty()) {
    box.closed = kSystemDefault;
  } else if (box.selected) {
    box.closed = current;
  } else {
    box.closed = std::string(current) + " (not found: the default)";
  }
  return box;
}

std::optional<std::string> device_choice(std::string_view current, std::string_view picked) {
  // Picking the current device again yields nothing, so no settings change is sent.
  if (picked == current) {
    return std::nullopt;
  }
  return std::string(picked);
}

Profile shown_profile(const squadcomm::Settings& settings) {
  // Settings without a profile are shown as VOICE ISOLATION.
  return settings.profile.value_or(Profile::VoiceIsolation);
}

std::string_view suppression_label(Suppression suppression) {
  for (const SuppressionChoice& choice : kSuppressionChoices) {
    if (choice.suppression == suppression) {
      return choice.label;
    }
  }
  // A value not in the choices gets an empty label.
  return {};
}

std::uint16_t release_from_slider(float value) {
  // Rounds to steps of 10 and clamps to the 16-bit range: 247 gives 250, and a negative slider
  // value gives 0.
  const double steps = std::round(static_cast<double>(value) / 10.0) * 10.0;
  return static_cast<std::uint16_t>(std::clamp(steps, 0.0, 65535.0));
}

float threshold_from_slider(float value) {
  return std::round(value);
}

std::uint16_t volume_from_slider(float value) {
  // Rounds to steps of 5 before scaling back, clamping the step count so the product stays within
  // 16 bits: 73 gives 75.
  const double steps = std::clamp(std::round(static_cast<double>(value) / 5.0), 0.0, 65535.0 / 5.0);
  return static_cast<std::uint16_t>(steps * 5.0);
}

VoiceSettingsModel build_voice_settings(const vantor::voice::VoiceSnapshot& snapshot) {
  VoiceSettingsModel model;
  // The model keeps its own copy of the settings, and the references below point into that copy.
  model.settings = snapshot.settings;
  const squadcomm::Settings& settings = model.settings;
  model.input = device_box(settings.input_device, snapshot.inputs);
  model.output = device_box(settings.output_device, snapshot.outputs);
  model.profile = shown_profile(settings);
  model.custom = model.profile == Profile::Custom;
  model.suppression = suppression_label(settings.suppression);
  model.mode = settings.mode;
  // Only one of the two blocks is filled, matching the talk mode; the other stays unset.
  if (settings.mode == TalkMode::PushToTalk) {
    model.ptt = ptt_block(snapshot);
  } else {
    model.threshold = threshold_block(snapshot, model.profile);
  }
  model.volumes = {{
      {"in", "Microphone", settings.input_volume, std::to_string(settings.input_volume) + "%"},
      {"out", "Everyone\u2019s voices", settings.output_volume, std::to_string(settings.output_volume) + "%"},
  }};
  model.hear = hear_myself(snapshot);
  model.note = note_line(snapshot);
  return model;
}

}  // namespace vantor::ui::voice
