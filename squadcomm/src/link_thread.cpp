// The relay link thread: one per open voice server. It fetches a voice token, connects to the
// server's relay, carries the player's state, joins, text notices and voice to it and the
// relay's presence, notices, moves and voice back, and reconnects with back-off until the
// launcher stops it or the relay removes the player.

#include "link_thread.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string_view>
#include <thread>
#include <type_traits>

#include "base/crash.h"
#include "base/server_words.h"
#include "platform/thread.h"
#include "squadcomm/client.h"

namespace squadcomm {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The pattern with each "{}" replaced by the next argument (texts as they are, numbers in decimal).
template <class... A>
std::string fill(std::string_view pattern, const A&... args) {
  std::string out;
  auto next = [&](const auto& arg) {
    const std::size_t at = pattern.find("{}");
    out += pattern.substr(0, at);
    pattern.remove_prefix(at == std::string_view::npos ? pattern.size() : at + 2);
    if constexpr (std::is_arithmetic_v<std::decay_t<decltype(arg)>>) {
      out += std::to_string(arg);
    } else {
      out += std::string_view(arg);
    }
  };
  (next(args), ...);
  out += pattern;
  return out;
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::array<std::uint64_t, 6> kTableA = {1, 2, 4, 8, 15, 30};
constexpr std::array<std::uint64_t, 6> kTableB = {2, 5, 10, 20, 30, 60};
constexpr std::size_t kMaxPending = 16;
constexpr std::size_t kMaxTextQueue = 200;
constexpr double kSendBurst = 30.0;
constexpr double kSendRate = 10.0;  // texts a second
constexpr int kReadsPerTurn = 32;
constexpr auto kRelayErrorWindow = std::chrono::seconds(3);
constexpr auto kLongConnection = std::chrono::seconds(10);

std::uint64_t subsecond_ns() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() %
                                    1'000'000'000);
}

std::uint64_t whole_seconds(Clock::duration d) {
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(d).count()));
}

// The state a link keeps for its whole life.
struct Link {
  Client client;
  std::int64_t server;
  Channel<LinkMsg>::Receiver& messages;
  Channel<AudioPacket>::Receiver& audio;
  std::optional<std::int64_t> channel;
  bool mute = false;
  bool deaf = false;
  std::string why = "first connection";
  std::uint64_t attempts = 0;
  std::uint64_t refusals = 0;
  std::vector<RelayOut> pending;
};

// The state of one connection.
struct Connection {
  RelayLink relay;
  std::int64_t own_uid = 0;
  std::deque<std::string> texts;
  double tokens = kSendBurst;
  Clock::time_point last_refill;
  Clock::time_point connected_at;
  Clock::time_point last_ping;
  Clock::time_point last_received;
  std::optional<std::pair<std::string, Instant>> relay_error;
  LinkCounters counters;
  LinkCounters published;
  bool draining = false;  // a send failed; what the relay said last is being read
};

void publish_link_stats(const Client& client, const LinkCounters& counters, LinkCounters& published) {
  if (counters.sent == published.sent && counters.late == published.late && counters.dropped == published.dropped) {
    return;
  }
  {
    std::lock_guard lock(client->traffic_mutex);
    client->traffic.packets_sent += counters.sent - published.sent;
    client->traffic.packets_late += counters.late - published.late;
    client->traffic.packets_dropped += counters.dropped - published.dropped;
  }
  published.sent = counters.sent;
  published.late = counters.late;
  published.dropped = counters.dropped;
}

void keep_pending(Link& link, RelayOut message) {
  if (std::holds_alternative<relay_out::Moved>(message) || link.pending.size() >= kMaxPending) {
    return;
  }
  link.pending.push_back(message);
}

enum class WaitEnd : std::uint8_t { Elapsed, Woken, Stopped };

// Takes messages until `deadline`: they update the link's state; `Wake` ends the wait early.
WaitEnd wait_until(Link& link, Clock::time_point deadline) {
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) {
      return WaitEnd::Elapsed;
    }
    auto [message, empty] = link.messages.receive_for(deadline - now);
    if (!message) {
      if (empty == Channel<LinkMsg>::Empty::Disconnected) {
        return WaitEnd::Stopped;
      }
      continue;
    }
    const std::optional<WaitEnd> end =
        std::visit(Overloaded{[&](link_msg::Send& m) -> std::optional<WaitEnd> {
                                keep_pending(link, m.message);
                                return std::nullopt;
                              },
                              [&](link_msg::Voice& m) -> std::optional<WaitEnd> {
                                link.channel = m.channel;
                                return std::nullopt;
                              },
                              [&](link_msg::State& m) -> std::optional<WaitEnd> {
                                link.mute = m.mute;
                                link.deaf = m.deaf;
                                return std::nullopt;
                              },
                              [](link_msg::Stop&) -> std::optional<WaitEnd> { return WaitEnd::Stopped; },
                              [](link_msg::Wake&) -> std::optional<WaitEnd> { return WaitEnd::Woken; }},
                   *message);
    if (end) {
      return *end;
    }
  }
}

void drop_waiting_audio(Link& link) {
  while (link.audio.try_receive().first) {
  }
}

// Waits with back-off, with why in the status (`shown`, the player's words) and in the log line
// (`logged`); false when the link must end (it is then `Closed`).
bool back_off(Link& link, BackoffTable table, const std::string& shown, const std::string& logged) {
  std::uint64_t& counter = table == BackoffTable::A ? link.attempts : link.refusals;
  const milliseconds wait = backoff_wait(table, counter, subsecond_ns());
  ++counter;
  link.client->log_line(true,
                        fill("team voice: server {}: {}; again in {} s", link.server, logged, wait.count() / 1000));
  {
    std::lock_guard lock(link.client->state_mutex);
    if (const auto it = link.client->state.links.find(link.server); it != link.client->state.links.end()) {
      it->second.state = link_state::Retrying{shown, Clock::now() + wait};
      forget_presence(it->second);
    }
  }
  link.client->notify();
  if (wait_until(link, Clock::now() + wait) == WaitEnd::Stopped) {
    set_link_status(link.client, link.server, link_state::Closed{});
    return false;
  }
  drop_waiting_audio(link);
  return true;
}

LinkEnd end_after_failed_send(Link& link, Connection& c, std::string words);

// No end when the send went out; else the end the failure leads to.
std::optional<LinkEnd> end_of_send(Link& link, Connection& c, const std::expected<void, std::string>& result) {
  if (result) {
    return std::nullopt;
  }
  return end_after_failed_send(link, c, result.error());
}

// Handles one relay text message; an end when the relay ends the connection.
std::optional<LinkEnd> on_relay_message(Link& link, Connection& c, const RelayIn& message) {
  const Client& client = link.client;
  return std::visit(
      Overloaded{[&](const relay_in::Hello& m) -> std::optional<LinkEnd> {
                   c.own_uid = m.uid;
                   {
                     std::lock_guard lock(client->state_mutex);
                     if (const auto it = client->state.links.find(link.server); it != client->state.links.end()) {
                       it->second.uid = m.uid;
                     }
                   }
                   client->notify();
                   return std::nullopt;
                 },
                 [&](const relay_in::Presence& m) -> std::optional<LinkEnd> {
                   {
                     std::lock_guard lock(client->state_mutex);
                     if (const auto it = client->state.links.find(link.server); it != client->state.links.end()) {
                       it->second.presence = m.channels;
                       it->second.presence_known = true;
                     }
                   }
                   client->notify();
                   return std::nullopt;
                 },
                 [&](const relay_in::Text& m) -> std::optional<LinkEnd> {
                   if (m.uid != c.own_uid) {
                     {
                       std::lock_guard lock(client->state_mutex);
                       if (const auto it = client->state.links.find(link.server); it != client->state.links.end()) {
                         ++it->second.unread[m.channel];
                       }
                     }
                     client->notify();
                   }
                   push_event(client, voice_event::Text{link.server, m.channel, m.id, m.uid});
                   return std::nullopt;
                 },
                 [&](const relay_in::Kicked&) -> std::optional<LinkEnd> { return link_end::Kicked{}; },
                 [&](const relay_in::MovedTo& m) -> std::optional<LinkEnd> {
                   if (m.channel <= 0 || !link.channel || *link.channel == m.channel) {
                     return std::nullopt;
                   }
                   link.channel = m.channel;
                   {
                     // A late move must not pull a session that has gone to another server back here.
                     std::lock_guard lock(client->state_mutex);
                     if (client->state.voice && client->state.voice->first == link.server) {
                       client->state.voice = VoiceSession{link.server, m.channel};
                     }
                   }
                   client->notify();
                   {
                     std::lock_guard lock(client->audio->mixer_mutex);
                     clear_speakers(client->audio->mixer);
                   }
                   const auto sent =
                       send_link_message(c.relay, c.counters, encode_relay_message(relay_out::Join{m.channel}));
                   // While draining the link is known to be broken; the move is still taken.
                   if (!c.draining) {
                     if (auto end = end_of_send(link, c, sent)) {
                       return end;
                     }
                   }
                   push_event(client, voice_event::Moved{link.server, m.channel});
                   return std::nullopt;
                 },
                 [&](const relay_in::Reconnect&) -> std::optional<LinkEnd> { return link_end::ReconnectAsked{}; },
                 [&](const relay_in::Replaced&) -> std::optional<LinkEnd> { return link_end::Replaced{}; },
                 [&](const relay_in::Error& m) -> std::optional<LinkEnd> {
                   client->log_line(true, fill("team voice: server {}: the relay said {}", link.server,
                                               vantor::server_words_for_log(m.text)));
                   c.relay_error = std::pair{m.text, Clock::now()};
                   return std::nullopt;
                 },
                 [&](const relay_in::Unknown&) -> std::optional<LinkEnd> { return std::nullopt; }},
      message);
}

void on_binary(Link& link, const Connection& c, const std::vector<std::uint8_t>& bytes) {
  if (!link.channel) {
    return;
  }
  const auto frame = read_relay_audio_frame(bytes, c.own_uid);
  if (!frame) {
    return;
  }
  AudioState& audio = *link.client->audio;
  const std::uint64_t arrival = audio.clock.now_ms();
  std::lock_guard lock(audio.mixer_mutex);
  push_speaker_packet(audio.mixer, frame->speaker, frame->sequence, frame->opus, arrival);
}

// Handles one read other than `Nothing`; an end when the relay ended the connection.
std::optional<LinkEnd> on_read(Link& link, Connection& c, LinkRead& read) {
  if (auto* ended = std::get_if<link_read::Ended>(&read)) {
    return end_after_close(std::exchange(c.relay_error, std::nullopt), Clock::now(), std::move(ended->words));
  }
  c.last_received = Clock::now();
  if (const auto* binary = std::get_if<link_read::Binary>(&read)) {
    on_binary(link, c, binary->bytes);
  } else if (const auto* text = std::get_if<link_read::Text>(&read)) {
    if (const auto message = parse_relay_message(text->text)) {
      return on_relay_message(link, c, *message);
    }
  }
  return std::nullopt;
}

// A send fails when the relay has just closed, and what it said before closing (a close frame,
// "kicked", an error) may not have been read yet. The connection ends as that would have ended
// it when read; only when the relay said nothing of the kind do the send's own words decide.
LinkEnd end_after_failed_send(Link& link, Connection& c, std::string words) {
  c.draining = true;
  for (int n = 0; n < kReadsPerTurn; ++n) {
    LinkRead read = read_link_message(c.relay);
    if (std::holds_alternative<link_read::Nothing>(read)) {
      break;
    }
    if (auto end = on_read(link, c, read)) {
      return std::move(*end);
    }
  }
  return end_after_close(std::exchange(c.relay_error, std::nullopt), Clock::now(), std::move(words));
}

Clock::duration ping_interval(const Client& client) {
  return std::min<Clock::duration>(milliseconds(client->silence_limit_ms) / 3, std::chrono::seconds(15));
}

// When the next turn must run with nothing arriving: the keep-alive ping, the silence limit, or
// the token that lets the next queued text go. Everything else that needs a turn arrives on the
// socket or through the channels, whose sends wake the link (the launcher's stop included: it
// sends `Stop` before it sets the shutdown flag). The checks of the turn are "more than", hence
// the millisecond beyond each.
Clock::time_point next_duty(const Link& link, const Connection& c) {
  Clock::time_point due =
      std::min(c.last_ping + ping_interval(link.client), c.last_received + milliseconds(link.client->silence_limit_ms));
  if (!c.texts.empty()) {
    const auto refill = std::chrono::duration<double>((1.0 - c.tokens) / kSendRate);
    due = std::min(due, c.last_refill + std::chrono::duration_cast<Clock::duration>(refill));
  }
  return due + milliseconds(1);
}

// Lets the link's wait end when the launcher or the encoder hands it something, for the life of
// one connection.
class WakeOnSend {
 public:
  WakeOnSend(Link& link, RelayLink& relay) : link_(link) {
    const auto wake = link_waker(relay);
    link_.messages.on_send(wake);
    link_.audio.on_send(wake);
  }
  WakeOnSend(const WakeOnSend&) = delete;
  WakeOnSend& operator=(const WakeOnSend&) = delete;
  ~WakeOnSend() {
    link_.messages.on_send(nullptr);
    link_.audio.on_send(nullptr);
  }

 private:
  Link& link_;
};

// One turn of a live connection; an end when the connection is over.
std::optional<LinkEnd> connection_turn(Link& link, Connection& c) {
  const Client& client = link.client;
  // 1. Messages from the client.
  for (;;) {
    auto [message, empty] = link.messages.try_receive();
    if (!message) {
      if (empty == Channel<LinkMsg>::Empty::Disconnected) {
        return link_end::ClosedByLauncher{};
      }
      break;
    }
    std::optional<LinkEnd> end;
    std::visit(Overloaded{[&](link_msg::Send& m) { c.texts.push_back(encode_relay_message(m.message)); },
                          [&](link_msg::Voice& m) {
                            if (m.channel == link.channel) {
                              return;
                            }
                            link.channel = m.channel;
                            c.texts.push_back(m.channel ? encode_relay_message(relay_out::Join{*m.channel})
                                                        : encode_relay_message(relay_out::Leave{}));
                          },
                          [&](link_msg::State& m) {
                            if (m.mute == link.mute && m.deaf == link.deaf) {
                              return;
                            }
                            link.mute = m.mute;
                            link.deaf = m.deaf;
                            c.texts.push_back(encode_relay_message(relay_out::State{m.mute, m.deaf}));
                          },
                          [&](link_msg::Stop&) { end = link_end::ClosedByLauncher{}; }, [](link_msg::Wake&) {}},
               *message);
    if (end) {
      return end;
    }
  }
  // 2. Texts, through the token bucket.
  while (c.texts.size() > kMaxTextQueue) {
    c.texts.pop_front();
  }
  while (!c.texts.empty()) {
    const auto now = Clock::now();
    c.tokens = std::min(kSendBurst, c.tokens + kSendRate * std::chrono::duration<double>(now - c.last_refill).count());
    c.last_refill = now;
    if (c.tokens < 1.0) {
      break;
    }
    c.tokens -= 1.0;
    const std::string text = std::move(c.texts.front());
    c.texts.pop_front();
    if (auto end = end_of_send(link, c, send_link_message(c.relay, c.counters, text))) {
      return end;
    }
  }
  // 3. Audio.
  const auto audio_now = Clock::now();
  while (auto packet = link.audio.try_receive().first) {
    if (!link.channel) {
      continue;
    }
    if (auto sent = send_audio_packet(c.relay, c.counters, *packet, audio_now); !sent) {
      return end_after_failed_send(link, c, sent.error());
    }
  }
  // 4.
  publish_link_stats(client, c.counters, c.published);
  // 5. Keep-alive.
  const auto limit = milliseconds(client->silence_limit_ms);
  if (Clock::now() - c.last_ping > ping_interval(client)) {
    c.last_ping = Clock::now();
    if (auto end = end_of_send(link, c, send_ping(c.relay, c.counters))) {
      return end;
    }
  }
  // 6. Silence, then reading.
  if (Clock::now() - c.last_received > limit) {
    return link_end::Trouble{
        fill("no word from the relay for {} s (not even a ping)", client->silence_limit_ms / 1000)};
  }
  // The turn takes what has arrived; the wait between turns is where the link sleeps.
  for (int n = 0; n < kReadsPerTurn; ++n) {
    LinkRead read = take_link_message(c.relay);
    if (std::holds_alternative<link_read::Nothing>(read)) {
      break;
    }
    if (auto end = on_read(link, c, read)) {
      return end;
    }
  }
  // 7.
  if (!write_pending(c.relay, c.counters)) {
    return end_after_failed_send(link, c, "connection lost");
  }
  if (client->shutdown) {
    return link_end::ClosedByLauncher{};
  }
  return std::nullopt;
}

enum class AttemptEnd : std::uint8_t { Again, Done };

// One attempt: a token, a connection and its life; what follows it.
AttemptEnd attempt(Link& link) {
  const Client& client = link.client;
  set_link_status(client, link.server, link_state::Connecting{});
  auto token = client->token_provider ? client->token_provider(link.server)
                                      : std::expected<VoiceToken, VoiceApiError>(std::unexpected(VoiceApiError{}));
  if (!token) {
    if (auto sentence = token_refusal_text(token.error())) {
      client->log_line(false, fill("team voice: server {}: {}", link.server, display_text(token.error())));
      // The session ends first, so whoever sees the refusal sees the player out of the channel.
      link_stopped(client, link.server);
      set_link_status(client, link.server, link_state::Refused{*sentence});
      push_event(client, voice_event::Refused{link.server, *sentence});
      return AttemptEnd::Done;
    }
    link.why = fill("retrying after: the voice token ({})", display_text(token.error()));
    return back_off(link, BackoffTable::A, fill("the voice token: {}", display_text(token.error(), WordsFor::Player)),
                    fill("the voice token: {}", display_text(token.error())))
               ? AttemptEnd::Again
               : AttemptEnd::Done;
  }
  auto relay = connect_relay(add_token_to_url(token->url, token->token), client->plain_loopback, client->tls,
                             kLinkConnectTimeout);
  if (!relay) {
    link.why = "retrying after: " + relay.error();
    return back_off(link, BackoffTable::A, relay.error(), relay.error()) ? AttemptEnd::Again : AttemptEnd::Done;
  }
  set_link_status(client, link.server, link_state::Connected{});
  push_event(client, voice_event::Connected{link.server});
  const auto address = check_relay_address(token->url, PlainLoopback::Allowed);
  client->log_line(false, fill("team voice: server {}: connected to {} ({})", link.server,
                               address ? address->host : std::string(), link.why));
  const auto now = Clock::now();
  Connection c{
      .relay = std::move(*relay), .last_refill = now, .connected_at = now, .last_ping = now, .last_received = now};
  c.texts.push_back(encode_relay_message(relay_out::State{link.mute, link.deaf}));
  if (link.channel) {
    c.texts.push_back(encode_relay_message(relay_out::Join{*link.channel}));
  }
  for (const RelayOut& message : link.pending) {
    c.texts.push_back(encode_relay_message(message));
  }
  link.pending.clear();

  LinkEnd end = link_end::ClosedByLauncher{};
  if (!client->shutdown) {
    // A turn runs when something arrives (from the relay, the launcher or the encoder) or a timed
    // duty comes due, and at once: outgoing audio waits for no poll. With nothing happening the
    // link sleeps in one wait instead of turning every few milliseconds.
    const WakeOnSend wake_on_send(link, c.relay);
    for (;;) {
      if (auto turn_end = connection_turn(link, c)) {
        end = std::move(*turn_end);
        break;
      }
      wait_for_link(c.relay, next_duty(link, c));
    }
  }

  publish_link_stats(client, c.counters, c.published);
  const bool by_launcher = std::holds_alternative<link_end::ClosedByLauncher>(end);
  const std::string why = link_end_text(end, WordsFor::Log);
  const std::string shown = link_end_text(end, WordsFor::Player);
  const auto lasted = Clock::now() - c.connected_at;
  client->log_line(!by_launcher,
                   fill("team voice: server {}: disconnected after {} s: {}", link.server, whole_seconds(lasted), why));
  link.why = "reconnecting after: " + why;
  close_link(c.relay);
  if (lasted > kLongConnection) {
    link.attempts = 0;
  }
  return std::visit(
      Overloaded{[&](const link_end::ClosedByLauncher&) {
                   set_link_status(client, link.server, link_state::Closed{});
                   return AttemptEnd::Done;
                 },
                 // The session ends first, as after a refused token: whoever sees the link
                 // removed or taken over sees the player out of the channel too.
                 [&](const link_end::Kicked&) {
                   client->log_line(false, fill("team voice: server {}: removed", link.server));
                   link_stopped(client, link.server);
                   set_link_status(client, link.server, link_state::Kicked{});
                   push_event(client, voice_event::Removed{link.server});
                   return AttemptEnd::Done;
                 },
                 [&](const link_end::Replaced&) {
                   client->log_line(false, fill("team voice: server {}: taken over by another session", link.server));
                   link_stopped(client, link.server);
                   set_link_status(client, link.server, link_state::Replaced{});
                   push_event(client, voice_event::Replaced{link.server});
                   return AttemptEnd::Done;
                 },
                 [&](const link_end::ReconnectAsked&) {
                   link.refusals = 0;
                   const auto wait = milliseconds(1000 + subsecond_ns() % 1000);
                   if (wait_until(link, Clock::now() + wait) == WaitEnd::Stopped) {
                     set_link_status(client, link.server, link_state::Closed{});
                     return AttemptEnd::Done;
                   }
                   drop_waiting_audio(link);
                   return AttemptEnd::Again;
                 },
                 [&](const link_end::Trouble&) {
                   link.refusals = 0;
                   return back_off(link, BackoffTable::A, shown, why) ? AttemptEnd::Again : AttemptEnd::Done;
                 },
                 [&](const auto&) {  // Refused, TokenRefused
                   return back_off(link, BackoffTable::B, shown, why) ? AttemptEnd::Again : AttemptEnd::Done;
                 }},
      end);
}

void link_thread_main(const Client& client, std::int64_t server, Channel<LinkMsg>::Receiver& messages,
                      Channel<AudioPacket>::Receiver& audio) {
  Link link{.client = client, .server = server, .messages = messages, .audio = audio};
  {
    const Settings settings = settings_snapshot(client);
    link.mute = settings.mute;
    link.deaf = settings.deaf;
  }
  for (;;) {
    if (client->shutdown) {
      return;
    }
    {
      std::lock_guard lock(client->links_mutex);
      if (!client->link_senders.contains(server)) {
        return;
      }
    }
    if (attempt(link) == AttemptEnd::Done) {
      return;
    }
  }
}

}  // namespace

void link_thread_entry(const Client& client, std::int64_t server, Channel<LinkMsg>::Receiver messages,
                       Channel<AudioPacket>::Receiver audio, const std::shared_ptr<std::atomic<bool>>& done) {
  // A bug ends only this link, which still counts itself out, so that the client can stop and the
  // server's link can be opened again.
  vantor::run_thread_body([&] {
    vantor::platform::set_current_thread_name("squadcomm-link-" + std::to_string(server));
    // Speech goes out and comes in through this thread, each packet as it comes: it stands with
    // the sound threads, so that a busy machine doesn't hold packets back.
    (void)vantor::platform::raise_current_thread_for_sound();
    link_thread_main(client, server, messages, audio);
  });
  *done = true;
  --client->link_threads;
}

std::chrono::milliseconds backoff_wait(BackoffTable table, std::uint64_t counter, std::uint64_t subsecond_ns) {
  const auto& delays = table == BackoffTable::A ? kTableA : kTableB;
  const std::uint64_t delay = delays[std::min<std::uint64_t>(counter, delays.size() - 1)];
  const std::uint64_t share = table == BackoffTable::A ? 250 : 200;
  return milliseconds(delay * 1000 + subsecond_ns % (delay * share));
}

std::optional<std::string> token_refusal_text(const VoiceApiError& error) {
  switch (error.status) {
    case 401:
      return "Your session ended. Sign in again.";
    case 403:
      return error.text == "voice_banned" ? "You’re banned from this server’s voice and text."
                                          : "You aren’t on this server any more.";
    case 404:
      return "This server is gone.";
    default:
      return std::nullopt;
  }
}

std::string link_end_text(const LinkEnd& end, WordsFor reader) {
  return std::visit(
      Overloaded{[](const link_end::ClosedByLauncher&) -> std::string { return "closed by the launcher"; },
                 [](const link_end::Kicked&) -> std::string { return "kicked by an owner or captain"; },
                 [](const link_end::ReconnectAsked&) -> std::string {
                   return "the relay asked to reconnect (a server move, or the relay restarting)";
                 },
                 [&](const link_end::Trouble& e) { return end_words(e.words, reader); },
                 [](const link_end::Replaced&) -> std::string {
                   return "replaced: another session of yours took this server (the game?)";
                 },
                 [&](const link_end::Refused& e) { return "the relay refused: " + words_for(reader, e.text); },
                 [&](const link_end::TokenRefused& e) {
                   return "the relay refused this token: " + words_for(reader, e.text);
                 }},
      end);
}

LinkEnd end_after_close(const std::optional<std::pair<std::string, Instant>>& relay_error, Instant now,
                        EndWords socket_words) {
  if (!relay_error || now - relay_error->second >= kRelayErrorWindow) {
    return link_end::Trouble{std::move(socket_words)};
  }
  const std::string& text = relay_error->first;
  if (text == "kicked") {
    return link_end::Kicked{};
  }
  if (text == "token expired" || text == "this voice server moved" || text == "a voice token for another relay") {
    return link_end::TokenRefused{text};
  }
  if (text == "this voice server is full") {
    return link_end::Trouble{text};
  }
  return link_end::Refused{text};
}

}  // namespace squadcomm
