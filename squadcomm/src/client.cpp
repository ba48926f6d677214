/*
 * Implements the voice client's operations on the shared `VoiceClient` record. `start_voice` wires
 * an optional audio device channel and an encode thread; the other functions edit settings,
 * per-server link senders, the session and the mixer, each under its own mutex and in the nesting
 * order the core header lists. Settings reach the mixer and the devices through
 * `apply_voice_settings`, which sends a device pair only when it differs from the last one sent.
 * Each server link is a detached thread fed by a message channel and a two-packet audio channel;
 * its status and the event queue live in the client state that `client_snapshot` reads. Observers
 * learn of changes through `notify`, which is called after the locks are released.
 */
#include "squadcomm/client.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <thread>

#include "client_core.h"
#include "link_thread.h"
#include "platform/thread.h"
#include "squadcomm/encode_thread.h"

namespace squadcomm {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// `prune_speakers`, then a fresh start for every remaining speaker's stream.
void speaker_reset(AudioState& audio) {
  // Every mixer access in this file takes the mixer lock, so readers such as `speaker_playback`
  // and `client_snapshot` never see the clear half done.
  std::lock_guard lock(audio.mixer_mutex);
  clear_speakers(audio.mixer);
}

// Drops all speaker streams and clears `talking`, so snapshots stop showing the user as talking.
// It then recomputes the wanted device pair, since no session is set any more.
void end_session_audio(const Client& client) {
  speaker_reset(*client->audio);
  client->talking = false;
  apply_voice_settings(client);
}

// Edits one server's part of the state under the state lock; a voice session on that server ends
// with it.
template <class Edit>
void edit_server_state(const Client& client, std::int64_t server, Edit edit) {
  // `cleared` carries the session teardown out of the locked block. `end_session_audio` reaches
  // `apply_voice_settings`, which takes `state_mutex` again; a non-recursive `std::mutex` would
  // deadlock if it ran inside.
  bool cleared = false;
  {
    std::lock_guard lock(client->state_mutex);
    edit(client->state);
    if (client->state.voice && client->state.voice->first == server) {
      client->state.voice.reset();
      cleared = true;
    }
  }
  // Runs after the state lock is released, as the header requires for the notifier.
  client->notify();
  if (cleared) {
    end_session_audio(client);
  }
}

}  // namespace

// ---- The client -----------------------------------------------------------------------------

VoiceClient::VoiceClient(VoiceOptions&& options)
    : settings(std::move(options.settings)),
      token_provider(std::move(options.token_provider)),
      notifier(std::move(options.notifier)),
      log(std::move(options.log)),
      silence_limit_ms(options.silence_limit_ms),
      tls(std::move(options.tls)),
      audio(std::make_shared<AudioState>()),
      plain_loopback(options.plain_loopback) {}

// Both callbacks are optional, and an unset one is skipped.
void VoiceClient::notify() const {
  if (notifier) {
    notifier();
  }
}

void VoiceClient::log_line(bool warn, const std::string& text) const {
  if (log) {
    log(warn, text);
  }
}

namespace {

// What the encode thread sees of the client. It holds the client until the thread ends.
class ClientEncoderHost final : public EncoderHost {
 public:
  // `encoder_running` is set as the host is built and cleared in its destructor.
  // `voice_threads_ended` therefore reports the encoder gone only once the last holder of the host
  // drops it.
  explicit ClientEncoderHost(Client client) : client_(std::move(client)) { client_->encoder_running = true; }
  ~ClientEncoderHost() override { client_->encoder_running = false; }
  ClientEncoderHost(const ClientEncoderHost&) = delete;
  ClientEncoderHost& operator=(const ClientEncoderHost&) = delete;

  AudioState& audio() override { return *client_->audio; }
  bool shutting_down() override { return client_->shutdown; }
  SteadyTime now() override { return std::chrono::steady_clock::now(); }
  // The deadline is checked and cleared in one locked step, so only one caller gets true for a
  // given expiry. With no deadline set, the result is false.
  bool expire_loopback(SteadyTime now) override {
    std::lock_guard lock(client_->loopback_mutex);
    if (client_->loopback_until && now >= *client_->loopback_until) {
      client_->loopback_until.reset();
      return true;
    }
    return false;
  }
  bool loopback_on() override {
    std::lock_guard lock(client_->loopback_mutex);
    return client_->loopback_until.has_value();
  }
  void apply_settings() override { apply_voice_settings(client_); }
  Settings settings() override { return settings_snapshot(client_); }
  std::optional<std::int64_t> session_server() override {
    std::lock_guard lock(client_->state_mutex);
    return client_->state.voice ? std::optional(client_->state.voice->first) : std::nullopt;
  }
  // Either push-to-talk source counts as held.
  bool ptt_held() override { return client_->ptt_held || client_->window_ptt_held; }
  bool mic_test_on() override { return client_->mic_test; }
  std::atomic<bool>& talking() override { return client_->talking; }
  std::atomic<bool>& gate_open() override { return client_->gate_open; }
  // The result is discarded. A packet for a server with no link is lost, and one the queue refuses
  // is counted as dropped inside `offer_voice_packet`.
  void offer_packet(std::int64_t server, AudioPacket packet) override {
    (void)offer_voice_packet(client_, server, std::move(packet));
  }
  void notify() override { client_->notify(); }
  void log(bool warn, const std::string& line) override { client_->log_line(warn, line); }

 private:
  Client client_;
};

}  // namespace

// The settings are sanitized before the client is built. A supplied test device channel takes
// precedence over the backend. If neither yields a sender, `device_commands` stays empty and
// `send_device_command` does nothing. `apply_voice_settings` runs before the encode thread starts.
Client start_voice(VoiceOptions options) {
  sanitize_settings(options.settings);
  // These are read out before `options` is moved into the client below.
  const bool start_encoder = options.start_encoder;
  std::unique_ptr<AudioBackend> backend = std::move(options.audio_backend);
  std::shared_ptr<DeviceChannel> test_channel = std::move(options.device_channel);
  // With no TLS configuration supplied, the default voice configuration is used.
  if (!options.tls) {
    options.tls = voice_tls_config();
  }
  auto client = std::make_shared<VoiceClient>(std::move(options));

  if (test_channel) {
    client->device_commands.emplace(std::move(test_channel));
  } else if (backend) {
    auto thread = start_audio_thread(client->audio, std::move(backend), client->log);
    if (thread) {
      thread->thread.detach();
      client->device_commands.emplace(std::move(thread->sender));
    } else {
      std::fprintf(stderr, "squadcomm: no audio thread: %s\n", thread.error().c_str());
    }
  }

  apply_voice_settings(client);

  if (start_encoder) {
    // The host holds a `Client`, which keeps the client alive for as long as the encode thread
    // holds the host.
    if (auto thread = start_encode_thread(std::make_shared<ClientEncoderHost>(client))) {
      thread->detach();
    } else {
      client->log_line(true, "team voice: no encoder thread: " + thread.error());
    }
  }
  return client;
}

// Closing the links clears the link state and events. Setting `shutdown` then makes `open_link`
// refuse new links and is what the encoder's `shutting_down` reports. `Stop` goes to the device
// thread, if there is one.
void stop_voice(const Client& client) {
  close_all_links(client);
  client->shutdown = true;
  send_device_command(client, device_command::Stop{});
}

// Callers can poll this after `stop_voice`. It is true once the encoder host is destroyed and
// every started link thread has counted itself out.
bool voice_threads_ended(const Client& client) {
  return !client->encoder_running && client->link_threads == 0;
}

// The mute, deaf and device values are copied before the edit, so that after sanitizing only real
// changes act. For example, an edit that turns mute on sends one `State{mute=true,
// deaf=<unchanged>}` to every link. Both side effects run under the settings lock, matching the
// header's settings-then-links and settings-then-device-commands nesting. `while_held` must take
// none of the client's locks.
Settings change_settings(const Client& client, const SettingsEdit& edit, const WhileSettingsHeld& while_held) {
  Settings changed;
  {
    std::lock_guard lock(client->settings_mutex);
    Settings& settings = client->settings;
    const bool mute = settings.mute;
    const bool deaf = settings.deaf;
    const std::string input = settings.input_device;
    const std::string output = settings.output_device;
    edit(settings);
    sanitize_settings(settings);
    // Forgetting the last pair closes the devices; applying below opens the ones now wanted.
    if (settings.input_device != input || settings.output_device != output) {
      reopen_devices(client);
    }
    if (settings.mute != mute || settings.deaf != deaf) {
      broadcast_to_links(client, link_msg::State{.mute = settings.mute, .deaf = settings.deaf});
    }
    // The copy is taken under the lock, so the return value is exactly what `while_held` saw.
    changed = settings;
    if (while_held) {
      while_held(changed);
    }
  }
  // Applying the settings and notifying run after the settings lock is released, because the
  // settings lock is never taken under another.
  apply_voice_settings(client);
  client->notify();
  return changed;
}

// The uid goes through the same decimal-key parser as the settings keys. A uid of 0, a negative
// uid (its '-' fails the digit check) or one at or above `kLoopbackSpeaker` sets nothing. For
// example, uid 42 with volume 75 sets speaker 42 to gain 0.75.
void play_person_as(const Client& client, std::int64_t uid, const Person& person) {
  const auto speaker = person_speaker_id(std::to_string(uid));
  if (!speaker) {
    return;
  }
  std::lock_guard lock(client->audio->mixer_mutex);
  set_person_volume(client->audio->mixer, *speaker, static_cast<float>(person.volume) / 100.0f, person.muted);
}

// Returns nullopt when the mixer has no stream for that speaker.
std::optional<SpeakerPlayback> speaker_playback(const Client& client, std::uint32_t speaker) {
  std::lock_guard lock(client->audio->mixer_mutex);
  const auto it = client->audio->mixer.speakers.find(speaker);
  if (it == client->audio->mixer.speakers.end()) {
    return std::nullopt;
  }
  return SpeakerPlayback{.volume = it->second.volume, .muted = it->second.muted};
}

// `exchange` returns the old value, so repeated presses with the same state notify only once.
void set_ptt_held(const Client& client, bool held) {
  if (client->ptt_held.exchange(held) != held) {
    client->notify();
  }
}

void set_window_ptt_held(const Client& client, bool held) {
  if (client->window_ptt_held.exchange(held) != held) {
    client->notify();
  }
}

// The flag is set before applying, so `wanted_devices` sees the new mic-test state.
void set_mic_test(const Client& client, bool on) {
  client->mic_test = on;
  apply_voice_settings(client);
}

// Accepts one optional leading '+' followed only by ASCII digits, with a result from 1 up to one
// below `kLoopbackSpeaker`, which keeps the loopback id out of reach. "+17" gives 17. "", "0",
// "-3" and "12a" give nullopt. A 25-digit key fails `from_chars` as out of range.
std::optional<std::uint32_t> person_speaker_id(std::string_view key) {
  if (!key.empty() && key.front() == '+') {
    key.remove_prefix(1);
  }
  if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
  if (ec != std::errc() || end != key.data() + key.size() || id < 1 || id >= kLoopbackSpeaker) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(id);
}

// Each input is copied under its own lock, and that lock is released before the next one is taken,
// so this adds no nesting. Volumes are percentages: an output volume of 80 becomes a master gain
// of 0.8. Settings keys that are not valid speaker ids are skipped.
void apply_voice_settings(const Client& client) {
  Settings settings;
  {
    std::lock_guard lock(client->settings_mutex);
    settings = client->settings;
  }
  bool session = false;
  {
    std::lock_guard lock(client->state_mutex);
    session = client->state.voice.has_value();
  }
  bool loopback = false;
  {
    std::lock_guard lock(client->loopback_mutex);
    loopback = client->loopback_until.has_value();
  }
  {
    std::lock_guard lock(client->audio->mixer_mutex);
    Mixer& mixer = client->audio->mixer;
    mixer.master_volume = static_cast<float>(settings.output_volume) / 100.0f;
    mixer.deafened = settings.deaf;
    for (const auto& [key, person] : settings.people) {
      if (const auto id = person_speaker_id(key)) {
        set_person_volume(mixer, *id, static_cast<float>(person.volume) / 100.0f, person.muted);
      }
    }
  }
  // The pair depends on the settings, on whether a session is set, on mic test and on loopback.
  DevicePair pair = wanted_devices(settings, session, client->mic_test, loopback);
  // The command is sent under the last-pair lock (last pair, then device commands), so the stored
  // pair and the pair sent cannot diverge between callers. Repeated calls with nothing new send
  // nothing.
  std::lock_guard lock(client->last_pair_mutex);
  if (client->last_pair == pair) {
    return;
  }
  client->last_pair = pair;
  send_device_command(client, device_command::Use{std::move(pair.input), std::move(pair.output)});
}

// With no device sender, the command is dropped.
void send_device_command(const Client& client, DeviceCommand command) {
  std::lock_guard lock(client->device_mutex);
  if (client->device_commands) {
    client->device_commands->send(std::move(command));
  }
}

// Forgetting `last_pair` makes the next `apply_voice_settings` send its pair even if it equals the
// old one. The empty `Use` is sent first.
void reopen_devices(const Client& client) {
  {
    std::lock_guard lock(client->last_pair_mutex);
    client->last_pair.reset();
  }
  send_device_command(client, device_command::Use{});
}

// ---- Links, session and events --------------------------------------------------------------

std::string_view link_state_text(const LinkState& state) {
  // Indexed by the variant index, so this order must match the alternatives of `LinkState`.
  static constexpr std::string_view kTexts[] = {"connecting", "connected", "retrying", "kicked",
                                                "replaced",   "refused",   "closed"};
  return kTexts[state.index()];
}

// Server ids below 1 are ignored. An existing sender is kept while its thread has not set `done`;
// an ended one is replaced by a fresh sender and thread. The audio channel holds at most
// `kLinkAudioQueue` (2) packets.
void open_link(const Client& client, std::int64_t server) {
  if (server < 1 || client->shutdown) {
    return;
  }
  auto [messages, message_rx] = Channel<LinkMsg>::make();
  auto [audio, audio_rx] = Channel<AudioPacket>::make(kLinkAudioQueue);
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(client->links_mutex);
    const auto it = client->link_senders.find(server);
    if (it != client->link_senders.end() && !*it->second.done) {
      return;
    }
    client->link_senders[server] = LinkSender{std::move(messages), std::move(audio), done};
    ++client->link_threads;  // before the thread starts: it counts itself out when it ends
  }
  {
    // This lock is taken only after the links lock is released, since the two are never held
    // together.
    std::lock_guard lock(client->state_mutex);
    // The entry is created or reset before the thread starts, because `set_link_status` ignores
    // servers that have no entry.
    client->state.links[server].state = link_state::Connecting{};
  }
  client->notify();
  try {
    // The thread gets its own `Client` copy, both receivers and the shared `done` flag.
    std::thread(link_thread_entry, client, server, std::move(message_rx), std::move(audio_rx), done).detach();
  } catch (const std::exception& error) {
    client->log_line(true, std::string("team voice: no link thread: ") + error.what());
    // Nothing will ever run this link: mark it ended and closed, so that a retry opens a new one.
    *done = true;
    --client->link_threads;
    set_link_status(client, server, link_state::Closed{});
  }
}

// Stays true for a link whose thread has ended, until `close_link` erases its entry.
bool has_link(const Client& client, std::int64_t server) {
  std::lock_guard lock(client->links_mutex);
  return client->link_senders.contains(server);
}

bool link_thread_ended(const Client& client, std::int64_t server) {
  std::lock_guard lock(client->links_mutex);
  const auto it = client->link_senders.find(server);
  return it == client->link_senders.end() || *it->second.done;
}

// Unlike `refresh_link`, this opens nothing when an entry exists, even if that link's thread has
// ended.
void ensure_link(const Client& client, std::int64_t server) {
  {
    std::lock_guard lock(client->links_mutex);
    if (client->link_senders.contains(server)) {
      return;
    }
  }
  open_link(client, server);
}

// Send results are ignored, and a server with no sender gets nothing.
void send_to_link(const Client& client, std::int64_t server, const LinkMsg& message) {
  std::lock_guard lock(client->links_mutex);
  if (const auto it = client->link_senders.find(server); it != client->link_senders.end()) {
    (void)it->second.messages.send(message);
  }
}

void broadcast_to_links(const Client& client, const LinkMsg& message) {
  std::lock_guard lock(client->links_mutex);
  for (const auto& [server, sender] : client->link_senders) {
    (void)sender.messages.send(message);
  }
}

// `Stop` is queued before the entry is erased, so the thread is told to end even though the client
// stops tracking it. The server's state entry then goes, and a voice session on that server ends
// with it.
void close_link(const Client& client, std::int64_t server) {
  {
    std::lock_guard lock(client->links_mutex);
    if (const auto it = client->link_senders.find(server); it != client->link_senders.end()) {
      (void)it->second.messages.send(link_msg::Stop{});
      client->link_senders.erase(it);
    }
  }
  edit_server_state(client, server, [&](auto& state) { state.links.erase(server); });
}

// The ids are collected first because `close_link` takes the links lock and then the state lock,
// which must not be held together with it.
void close_all_links(const Client& client) {
  std::vector<std::int64_t> servers;
  {
    std::lock_guard lock(client->links_mutex);
    for (const auto& [server, sender] : client->link_senders) {
      servers.push_back(server);
    }
  }
  for (const std::int64_t server : servers) {
    close_link(client, server);
  }
  {
    std::lock_guard lock(client->state_mutex);
    client->state.links.clear();
    client->state.events.clear();
  }
  client->notify();
}

// A link that is connecting, connected or retrying is only woken. In any other state, or with no
// state entry at all, `open_link` is called, and it starts a thread only if the previous one has
// set `done`.
void refresh_link(const Client& client, std::int64_t server) {
  bool alive = false;
  {
    std::lock_guard lock(client->state_mutex);
    if (const auto it = client->state.links.find(server); it != client->state.links.end()) {
      const LinkState& state = it->second.state;
      alive = std::holds_alternative<link_state::Connecting>(state) ||
              std::holds_alternative<link_state::Connected>(state) ||
              std::holds_alternative<link_state::Retrying>(state);
    }
  }
  if (alive) {
    send_to_link(client, server, link_msg::Wake{});
  } else {
    open_link(client, server);
  }
}

// Joining the session already in place does nothing. Any loopback is cancelled. When switching
// servers, the old server's link gets a `Voice` with no channel before the new session is set.
void join_voice_channel(const Client& client, std::int64_t server, std::int64_t channel) {
  std::optional<VoiceSession> current;
  {
    std::lock_guard lock(client->state_mutex);
    current = client->state.voice;
  }
  if (current == VoiceSession{server, channel}) {
    return;
  }
  {
    std::lock_guard lock(client->loopback_mutex);
    client->loopback_until.reset();
  }
  if (current && current->first != server) {
    send_to_link(client, current->first, link_msg::Voice{});
  }
  // The session is set before the link starts, so that a link refused at once ends it.
  {
    std::lock_guard lock(client->state_mutex);
    client->state.voice = VoiceSession{server, channel};
  }
  // `Voice{channel}` is sent after the link exists, so the message lands in the new sender's
  // queue.
  open_link(client, server);
  client->notify();
  speaker_reset(*client->audio);
  send_to_link(client, server, link_msg::Voice{channel});
  apply_voice_settings(client);
}

// `exchange` reads and clears the session in one locked step. The audio teardown runs even when
// there was no session.
void leave_voice(const Client& client) {
  std::optional<VoiceSession> previous;
  {
    std::lock_guard lock(client->state_mutex);
    previous = std::exchange(client->state.voice, std::nullopt);
  }
  client->notify();
  if (previous) {
    send_to_link(client, previous->first, link_msg::Voice{});
  }
  end_session_audio(client);
}

// A duration sets the deadline to now plus that duration: 5 s gives now + 5 s, which the encoder's
// `expire_loopback` later clears. Nullopt cancels loopback. Starting loopback outside a voice
// session resets the speakers.
void set_loopback_deadline(const Client& client, std::optional<std::chrono::steady_clock::duration> duration) {
  {
    std::lock_guard lock(client->loopback_mutex);
    client->loopback_until = duration ? std::optional(std::chrono::steady_clock::now() + *duration) : std::nullopt;
  }
  if (duration) {
    bool session = false;
    {
      std::lock_guard lock(client->state_mutex);
      session = client->state.voice.has_value();
    }
    if (!session) {
      speaker_reset(*client->audio);
    }
  }
  apply_voice_settings(client);
  client->notify();
}

// Servers with no state entry are ignored. Every state other than `Connected` clears the link's
// presence.
void set_link_status(const Client& client, std::int64_t server, LinkState state) {
  {
    std::lock_guard lock(client->state_mutex);
    if (const auto it = client->state.links.find(server); it != client->state.links.end()) {
      it->second.state = std::move(state);
      if (!std::holds_alternative<link_state::Connected>(it->second.state)) {
        forget_presence(it->second);
      }
    }
  }
  client->notify();
}

void forget_presence(LinkStatus& status) {
  status.presence.clear();
  status.presence_known = false;
}

// The link's entry stays but its presence is cleared, and a voice session on that server ends.
void link_stopped(const Client& client, std::int64_t server) {
  edit_server_state(client, server, [&](auto& state) {
    if (const auto it = state.links.find(server); it != state.links.end()) {
      forget_presence(it->second);
    }
  });
}

// When the queue holds `kMaxVoiceEvents`, the new event is discarded. Observers are still
// notified.
void push_event(const Client& client, VoiceEvent event) {
  {
    std::lock_guard lock(client->state_mutex);
    if (client->state.events.size() < kMaxVoiceEvents) {
      client->state.events.push_back(std::move(event));
    }
  }
  client->notify();
}

// Notifies only when an unread mark was actually removed.
void mark_channel_read(const Client& client, std::int64_t server, std::int64_t channel) {
  bool removed = false;
  {
    std::lock_guard lock(client->state_mutex);
    if (const auto it = client->state.links.find(server); it != client->state.links.end()) {
      removed = it->second.unread.erase(channel) > 0;
    }
  }
  if (removed) {
    client->notify();
  }
}

// Hands over every queued event, oldest first, and leaves the queue empty.
std::vector<VoiceEvent> take_voice_events(const Client& client) {
  std::lock_guard lock(client->state_mutex);
  return std::exchange(client->state.events, {});
}

// Returns false when the server has no link, or when the audio send returns true. That case is
// counted as a dropped packet under the traffic lock, nested inside the links lock as the header
// orders. Otherwise it returns true.
bool offer_voice_packet(const Client& client, std::int64_t server, AudioPacket packet) {
  std::lock_guard lock(client->links_mutex);
  const auto it = client->link_senders.find(server);
  if (it == client->link_senders.end()) {
    return false;
  }
  if (it->second.audio.send(std::move(packet))) {
    std::lock_guard traffic(client->traffic_mutex);
    ++client->traffic.packets_dropped;
    return false;
  }
  return true;
}

// ---- Snapshots ------------------------------------------------------------------------------

float mic_level_of(float db) {
  // Maps -50 dB to -10 dB linearly onto 0 to 1. For example, -30 dB gives 20/40 = 0.5; -60 dB
  // clamps to 0 and 0 dB (1.25) clamps to 1.
  return std::clamp((50.0f + db) / 40.0f, 0.0f, 1.0f);
}

Settings settings_snapshot(const Client& client) {
  std::lock_guard lock(client->settings_mutex);
  return client->settings;
}

std::pair<std::vector<std::string>, std::vector<std::string>> device_lists(const Client& client) {
  std::lock_guard lock(client->audio->devices_mutex);
  return {client->audio->input_devices, client->audio->output_devices};
}

// The settings are read first and alone, because the settings lock is never nested. The state lock
// is then held across the level, mixer and final reads, so links, session and counters describe
// one moment.
ClientSnapshot client_snapshot(const Client& client) {
  ClientSnapshot out;
  {
    const Settings settings = settings_snapshot(client);
    out.mute = settings.mute;
    out.deaf = settings.deaf;
  }
  AudioState& audio = *client->audio;
  std::unique_lock state(client->state_mutex);
  const std::uint64_t now = audio.clock.now_ms();
  {
    std::lock_guard lock(audio.level_mutex);
    out.mic_db = audio.input_level_db;
  }
  std::vector<std::pair<std::uint32_t, float>> speaking;
  {
    std::lock_guard lock(audio.mixer_mutex);
    speaking = speaking_list(audio.mixer, now);
    out.packets_discarded = audio.mixer.late_total + audio.mixer.trimmed_total;
  }
  // Speakers are sorted by id. The user's own entry is appended after the sort, so it can come
  // last out of order.
  std::ranges::sort(speaking, {}, &std::pair<std::uint32_t, float>::first);
  for (const auto& [id, level] : speaking) {
    out.speaking.emplace_back(id, level);
  }
  out.mic_level = mic_level_of(out.mic_db);
  // Talking counts only while a voice session is set.
  out.talking = client->talking && client->state.voice.has_value();
  if (out.talking) {
    const auto it = client->state.links.find(client->state.voice->first);
    if (it != client->state.links.end() && it->second.uid >= 1) {
      // The uid is narrowed to 32 bits, like the mixer's speaker ids. For example, uid 7 with the
      // mic at -30 dB yields the entry (7, 0.5) in place of any mixer entry for 7.
      const auto own = static_cast<std::uint64_t>(static_cast<std::uint32_t>(it->second.uid));
      std::erase_if(out.speaking, [&](const auto& entry) { return entry.first == own; });
      out.speaking.emplace_back(own, out.mic_level);
    }
  }
  out.links = client->state.links;
  out.voice = client->state.voice;
  out.ptt_held = client->ptt_held || client->window_ptt_held;
  out.mic_test = client->mic_test;
  out.input_live = audio.input_open;
  out.output_live = audio.output_open;
  {
    std::lock_guard problem(audio.problem_mutex);
    std::lock_guard traffic(client->traffic_mutex);
    std::lock_guard loopback(client->loopback_mutex);
    std::lock_guard threshold(audio.threshold_mutex);
    out.problem = audio.device_problem;
    out.packets_sent = client->traffic.packets_sent;
    out.packets_late = client->traffic.packets_late;
    out.packets_dropped = client->traffic.packets_dropped;
    out.loopback = client->loopback_until.has_value();
    out.gate_open = client->gate_open;
    out.threshold_db = audio.threshold_db;
    // The state lock is released here, while the four guards of this block are still held until
    // its end.
    state.unlock();
  }
  return out;
}

}  // namespace squadcomm
