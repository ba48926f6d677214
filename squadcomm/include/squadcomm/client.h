#pragma once

// The voice client: the one live object of the voice package. It holds the player's voice
// settings, the voice session (the one channel the player talks in), one relay link per open
// voice server with its status, the events the launcher must react to, the traffic counters, the
// channel to the audio device thread and the shared audio state. It reaches the launcher only
// through three callbacks: a token provider, a notifier (draw again) and a log sink, and drives
// the sound devices through the device layer it hands in.
//
// The client's fields and locks are its own (squadcomm/src/client_core.h, with the order its locks
// nest in): everything here takes and releases them itself, and calls the notifier and the log
// sink with none of them held.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "squadcomm/audio_devices.h"
#include "squadcomm/log_sink.h"
#include "squadcomm/records.h"
#include "squadcomm/relay_address.h"
#include "squadcomm/relay_link.h"
#include "squadcomm/relay_messages.h"
#include "squadcomm/settings.h"
#include "squadcomm/tls.h"
#include "squadcomm/voice_api.h"

namespace squadcomm {

// ---- Links, session and events --------------------------------------------------------------

using Instant = std::chrono::steady_clock::time_point;

namespace link_state {
struct Connecting {
  bool operator==(const Connecting&) const = default;
};
struct Connected {
  bool operator==(const Connected&) const = default;
};
struct Retrying {
  std::string why;
  Instant retry_at;
  bool operator==(const Retrying&) const = default;
};
struct Kicked {
  bool operator==(const Kicked&) const = default;
};
struct Replaced {
  bool operator==(const Replaced&) const = default;
};
struct Refused {
  std::string text;  // the player's sentence
  bool operator==(const Refused&) const = default;
};
struct Closed {
  bool operator==(const Closed&) const = default;
};
}  // namespace link_state

using LinkState = std::variant<link_state::Connecting, link_state::Connected, link_state::Retrying, link_state::Kicked,
                               link_state::Replaced, link_state::Refused, link_state::Closed>;

// "connecting", "connected", "retrying", "kicked", "replaced", "refused", "closed".
[[nodiscard]] std::string_view link_state_text(const LinkState& state);

struct LinkStatus {
  LinkState state = link_state::Connecting{};
  std::int64_t uid = 0;  // the player's id as the relay's hello gave it; 0 until then
  std::map<std::int64_t, std::vector<PresenceMember>> presence;
  // Whether `presence` is the relay's word on the current connection: false until its first
  // presence message, and from the moment the link isn't connected (connecting, waiting, kicked).
  // Until then nobody can say who is in a channel.
  bool presence_known = false;
  std::map<std::int64_t, std::uint32_t> unread;
  bool operator==(const LinkStatus&) const = default;
};

namespace voice_event {
struct Text {
  std::int64_t server = 0;
  std::int64_t channel = 0;
  std::int64_t id = 0;
  std::int64_t uid = 0;
  bool operator==(const Text&) const = default;
};
struct Connected {
  std::int64_t server = 0;
  bool operator==(const Connected&) const = default;
};
struct Removed {
  std::int64_t server = 0;
  bool operator==(const Removed&) const = default;
};
struct Refused {
  std::int64_t server = 0;
  std::string text;
  bool operator==(const Refused&) const = default;
};
struct Replaced {
  std::int64_t server = 0;
  bool operator==(const Replaced&) const = default;
};
struct Moved {
  std::int64_t server = 0;
  std::int64_t channel = 0;
  bool operator==(const Moved&) const = default;
};
}  // namespace voice_event

using VoiceEvent = std::variant<voice_event::Text, voice_event::Connected, voice_event::Removed, voice_event::Refused,
                                voice_event::Replaced, voice_event::Moved>;

inline constexpr std::size_t kMaxVoiceEvents = 500;

using VoiceSession = std::pair<std::int64_t, std::int64_t>;  // (server, channel)

// What the client tells a link thread.
namespace link_msg {
struct Send {
  RelayOut message;
};
struct Voice {
  std::optional<std::int64_t> channel;  // none: leave voice
};
struct State {
  bool mute = false;
  bool deaf = false;
};
struct Stop {};
struct Wake {};
}  // namespace link_msg

using LinkMsg = std::variant<link_msg::Send, link_msg::Voice, link_msg::State, link_msg::Stop, link_msg::Wake>;

// ---- The client -----------------------------------------------------------------------------

using TokenProvider = std::function<std::expected<VoiceToken, VoiceApiError>(std::int64_t server)>;
using Notifier = std::function<void()>;

inline constexpr std::uint64_t kSilenceLimitMs = 50'000;

struct VoiceOptions {
  Settings settings;
  TokenProvider token_provider;
  Notifier notifier;
  LogSink log;
  PlainLoopback plain_loopback = PlainLoopback::Refused;
  // The device layer the audio device thread drives; none: no audio device thread, and every
  // device command vanishes.
  std::unique_ptr<AudioBackend> audio_backend;
  // Tests read the device commands here; the client then starts no audio device thread.
  std::shared_ptr<DeviceChannel> device_channel;
  bool start_encoder = true;
  // Tests hand in their own relay authority; empty takes the production configuration.
  TlsConfigRef tls;
  // Tests shorten the keep-alive limit; production keeps 50 s.
  std::uint64_t silence_limit_ms = kSilenceLimitMs;
};

// The client itself: its fields and their locks are the voice package's own. The launcher holds
// it through `Client` and reaches it through the functions below.
struct VoiceClient;

using Client = std::shared_ptr<VoiceClient>;

// Creates the client with sanitized settings, starts the audio device thread (when given a device
// layer), applies the settings once (which sends `Use` with no devices) and starts the encode
// thread.
[[nodiscard]] Client start_voice(VoiceOptions options);

// Stops the client for good: closes every link, ends the encode thread and stops the audio
// device thread. Threads end on their own soon after; `voice_threads_ended` tells when.
void stop_voice(const Client& client);
// True once the encode thread and every link thread the client started have ended.
[[nodiscard]] bool voice_threads_ended(const Client& client);

// ---- Settings and what the player's keys say ----------------------------------------------

using SettingsEdit = std::function<void(Settings&)>;
// Runs under the settings lock with the settings as changed; it must take no lock of the client.
using WhileSettingsHeld = std::function<void(const Settings&)>;

// Changes the player's settings: `edit`, then `sanitize_settings`, under the settings lock, so
// that no other change is lost. Other microphone or speakers close both devices (the apply below
// opens the ones now wanted); another mute or deafen goes to every link at once. `while_held`
// (may be empty) sees the result before the lock is let go, so that what it numbers follows the
// order of the changes. Then applies the settings and notifies. Returns the settings as changed.
Settings change_settings(const Client& client, const SettingsEdit& edit, const WhileSettingsHeld& while_held = {});

// Plays user `uid` at once as `person` says (the stored settings are not touched). Ids the mixer
// doesn't know (the loopback speaker's, ids beyond 32 bits) keep only their stored setting.
void play_person_as(const Client& client, std::int64_t uid, const Person& person);

// How the mixer plays one speaker now: volume as a factor (1 = 100 %) and mute; nothing for a
// speaker it doesn't know.
struct SpeakerPlayback {
  float volume = 1.0f;
  bool muted = false;
  bool operator==(const SpeakerPlayback&) const = default;
};
[[nodiscard]] std::optional<SpeakerPlayback> speaker_playback(const Client& client, std::uint32_t speaker);

// The push-to-talk key as the system's key reader sees it, and as the launcher's window sees it;
// a change notifies. The player talks while either holds it.
void set_ptt_held(const Client& client, bool held);
void set_window_ptt_held(const Client& client, bool held);
// The microphone test (it keeps the microphone open); applies the settings.
void set_mic_test(const Client& client, bool on);

// Pushes the settings and session into the mixer and asks the audio device thread for the
// devices they need; sends nothing when the pair is the one sent last.
void apply_voice_settings(const Client& client);
void send_device_command(const Client& client, DeviceCommand command);
// Forgets the last pair and closes both devices; the next apply opens them again.
void reopen_devices(const Client& client);

// The user id a person entry applies to in the mixer: "+"? and the decimal digits of a number
// from 1 to 4294967294. The loopback speaker's id (4294967295) never takes a person setting.
[[nodiscard]] std::optional<std::uint32_t> person_speaker_id(std::string_view key);

// Links.
void open_link(const Client& client, std::int64_t server);
// True while a link to `server` is open: opened and not closed (its thread may have ended on
// its own, after a kick or a refusal).
[[nodiscard]] bool has_link(const Client& client, std::int64_t server);
// True once no link thread of `server` runs any more.
[[nodiscard]] bool link_thread_ended(const Client& client, std::int64_t server);
void ensure_link(const Client& client, std::int64_t server);
void send_to_link(const Client& client, std::int64_t server, const LinkMsg& message);
void broadcast_to_links(const Client& client, const LinkMsg& message);
void close_link(const Client& client, std::int64_t server);
void close_all_links(const Client& client);
void refresh_link(const Client& client, std::int64_t server);

// The session.
void join_voice_channel(const Client& client, std::int64_t server, std::int64_t channel);
void leave_voice(const Client& client);
void set_loopback_deadline(const Client& client, std::optional<std::chrono::steady_clock::duration> duration);

// Called by link threads. A state other than `Connected` forgets who is where.
void set_link_status(const Client& client, std::int64_t server, LinkState state);
void link_stopped(const Client& client, std::int64_t server);
// Empties the presence and marks it unknown.
void forget_presence(LinkStatus& status);
void push_event(const Client& client, VoiceEvent event);

void mark_channel_read(const Client& client, std::int64_t server, std::int64_t channel);
// Takes every waiting event, oldest first.
[[nodiscard]] std::vector<VoiceEvent> take_voice_events(const Client& client);

// Offers an encoded packet to the audio queue of `server`'s link without waiting; true when it
// was queued. A full queue, or a link that has ended, drops it and counts it as dropped.
bool offer_voice_packet(const Client& client, std::int64_t server, AudioPacket packet);

// ---- Snapshots ------------------------------------------------------------------------------

struct ClientSnapshot {
  std::optional<VoiceSession> voice;
  std::vector<std::pair<std::uint64_t, float>> speaking;
  std::string problem;
  std::map<std::int64_t, LinkStatus> links;
  std::uint64_t packets_sent = 0;
  std::uint64_t packets_late = 0;
  std::uint64_t packets_dropped = 0;
  std::uint64_t packets_discarded = 0;
  float mic_level = 0.0f;
  float mic_db = -100.0f;
  float threshold_db = -45.0f;
  bool mute = false;
  bool deaf = false;
  bool talking = false;
  bool ptt_held = false;
  bool mic_test = false;
  bool input_live = false;
  bool output_live = false;
  bool loopback = false;
  bool gate_open = false;
};

[[nodiscard]] ClientSnapshot client_snapshot(const Client& client);
[[nodiscard]] std::pair<std::vector<std::string>, std::vector<std::string>> device_lists(const Client& client);
[[nodiscard]] Settings settings_snapshot(const Client& client);

// clamp((50 + db) / 40, 0, 1).
[[nodiscard]] float mic_level_of(float db);

// ---- The link thread's pure parts -----------------------------------------------------------

enum class BackoffTable : std::uint8_t { A, B };

// The wait before the next attempt: the table's delay for `counter` (capped at the last row)
// plus a jitter of `subsecond_ns` modulo a quarter (table A) or a fifth (table B) of it.
[[nodiscard]] std::chrono::milliseconds backoff_wait(BackoffTable table, std::uint64_t counter,
                                                     std::uint64_t subsecond_ns);

// The player's sentence for a refused token request, or none when the failure is retried.
[[nodiscard]] std::optional<std::string> token_refusal_text(const VoiceApiError& error);

// Why one connection ended.
namespace link_end {
struct ClosedByLauncher {};
struct Kicked {};
struct ReconnectAsked {};
struct Trouble {
  EndWords words;
};
struct Replaced {};
struct Refused {
  std::string text;
};
struct TokenRefused {
  std::string text;
};
}  // namespace link_end

using LinkEnd = std::variant<link_end::ClosedByLauncher, link_end::Kicked, link_end::ReconnectAsked, link_end::Trouble,
                             link_end::Replaced, link_end::Refused, link_end::TokenRefused>;

// The why of an end, for the link's status (the player's) or its log lines.
[[nodiscard]] std::string link_end_text(const LinkEnd& end, WordsFor reader);

// The end a closed socket gives: the relay's `error` text when it came less than 3 s before the
// close, else the socket's own words.
[[nodiscard]] LinkEnd end_after_close(const std::optional<std::pair<std::string, Instant>>& relay_error, Instant now,
                                      EndWords socket_words);

}  // namespace squadcomm
