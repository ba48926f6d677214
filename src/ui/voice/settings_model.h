#pragma once

// What the voice settings panel shows, decided from one frame's voice data: the device boxes,
// the profile rows, the blocks that the talk mode and the profile call for, with every text,
// colour, slider value and meter reading. The drawing only places it; the few values that
// depend on measured text (button widths, the reach text's height) are left to it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "squadcomm/settings.h"
#include "ui/kit/palette.h"
#include "voice/ptt_reach.h"
#include "voice/voice_state.h"

namespace vantor::ui::voice {

// A device choice box: the closed text, the list (the empty name standing for the system's
// default first, then the device layer's names in its order) and the entry shown selected.
struct DeviceBox {
  struct Entry {
    std::string name;  // empty: the system default
    std::string label;
    bool operator==(const Entry&) const = default;
  };
  std::string closed;
  std::vector<Entry> entries;
  std::optional<std::size_t> selected;  // none when the stored name isn't offered
  bool operator==(const DeviceBox&) const = default;
};

[[nodiscard]] DeviceBox device_box(std::string_view current, const std::vector<std::string>& devices);
// The name to store after the player picked `picked` in a box showing `current`; none when the
// pick changes nothing.
[[nodiscard]] std::optional<std::string> device_choice(std::string_view current, std::string_view picked);

struct ProfileRow {
  squadcomm::Profile profile;
  std::string_view title;
  std::string_view description;
};
extern const std::array<ProfileRow, 3> kProfileRows;

struct SuppressionChoice {
  squadcomm::Suppression suppression;
  std::string_view label;
};
extern const std::array<SuppressionChoice, 3> kSuppressionChoices;

struct ModeButton {
  squadcomm::TalkMode mode;
  std::string_view label;
};
extern const std::array<ModeButton, 2> kModeButtons;

// An absent profile counts as voice isolation everywhere in the panel.
[[nodiscard]] squadcomm::Profile shown_profile(const squadcomm::Settings& settings);
[[nodiscard]] std::string_view suppression_label(squadcomm::Suppression suppression);

// The slider positions turned into stored values: 10 ms steps, whole dB, 5 % steps.
[[nodiscard]] std::uint16_t release_from_slider(float value);
[[nodiscard]] float threshold_from_slider(float value);
[[nodiscard]] std::uint16_t volume_from_slider(float value);

// The push-to-talk block.
struct PttBlock {
  std::string key_text;
  bool capturing = false;
  std::string_view set_key_label;  // "SET KEY" or "CANCEL"
  bool held = false;
  std::string_view held_text;
  Colour held_fill = 0;
  Colour held_outline = 0;
  Colour held_text_colour = 0;
  vantor::voice::ReachText reach;
  std::uint16_t release_ms = 0;
  std::string release_text;  // "{} ms"
};

// The voice-activity threshold block.
struct ThresholdBlock {
  bool automatic = false;
  std::string_view label;
  float threshold_db = 0;  // the threshold in use: the engine's when automatic, else the stored one
  float level = 0;         // the microphone level as a fraction of the meter, 0..1
  bool above = false;      // the level is over the threshold: the bar is green
  float marker = 0;        // automatic: where the threshold stands on the meter, 0..1
  float slider = 0;        // manual: the slider's value, the stored threshold
  std::string readout;
};

struct VolumeRow {
  std::string_view key;  // the slider's id after "voice-vol-"
  std::string_view label;
  std::uint16_t value = 0;
  std::string readout;  // "{}%"
};

struct HearMyself {
  std::string_view label;
  std::uint8_t look = 0;           // the kit's button look
  bool enabled = false;            // not in a voice session
  bool on = false;                 // loopback runs: a click switches it off
  std::optional<float> level;      // the meter's bar, 0..1, while the microphone is live
  Rgb level_colour;                // drawn at alpha 176
  std::optional<float> threshold;  // voice activity: the threshold's place on the meter, 0..1
};

struct NoteLine {
  std::string text;
  Colour colour = 0;
};

struct VoiceSettingsModel {
  squadcomm::Settings settings;  // the copy every control shows
  DeviceBox input;
  DeviceBox output;
  squadcomm::Profile profile = squadcomm::Profile::VoiceIsolation;
  bool custom = false;  // the custom processing block is shown
  std::string_view suppression;
  squadcomm::TalkMode mode = squadcomm::TalkMode::VoiceActivity;
  std::optional<PttBlock> ptt;              // push to talk
  std::optional<ThresholdBlock> threshold;  // voice activity
  std::array<VolumeRow, 2> volumes;
  HearMyself hear;
  NoteLine note;
};

[[nodiscard]] VoiceSettingsModel build_voice_settings(const vantor::voice::VoiceSnapshot& snapshot);

}  // namespace vantor::ui::voice
