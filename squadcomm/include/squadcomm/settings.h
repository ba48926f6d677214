#pragma once

// The player's team voice preferences, kept in "squadcomm.json" beside the launcher's own
// settings file, shown to the game's panel and received from it in a voice command.
//
// The record is read strictly: a value of the wrong kind or out of range, a known key given
// twice, or text after the value fails the whole record, and `settings_from_json` then takes
// the defaults. Keys it doesn't know are skipped, whatever they hold, and vanish at the next
// save. Every copy that is used or stored has been through `sanitize_settings`.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace squadcomm {

enum class TalkMode : std::uint8_t { PushToTalk, VoiceActivity };

// What processes the microphone's signal: voice_isolation and studio fix the choice, custom
// takes the record's own `suppression`, `auto_gain` and `auto_sensitivity`.
enum class Profile : std::uint8_t { VoiceIsolation, Studio, Custom };

enum class Suppression : std::uint8_t {
  Strong,    // the noise suppressor alone
  Standard,  // an even mix of the suppressed and the unprocessed signal
  Off,
};

// One person's playback; an entry equal to the default (100, not muted) is never kept.
struct Person {
  std::uint16_t volume = 100;  // percent, at most 200 once sanitized
  bool muted = false;

  bool operator==(const Person&) const = default;
};

inline constexpr float kDefaultThresholdDb = -45.0f;

// The members in file order: the order of every written form and of the array form.
struct Settings {
  std::string input_device;   // empty: the system's default microphone
  std::string output_device;  // empty: the system's default speakers
  TalkMode mode = TalkMode::VoiceActivity;
  std::string ptt_key;  // a key-table name as written; empty, unknown and "ESC" mean no key
  float threshold_db = kDefaultThresholdDb;
  // Absent only between reading a record without it and sanitizing.
  std::optional<Profile> profile = Profile::VoiceIsolation;
  Suppression suppression = Suppression::Strong;
  bool auto_gain = true;
  bool auto_sensitivity = true;
  bool echo_cancellation = false;  // kept and carried; nothing processes it
  std::uint16_t ptt_release_ms = 20;
  // The older single switch: read only to choose a profile for a record that has none.
  std::optional<bool> noise_suppression;
  std::uint16_t input_volume = 100;
  std::uint16_t output_volume = 100;
  bool mute = false;
  bool deaf = false;
  // Keyed by the user id's decimal text, in byte order of the key.
  std::map<std::string, Person, std::less<>> people;

  bool operator==(const Settings&) const = default;
};

// Reads the file's text: one record and nothing but JSON white space around it.
[[nodiscard]] std::expected<Settings, std::string> read_settings_text(std::string_view text);

// The file's text read and sanitized; the defaults (sanitized) when reading fails. Never fails.
[[nodiscard]] Settings settings_from_json(std::string_view text);

enum class JsonLayout : std::uint8_t {
  Pretty,   // the file's form: two spaces per level, one member per line, no final line break
  Compact,  // no white space at all, as the game's panel gets it
};

// The record as JSON text, keys in member order; "profile" always (null when absent),
// "noise_suppression" only when present. Never fails.
[[nodiscard]] std::string settings_to_json(const Settings& settings, JsonLayout layout = JsonLayout::Pretty);
// Appends the same text to `out`, for writers that embed the record.
void append_settings_json(std::string& out, const Settings& settings, JsonLayout layout);

// Normalises in place: the threshold finite and within [-80, -5], the release delay at most
// 1000 ms, a profile chosen from the older switch when absent, the older switch dropped, a device
// name longer than 512 bytes emptied (the system's default), the volumes at most 200, and
// `prune_people`. Sanitizing a sanitized record changes nothing.
void sanitize_settings(Settings& settings);

// Caps each person's volume at 200, then removes entries whose key is not "+"? followed by the
// digits of a number from 1 to 2^63-1, and entries equal to the default.
void prune_people(Settings& settings);

// The playback of user `user_id`: its entry under the id in plain decimal, or (100, not muted).
[[nodiscard]] Person person_setting(const Settings& settings, std::int64_t user_id);

// The JSON names: "push_to_talk", "voice_isolation", "strong", ...
[[nodiscard]] std::string_view talk_mode_name(TalkMode mode);
[[nodiscard]] std::string_view profile_name(Profile profile);
[[nodiscard]] std::string_view suppression_name(Suppression suppression);

}  // namespace squadcomm
