/*
 * Runs a local WebSocket server for client tests, over plain TCP or TLS with certificates from one
 * authority per process. An accept thread gives each connection a thread of its own, which reads
 * the HTTP upgrade, records its target and serves it by path: echo, ping, delayed probe answers,
 * text-only, stall, close variants, drop, or the voice relay for tokens given to add_member. Voice
 * connections run their own io_context, and other threads reach them only through VoiceConn
 * callbacks that post to it. Shared holds all state under one mutex, and its condition variable
 * lets tests wait for events.
 */
#include "support/test_relay.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <charconv>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>

#include "base/json.h"
#include "support/test_certs.h"

namespace vantor::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// The relay's authority and its two server certificates, made once per process.
struct RelayCredentials {
  // The authority's key, which signs both server certificates; the two server certificates share
  // the single key in `key`.
  Key ca_key;
  Cert ca;
  std::string ca_pem;
  Key key;
  Cert localhost;
  Cert other_name;
};

// A function-local static: built on first use, initialised only once even when several threads
// call first, and shared by every relay in the process.
const RelayCredentials& credentials() {
  static const RelayCredentials creds = [] {
    RelayCredentials c;
    c.ca_key = make_key();
    c.ca = make_cert(c.ca_key.get(), "Vantor test relay authority", nullptr, nullptr, 1);
    c.ca_pem = to_pem(c.ca.get());
    c.key = make_key();
    // Serials 1, 2 and 3 keep the three certificates apart; this one names only IPv4 loopback,
    // unlike make_cert's default, which also names ::1.
    c.localhost = make_cert(c.key.get(), "localhost", c.ca.get(), c.ca_key.get(), 2, "DNS:localhost,IP:127.0.0.1");
    c.other_name = make_cert(c.key.get(), "relay.invalid", c.ca.get(), c.ca_key.get(), 3, "DNS:relay.invalid");
    return c;
  }();
  return creds;
}

std::unique_ptr<net::ssl::context> server_context(const TestRelay::Options& options) {
  const RelayCredentials& c = credentials();
  auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
  // The options choose which server certificate is presented; either one goes with the same
  // private key.
  X509* cert = options.certificate == TestRelay::Certificate::Localhost ? c.localhost.get() : c.other_name.get();
  if (SSL_CTX_use_certificate(context->native_handle(), cert) != 1 ||
      SSL_CTX_use_PrivateKey(context->native_handle(), c.key.get()) != 1) {
    throw std::runtime_error("test relay: certificate");
  }
  limit_tls_offer(context->native_handle(), options.tls, c.ca.get(), c.ca_key.get());
  return context;
}

// "a=1&b=x" as a map; no decoding beyond "%20" for a space (the tests' reasons are plain words).
std::map<std::string, std::string> query_of(std::string_view target) {
  std::map<std::string, std::string> out;
  // No '?' means no query, and the map stays empty.
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) {
    return out;
  }
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    // With no '&' left, substr(0, npos) takes the rest as the last pair.
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t eq = pair.find('=');
    // A key without '=' maps to an empty value; "a&b=x%20y" gives a = "" and b = "x y".
    std::string value(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    for (std::size_t at; (at = value.find("%20")) != std::string::npos;) {
      value.replace(at, 3, " ");
    }
    // A repeated key keeps its last value.
    out[std::string(pair.substr(0, eq))] = value;
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  return out;
}

// "30,x,25": the delays in ms, none for "x".
std::vector<std::optional<int>> answer_delays(const std::string& list) {
  std::vector<std::optional<int>> out;
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    int ms = 0;
    // from_chars takes a leading integer and stops at the first non-digit, so "30ms" counts as 30;
    // an item with no leading digits, such as "x" or an empty one, gives no delay. "30,x,25" gives
    // {30, none, 25}, and "30," gives just {30}.
    if (std::from_chars(item.data(), item.data() + item.size(), ms).ec == std::errc()) {
      out.emplace_back(ms);
    } else {
      out.emplace_back(std::nullopt);
    }
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

// A close frame's payload: the code (big-endian) and the reason; nothing for a close without code.
std::string close_payload(const websocket::close_reason& reason) {
  if (reason.code == websocket::close_code::none) {
    return {};
  }
  // Code 1000 becomes the bytes 0x03 0xE8, followed by the reason text.
  std::string payload{static_cast<char>(reason.code >> 8), static_cast<char>(reason.code & 0xFF)};
  payload.append(reason.reason.data(), reason.reason.size());
  return payload;
}

// The close a plain path sends: the code and reason of its query ("code" absent: no code).
websocket::close_reason close_reason_of(const std::map<std::string, std::string>& query) {
  websocket::close_reason reason;
  if (const auto code = query.find("code"); code != query.end()) {
    // A reason without a code is ignored, since a close frame carries a reason only after a code.
    reason.code = static_cast<std::uint16_t>(std::stoi(code->second));
    if (const auto why = query.find("reason"); why != query.end()) {
      reason.reason = why->second;
    }
  }
  return reason;
}

// The code of the first close frame among the client's (masked) frames; 0 for a close without
// code, none when no whole close frame is there.
std::optional<std::uint16_t> first_close_code(std::string_view bytes) {
  std::size_t at = 0;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  // Each pass reads one frame header at `at`; fewer than two bytes left means no further frame.
  while (bytes.size() - at >= 2) {
    std::size_t head = 2;
    // The low seven bits of the second byte are the length itself, or 126 and 127 mark a
    // big-endian length of 2 or 8 bytes that follows.
    std::uint64_t length = byte(at + 1) & 0x7F;
    const std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (bytes.size() - at < head + extra) {
      return std::nullopt;
    }
    if (extra != 0) {
      length = 0;
      for (std::size_t i = 0; i < extra; ++i) {
        length = (length << 8) | byte(at + head + i);
      }
      head += extra;
    }
    std::array<std::uint8_t, 4> key{};
    // The mask bit (0x80) means a four-byte key follows, and each payload byte i is XORed with
    // key[i % 4].
    if ((byte(at + 1) & 0x80) != 0) {
      if (bytes.size() - at < head + 4) {
        return std::nullopt;
      }
      for (std::size_t i = 0; i < 4; ++i) {
        key[i] = byte(at + head + i);
      }
      head += 4;
    }
    // A payload shorter than its stated length means the frame hasn't fully arrived.
    if (bytes.size() - at - head < length) {
      return std::nullopt;
    }
    // Opcode 8 is a close; its first two unmasked payload bytes form the code, so 0x03 and 0xE8,
    // once unmasked, give 1000.
    if ((byte(at) & 0x0F) == 8) {
      if (length < 2) {
        return 0;
      }
      const auto hi = static_cast<std::uint8_t>(byte(at + head) ^ key[0]);
      const auto lo = static_cast<std::uint8_t>(byte(at + head + 1) ^ key[1]);
      return static_cast<std::uint16_t>((hi << 8) | lo);
    }
    // Other frames, such as a text sent before the close, are skipped whole.
    at += head + length;
  }
  return std::nullopt;
}

}  // namespace

// One connected member of the voice relay. Its stream belongs to its connection's thread; others
// reach it only through the functions, which post work to that thread.
struct VoiceConn {
  TestRelay::Member member;
  // 0 means in no channel: such a member is left out of presence, and its audio is dropped.
  std::int64_t channel = 0;
  bool mute = false;
  bool deaf = false;
  std::optional<std::vector<std::uint8_t>> held;  // a frame kept back while reordering
  // Each callback only posts to the connection's io_context, so other threads can call it with
  // Shared::mutex held without waiting on the socket.
  std::function<void(std::string, bool binary, std::chrono::milliseconds delay)> send;
  std::function<void(std::uint16_t, std::string)> close;
  std::function<void()> drop;
  std::function<void()> reset;
  std::function<void()> stall;
  // After raw bytes: TCP held while the client's goodbye is watched, or reset at once.
  enum class AfterRaw : std::uint8_t { kHold, kReset };
  // Queues raw bytes to be written below the WebSocket layer after any earlier output, then either
  // holds TCP or resets it, as the AfterRaw value says.
  std::function<void(std::string, AfterRaw)> hold;
  // Stops the connection's io_context, which ends serve_voice's ioc.run().
  std::function<void()> stop;
};

struct TestRelay::Shared {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::unique_ptr<net::ssl::context> tls;  // null for plain ws

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Set only by the destructor; every check of it under the mutex stops new connection threads and
  // voice registrations from starting afterwards.
  bool stopping = false;
  // Once true, each /stall connection, including any that arrives later, goes on at once.
  bool stalls_released = false;
  std::vector<std::string> targets;
  // Descriptors that the destructor shuts down to wake blocking reads; each one leaves this list
  // before its socket closes.
  std::vector<int> open_sockets;
  // One thread per accepted connection, all joined by the destructor.
  std::vector<std::thread> connections;

  // The voice relay.
  std::map<std::string, Member> tokens;
  // The current connection for each uid; a newer connection for the same uid replaces the older
  // one here.
  std::map<std::int64_t, std::shared_ptr<VoiceConn>> voice;
  std::map<std::int64_t, std::vector<std::string>> texts;
  // Every voice connection ever made per uid, replaced ones included.
  std::map<std::int64_t, std::size_t> connects;
  std::map<std::int64_t, std::size_t> audio_frames;
  std::map<std::int64_t, TestRelay::Goodbye> goodbyes;
  std::map<std::int64_t, std::size_t> faults_done;  // resets made and held bytes written
  std::size_t path_resets = 0;                      // of /close-then-reset
  // Percentage of relayed audio frames that are dropped; see on_voice_audio for the pattern.
  int loss_percent = 0;
  std::chrono::milliseconds audio_delay{0};
  bool reorder = false;
  // Counts every audio frame that passed the checks, from all senders together, and drives the
  // loss pattern.
  std::uint64_t frames_seen = 0;

  // Waits `delay` or until the relay stops; true when it stopped.
  bool wait_stopping(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, so a timeout while the relay still runs gives false.
    return changed.wait_for(lock, delay, [this] { return stopping; });
  }

  void wait_stall_end() {
    std::unique_lock lock(mutex);
    // Blocks a /stall connection's thread until release_stalls is called or the relay stops.
    changed.wait(lock, [this] { return stopping || stalls_released; });
  }

  void serve(tcp::socket socket);

  // Ends TCP with a reset (a zero linger, then the close), the way a relay that crashed goes
  // away: what reached the client stays for it to read, but its next write fails. Output that
  // Nagle's algorithm still holds back (a small write while an earlier one waits for its
  // acknowledgement) would go with the reset unsent, so turning Nagle off pushes it out first.
  // The socket leaves the registry before it closes, so that its number, free again, is never
  // woken for it.
  void reset(tcp::socket& socket) {
    {
      std::lock_guard lock(mutex);
      std::erase(open_sockets, socket.native_handle());
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(net::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  }

  template <class Ws>
  void serve_upgraded(Ws& ws, net::io_context& ioc, beast::flat_buffer& buffer,
                      const http::request<http::string_body>& request);
  template <class Ws>
  void serve_voice(Ws& ws, net::io_context& ioc, const Member& member);

  // The rest run with `mutex` held.
  void broadcast(const std::string& text) {
    // send only posts, so broadcasting under the mutex never waits on a socket.
    for (const auto& [uid, conn] : voice) {
      conn->send(text, false, {});
    }
  }
  void broadcast_presence();
  void on_voice_text(VoiceConn& from, const std::string& text);
  void on_voice_audio(VoiceConn& from, std::span<const std::uint8_t> frame);
};

void TestRelay::Shared::broadcast_presence() {
  // Lists, under each channel number as a string key, every member in that channel; uid 5 in
  // channel 3 gives {"3":[{"uid":5,...}]}, and members in channel 0 are left out.
  json::Value channels = json::Value::object();
  for (const auto& [uid, conn] : voice) {
    if (conn->channel == 0) {
      continue;
    }
    channels[std::to_string(conn->channel)].push_back(json::Value{{"uid", uid},
                                                                  {"name", conn->member.name},
                                                                  {"mute", conn->mute},
                                                                  {"deaf", conn->deaf},
                                                                  {"guest", conn->member.role == Role::kGuest}});
  }
  broadcast(json::Value{{"t", "presence"}, {"channels", channels}}.dump());
}

void TestRelay::Shared::on_voice_text(VoiceConn& from, const std::string& text) {
  // Every text is recorded, even one that isn't valid JSON, before anything is read from it;
  // anything not an object with a string "t" stops after this.
  texts[from.member.uid].push_back(text);
  changed.notify_all();
  const json::Value m = json::Value::parse(text, nullptr, false);
  if (!m.is_object() || !m.contains("t") || !m["t"].is_string()) {
    return;
  }
  const std::string tag = m["t"];
  // A missing or non-integer field reads as 0, so a "join" without a positive channel does
  // nothing.
  const auto number = [&](const char* key) -> std::int64_t {
    return m.contains(key) && m[key].is_number_integer() ? m[key].get<std::int64_t>() : 0;
  };
  // Only owners and captains may kick or move other members.
  const bool boss = from.member.role == Role::kOwner || from.member.role == Role::kCaptain;
  if (tag == "join" && number("channel") > 0) {
    from.channel = number("channel");
    // A frame held back for reordering is dropped, so it is never delivered into the new channel.
    from.held.reset();
    broadcast_presence();
  } else if (tag == "leave") {
    from.channel = 0;
    broadcast_presence();
  } else if (tag == "state") {
    from.mute = m.value("mute", false);
    from.deaf = m.value("deaf", false);
    broadcast_presence();
  } else if (tag == "text") {
    // Answers every voice member with a notice carrying the channel, the id and the sender's uid,
    // but not the text itself.
    broadcast(json::Value{{"t", "text"}, {"channel", number("channel")}, {"id", number("id")}, {"uid", from.member.uid}}
                  .dump());
  } else if (tag == "kick" || tag == "move") {
    const auto target = voice.find(number("uid"));
    if (!boss) {
      from.send(R"({"t":"error","error":"not allowed"})", false, {});
    } else if (target != voice.end() && tag == "kick") {
      target->second->send(R"({"t":"kicked"})", false, {});
      target->second->close(4003, "kicked");
      target->second->channel = 0;
      broadcast_presence();
    } else if (target != voice.end() && number("channel") > 0) {
      target->second->channel = number("channel");
      target->second->send(json::Value{{"t", "moved_to"}, {"channel", number("channel")}}.dump(), false, {});
      broadcast_presence();
    }
  }
}

void TestRelay::Shared::on_voice_audio(VoiceConn& from, std::span<const std::uint8_t> frame) {
  // An audio frame starts with byte 1 and has at least four bytes; anything else, or a sender in
  // no channel, is dropped without being counted.
  if (frame.size() < 4 || frame[0] != 1 || from.channel == 0) {
    return;
  }
  // Counted before any loss, so audio_frames_from reports what the client sent, not what was
  // relayed.
  ++audio_frames[from.member.uid];
  changed.notify_all();
  // Spread evenly: 37 and 100 share no factor, so each run of 100 frames loses `loss_percent`.
  if (static_cast<int>((frames_seen++ * 37) % 100) < loss_percent) {
    return;
  }
  const auto uid = static_cast<std::uint32_t>(from.member.uid);
  // The sender's leading byte 1 becomes byte 1 plus the sender's uid in four little-endian bytes;
  // uid 258 gives 01 02 01 00 00 before the rest of the payload.
  std::vector<std::uint8_t> out{1, static_cast<std::uint8_t>(uid & 0xFF), static_cast<std::uint8_t>((uid >> 8) & 0xFF),
                                static_cast<std::uint8_t>((uid >> 16) & 0xFF), static_cast<std::uint8_t>(uid >> 24)};
  out.insert(out.end(), frame.begin() + 1, frame.end());
  std::vector<std::vector<std::uint8_t>> batch;
  // With reordering on, every other frame is held back and sent after the one that follows it, so
  // frames 1 to 4 go out as 2, 1, 4, 3; a held frame waits until the sender's next one.
  if (reorder && !from.held) {
    from.held = std::move(out);
    return;
  }
  batch.push_back(std::move(out));
  if (from.held) {
    batch.push_back(std::move(*from.held));
    from.held.reset();
  }
  for (const auto& [other, conn] : voice) {
    // No member hears itself, another channel or a deafened member; the sender's mute flag doesn't
    // stop relaying here.
    if (other == from.member.uid || conn->channel != from.channel || conn->deaf) {
      continue;
    }
    for (const auto& bytes : batch) {
      // audio_delay is applied to each frame by a timer on the receiving member's thread.
      conn->send(std::string(bytes.begin(), bytes.end()), true, audio_delay);
    }
  }
}

template <class Ws>
void TestRelay::Shared::serve_voice(Ws& ws, net::io_context& ioc, const Member& member) {
  // Everything below runs on this connection's thread, inside `ioc.run()`.
  struct Out {
    enum class Kind : std::uint8_t { kText, kBinary, kClose, kDrop, kReset, kHold } kind;
    std::string bytes;
    std::uint16_t code = 0;
    VoiceConn::AfterRaw after_raw = VoiceConn::AfterRaw::kHold;
  };
  // Output waits here, so that only one asynchronous write is out at a time; write_next works
  // through it in order.
  std::deque<Out> queue;
  bool writing = false;
  // Set once a hold is taken up; from then on the WebSocket layer neither writes nor starts
  // another read.
  bool holding = false;
  // True while ws.async_read is outstanding, so that a hold knows whether it must cancel the read
  // first.
  bool reading = false;
  std::string hold_bytes;
  VoiceConn::AfterRaw after_hold_bytes = VoiceConn::AfterRaw::kHold;
  bool stalled = false;
  // Keeps ioc.run() from returning once the stalled read has ended and nothing else is pending.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> stall_guard;
  beast::flat_buffer read_buffer;
  std::function<void()> start_hold;  // set below, with the hold's reading
  // Counts a fault for wait_for_fault, after a reset or after the hold bytes were written.
  auto fault_done = [&] {
    std::lock_guard lock(mutex);
    ++faults_done[member.uid];
    changed.notify_all();
  };

  // Writes the front item; its completion pops it and calls write_next again, and a failed write
  // drops everything still queued.
  std::function<void()> write_next = [&] {
    if (queue.empty()) {
      writing = false;
      return;
    }
    writing = true;
    Out& out = queue.front();
    auto done = [&](beast::error_code ec, std::size_t = 0) {
      if (ec) {
        queue.clear();
        writing = false;
        return;
      }
      queue.pop_front();
      write_next();
    };
    switch (out.kind) {
      case Out::Kind::kText:
      case Out::Kind::kBinary:
        // The text or binary flag is set just before each write, because one stream carries both
        // kinds.
        ws.binary(out.kind == Out::Kind::kBinary);
        ws.async_write(net::buffer(out.bytes), done);
        break;
      case Out::Kind::kClose: {
        websocket::close_reason reason;
        reason.code = out.code;
        reason.reason = out.bytes;
        // Once the close completes, whatever is still queued is discarded.
        ws.async_close(reason, [&](beast::error_code) {
          queue.clear();
          writing = false;
        });
        break;
      }
      case Out::Kind::kHold: {
        // After everything queued before it went out: the read lets go, and its handler
        // starts the hold (at once when no read is out).
        holding = true;
        hold_bytes = std::move(out.bytes);
        after_hold_bytes = out.after_raw;
        queue.clear();
        writing = false;
        if (!reading) {
          start_hold();
          break;
        }
        beast::error_code ignored;
        beast::get_lowest_layer(ws).cancel(ignored);
        break;
      }
      case Out::Kind::kReset: {
        // Resets the socket at once; items queued after the reset are discarded.
        reset(beast::get_lowest_layer(ws));
        queue.clear();
        writing = false;
        fault_done();
        break;
      }
      case Out::Kind::kDrop: {
        beast::error_code ignored;
        // Shuts TCP both ways, with no close frame and no reset, so the client reads an end of
        // stream.
        beast::get_lowest_layer(ws).shutdown(tcp::socket::shutdown_both, ignored);
        queue.clear();
        writing = false;
        break;
      }
    }
  };
  // Once holding, the WebSocket layer writes nothing more: the TLS stream carries one write at a
  // time, and a second write that waits for the first (a presence sent in answer to the last
  // message read, say) ends "done" with its record still in OpenSSL's buffer, so the raw bytes
  // written beside it would never reach the client.
  auto enqueue = [&](Out out) {
    if (holding) {
      return;
    }
    queue.push_back(std::move(out));
    if (!writing) {
      write_next();
    }
  };

  auto conn = std::make_shared<VoiceConn>();
  conn->member = member;
  // Called from other threads with the mutex held, so it only posts; a positive delay becomes a
  // timer created on this connection's thread.
  conn->send = [&ioc, &enqueue](std::string bytes, bool binary, std::chrono::milliseconds delay) {
    Out out{binary ? Out::Kind::kBinary : Out::Kind::kText, std::move(bytes)};
    if (delay.count() <= 0) {
      net::post(ioc, [&enqueue, out = std::move(out)]() mutable { enqueue(std::move(out)); });
      return;
    }
    net::post(ioc, [&ioc, &enqueue, delay, out = std::move(out)]() mutable {
      auto timer = std::make_shared<net::steady_timer>(ioc, delay);
      // The handler's copy of the shared_ptr keeps the timer alive until it fires; a failed wait
      // drops the item.
      timer->async_wait([timer, &enqueue, out = std::move(out)](beast::error_code ec) mutable {
        if (!ec) {
          enqueue(std::move(out));
        }
      });
    });
  };
  conn->close = [&ioc, &enqueue](std::uint16_t code, std::string reason) {
    // Positional initialisation puts the reason into bytes and the code into code.
    net::post(ioc, [&enqueue, code, reason = std::move(reason)] { enqueue(Out{Out::Kind::kClose, reason, code}); });
  };
  conn->drop = [&ioc, &enqueue] { net::post(ioc, [&enqueue] { enqueue(Out{Out::Kind::kDrop, {}}); }); };
  conn->reset = [&ioc, &enqueue] { net::post(ioc, [&enqueue] { enqueue(Out{Out::Kind::kReset, {}}); }); };
  // A stall stops reading for good, so the client's frames and pings go unanswered, while the work
  // guard keeps the context running.
  conn->stall = [&ioc, &ws, &stalled, &stall_guard] {
    net::post(ioc, [&] {
      stalled = true;
      stall_guard.emplace(net::make_work_guard(ioc));
      // The read in flight would answer pings; it ends here and none follows.
      beast::error_code ignored;
      beast::get_lowest_layer(ws).cancel(ignored);
    });
  };
  // Holding: the WebSocket layer lets go of the stream (its read is cancelled), the raw bytes go
  // out, and from then on the relay only reads what the client sends, until it ends TCP.
  std::string received;
  std::array<char, 4096> chunk{};
  auto record_goodbye = [&] {
    std::lock_guard lock(mutex);
    // Records the close code found, or none, and whether the relay was still running when the
    // client's side ended.
    goodbyes[member.uid] = Goodbye{first_close_code(received), !stopping};
    changed.notify_all();
  };
  // Over TLS, the client's close notification ends only the TLS stream: TCP stays held until
  // the client ends it too.
  std::function<void()> read_tcp = [&] {
    beast::get_lowest_layer(ws).async_read_some(net::buffer(chunk), [&](beast::error_code ec, std::size_t) {
      if (ec) {
        record_goodbye();
        return;
      }
      read_tcp();
    });
  };
  std::function<void()> read_raw = [&] {
    // Reads below the WebSocket layer: the TLS stream for wss, the socket itself for ws.
    ws.next_layer().async_read_some(net::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
      if (!ec) {
        received.append(chunk.data(), n);
        read_raw();
        return;
      }
      // True when the next layer isn't the socket itself, that is, for wss.
      constexpr bool kTls =
          !std::is_same_v<std::decay_t<decltype(ws.next_layer())>, std::decay_t<decltype(beast::get_lowest_layer(ws))>>;
      // For wss, eof at this level is the client's TLS close notification, so reading goes on at
      // TCP level until the client ends TCP too.
      if (kTls && ec == net::error::eof) {
        read_tcp();
        return;
      }
      record_goodbye();
    });
  };
  start_hold = [&] {
    // Whatever the write's result, the fault is counted once.
    net::async_write(ws.next_layer(), net::buffer(hold_bytes), [&](beast::error_code, std::size_t) {
      // kReset resets TCP right after the bytes; kHold goes on reading what the client answers.
      if (after_hold_bytes == VoiceConn::AfterRaw::kReset) {
        reset(beast::get_lowest_layer(ws));
        fault_done();
        return;
      }
      fault_done();
      read_raw();
    });
  };
  conn->hold = [&ioc, &enqueue](std::string raw, VoiceConn::AfterRaw after) {
    net::post(ioc, [&enqueue, raw = std::move(raw), after]() mutable {
      enqueue(Out{.kind = Out::Kind::kHold, .bytes = std::move(raw), .after_raw = after});
    });
  };
  conn->stop = [&ioc] { ioc.stop(); };

  {
    std::lock_guard lock(mutex);
    // A connection arriving during shutdown returns before it registers, so it never needs
    // stopping by the destructor.
    if (stopping) {
      return;
    }
    // A second connection with the same uid replaces the first, which is told "replaced" and
    // closed with code 4001.
    if (const auto old = voice.find(member.uid); old != voice.end()) {
      old->second->send(R"({"t":"replaced"})", false, {});
      old->second->close(4001, "replaced");
    }
    voice[member.uid] = conn;
    ++connects[member.uid];
    // hello is queued first, ahead of the presence that follows it.
    conn->send(json::Value{{"t", "hello"}, {"uid", member.uid}, {"server", 77}}.dump(), false, {});
    broadcast_presence();
    changed.notify_all();
  }

  std::function<void()> read_next = [&] {
    reading = true;
    // Reads one message at a time; the handler runs the relay logic under the mutex, then reads
    // again unless a hold or stall has begun.
    ws.async_read(read_buffer, [&](beast::error_code ec, std::size_t) {
      reading = false;
      if (ec) {
        // A read that fails while holding is the one the hold cancelled, so the hold starts now;
        // any other error just ends reading.
        if (holding) {
          start_hold();
        }
        return;
      }
      const auto data = read_buffer.cdata();
      const auto* bytes = static_cast<const std::uint8_t*>(data.data());
      {
        std::lock_guard lock(mutex);
        if (ws.got_text()) {
          on_voice_text(*conn, std::string(reinterpret_cast<const char*>(bytes), data.size()));
        } else {
          on_voice_audio(*conn, std::span(bytes, data.size()));
        }
      }
      // Empties the buffer, so that the next message doesn't land after this one.
      read_buffer.consume(read_buffer.size());
      // A read that had already finished when the hold cancelled reads is its last one.
      if (holding) {
        start_hold();
      } else if (!stalled) {
        read_next();
      }
    });
  };
  read_next();
  // Returns after stop(), or once no read, write, timer or stall guard is left.
  ioc.run();

  std::lock_guard lock(mutex);
  // Removes the entry only when it is still this connection, so a replaced connection never
  // unregisters its successor.
  if (const auto it = voice.find(member.uid); it != voice.end() && it->second == conn) {
    const bool had_channel = conn->channel != 0;
    voice.erase(it);
    // Presence changes only when the member was in a channel.
    if (had_channel) {
      broadcast_presence();
    }
  }
  changed.notify_all();
}

template <class Ws>
void TestRelay::Shared::serve_upgraded(Ws& ws, net::io_context& ioc, beast::flat_buffer& buffer,
                                       const http::request<http::string_body>& request) {
  const std::string target(request.target());
  // "/probe?answers=30,x" gives the path "/probe".
  const std::string path = target.substr(0, target.find('?'));
  const auto query = query_of(target);
  auto& lowest = beast::get_lowest_layer(ws);

  std::optional<Member> member;
  // The token lookup holds the mutex, because add_member may run at the same time.
  if (path == "/voice") {
    std::lock_guard lock(mutex);
    if (const auto token = query.find("token"); token != query.end()) {
      if (const auto it = tokens.find(token->second); it != tokens.end()) {
        member = it->second;
      }
    }
  }
  if (path == "/voice" && member) {
    ws.accept(request);
    serve_voice(ws, ioc, *member);
    return;
  }
  // /forbidden gets 403, and /voice without a known token or any unknown path gets 404, written as
  // a plain HTTP answer in place of an upgrade.
  if (path == "/forbidden" || path == "/voice" ||
      (path != "/echo" && path != "/ping-first" && path != "/probe" && path != "/text-only" && path != "/stall" &&
       path != "/close" && path != "/close-then-reset" && path != "/drop")) {
    http::response<http::string_body> response{path == "/forbidden" ? http::status::forbidden : http::status::not_found,
                                               request.version()};
    response.body() = "no";
    response.prepare_payload();
    http::write(ws.next_layer(), response);
    return;
  }
  ws.accept(request);

  // Echoes each message with the same text or binary kind until a read throws, which ends the
  // connection through serve's catch.
  auto echo = [&] {
    for (;;) {
      buffer.clear();
      ws.read(buffer);
      ws.text(ws.got_text());
      ws.write(buffer.data());
    }
  };

  if (path == "/echo") {
    echo();
  } else if (path == "/ping-first") {
    // An empty ping goes out before any message is read.
    ws.ping({});
    echo();
  } else if (path == "/probe") {
    const auto it = query.find("answers");
    const auto delays = answer_delays(it == query.end() ? "" : it->second);
    const bool close_after = query.contains("then") && query.at("then") == "close";
    for (std::size_t n = 0;;) {
      // With then=close, TCP is shut as soon as every listed delay has been used, before reading
      // again.
      if (close_after && n >= delays.size()) {
        lowest.shutdown(tcp::socket::shutdown_both);
        return;
      }
      buffer.clear();
      ws.read(buffer);
      // Text messages are read but never answered, and they use up no delay.
      if (ws.got_text()) {
        continue;
      }
      // "answers=30,x,25" echoes the first binary message after 30 ms, ignores the second, echoes
      // the third after 25 ms, and echoes every later one without delay.
      const std::optional<int> delay = n < delays.size() ? delays[n] : std::optional<int>(0);
      ++n;
      if (!delay) {
        continue;
      }
      // Waiting on the condition variable lets the destructor cut a long delay short.
      if (wait_stopping(std::chrono::milliseconds(*delay))) {
        return;
      }
      ws.binary(true);
      ws.write(buffer.data());
    }
  } else if (path == "/text-only") {
    for (;;) {
      buffer.clear();
      ws.read(buffer);
      ws.text(true);
      ws.write(net::buffer(std::string_view("pong")));
    }
  } else if (path == "/stall") {
    // A small receive buffer, so that the client's output backs up soon.
    lowest.set_option(net::socket_base::receive_buffer_size(4096));
    // The WebSocket is accepted but never read from, until release_stalls is called or the relay
    // stops.
    wait_stall_end();
  } else if (path == "/close") {
    // Sends the close and waits for the client's answer; the code and reason come from the query.
    ws.close(close_reason_of(query));
  } else if (path == "/close-then-reset") {
    // The close frame written whole (through TLS when there is TLS), then the reset at once.
    net::write(ws.next_layer(),
               net::buffer(TestRelay::raw_frame({.opcode = 8, .payload = close_payload(close_reason_of(query))})));
    reset(lowest);
    std::lock_guard lock(mutex);
    // Counted only after the reset, so wait_for_path_resets returns once the reset has happened.
    ++path_resets;
    changed.notify_all();
  } else if (path == "/drop") {
    // Ends the connection after the upgrade without any close frame.
    lowest.shutdown(tcp::socket::shutdown_both);
  }
}

void TestRelay::Shared::serve(tcp::socket accepted) {
  // Each connection has an I/O context of its own, run by its thread when it needs asynchronous
  // work (the voice relay).
  net::io_context ioc;
  tcp::socket socket(ioc);
  // The accepted descriptor moves to a socket on this connection's own context; tcp::v4 matches
  // the IPv4 listener.
  socket.assign(tcp::v4(), accepted.release());
  const int fd = socket.native_handle();
  {
    std::lock_guard lock(mutex);
    if (stopping) {
      return;
    }
    // Registered so that the destructor can shut it down and wake a blocking read.
    open_sockets.push_back(fd);
  }
  // Leaves the registry of sockets to wake before the stream that owns the socket closes it. A
  // socket reset before has left already, and its number may be another connection's by now.
  bool registered = true;
  struct Deregister {
    Shared& shared;
    const tcp::socket& socket;
    int fd;
    bool& registered;
    ~Deregister() {
      if (socket.is_open()) {
        std::lock_guard lock(shared.mutex);
        std::erase(shared.open_sockets, fd);
      }
      registered = false;
    }
  };
  try {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    auto record = [&] {
      std::lock_guard lock(mutex);
      targets.emplace_back(request.target());
      changed.notify_all();
    };
    if (tls) {
      // For wss the TLS handshake comes first; a client that refuses the certificate makes it
      // throw here.
      websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), *tls);
      // Declared after the stream, so it is destroyed, and leaves the registry, before the stream
      // closes the socket.
      const Deregister deregister{*this, beast::get_lowest_layer(ws), fd, registered};
      ws.next_layer().handshake(net::ssl::stream_base::server);
      http::read(ws.next_layer(), buffer, request);
      // The target is recorded before serving, so wait_for_targets also sees refused paths.
      record();
      serve_upgraded(ws, ioc, buffer, request);
    } else {
      websocket::stream<tcp::socket> ws(std::move(socket));
      const Deregister deregister{*this, beast::get_lowest_layer(ws), fd, registered};
      http::read(ws.next_layer(), buffer, request);
      record();
      serve_upgraded(ws, ioc, buffer, request);
    }
  } catch (const std::exception&) {
    // The client went away, refused the certificate or the relay is stopping.
  }
  if (registered) {  // no stream was made
    std::lock_guard lock(mutex);
    std::erase(open_sockets, fd);
  }
}

TestRelay::TestRelay() : TestRelay(Options{}) {}

TestRelay::TestRelay(Options options) : options_(options), shared_(std::make_shared<Shared>()) {
  if (options_.scheme == Scheme::Wss) {
    shared_->tls = server_context(options_);
  }
  // Port 0 lets the system pick a free port, which is read back into port_.
  const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
  shared_->acceptor.open(endpoint.protocol());
  shared_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  shared_->acceptor.bind(endpoint);
  shared_->acceptor.listen();
  port_ = shared_->acceptor.local_endpoint().port();
  // The accept thread starts last, once the port is known.
  acceptor_ = std::thread([this] { accept_loop(); });
}

void TestRelay::accept_loop() {
  for (;;) {
    tcp::socket socket(shared_->ioc);
    boost::system::error_code ec;
    // A blocking accept, woken by the destructor's shutdown of the listening socket.
    shared_->acceptor.accept(socket, ec);
    std::lock_guard lock(shared_->mutex);
    // A connection accepted after stopping is set is dropped with its socket, and no thread is
    // made for it.
    if (shared_->stopping) {
      return;
    }
    // A failed accept is simply retried.
    if (ec) {
      continue;
    }
    shared_->connections.emplace_back(
        [shared = shared_, s = std::move(socket)]() mutable { shared->serve(std::move(s)); });
  }
}

TestRelay::~TestRelay() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    // Wakes the blocked accept and every blocked read or write.
    ::shutdown(shared_->acceptor.native_handle(), SHUT_RDWR);
    for (const int fd : shared_->open_sockets) {
      ::shutdown(fd, SHUT_RDWR);
    }
    for (const auto& [uid, conn] : shared_->voice) {
      // Stopping each voice context ends its ioc.run(), so that its thread can finish.
      conn->stop();
    }
    shared_->changed.notify_all();
  }
  // Joined before the connections, so that no new connection thread is added while they are being
  // joined.
  acceptor_.join();
  // No thread is added once `stopping` is set.
  for (auto& connection : shared_->connections) {
    connection.join();
  }
}

std::string TestRelay::url(std::string_view path) const {
  return std::string(options_.scheme == Scheme::Wss ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

const std::string& TestRelay::authority_pem() {
  // The same PEM for every relay in the process, for clients to trust.
  return credentials().ca_pem;
}

std::vector<std::string> TestRelay::targets() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->targets;
}

bool TestRelay::wait_for_targets(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(shared_->mutex);
  // True once `count` targets are recorded, false when the deadline passes first.
  return shared_->changed.wait_for(lock, deadline, [&] { return shared_->targets.size() >= count; });
}

void TestRelay::release_stalls() {
  std::lock_guard lock(shared_->mutex);
  shared_->stalls_released = true;
  shared_->changed.notify_all();
}

bool TestRelay::wait_for_path_resets(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, deadline, [&] { return shared_->path_resets >= count; });
}

void TestRelay::add_member(const std::string& token, Member member) {
  std::lock_guard lock(shared_->mutex);
  shared_->tokens[token] = std::move(member);
}

void TestRelay::set_audio_loss(int percent) {
  std::lock_guard lock(shared_->mutex);
  // Used for the next frame on; 100 or more drops every frame, 0 or less drops none, since the
  // pattern value lies between 0 and 99.
  shared_->loss_percent = percent;
}

void TestRelay::set_audio_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(shared_->mutex);
  // Applies to every frame relayed after this call.
  shared_->audio_delay = delay;
}

void TestRelay::set_audio_reorder(bool on) {
  std::lock_guard lock(shared_->mutex);
  shared_->reorder = on;
}

std::vector<std::string> TestRelay::texts_from(std::int64_t uid) const {
  std::lock_guard lock(shared_->mutex);
  const auto it = shared_->texts.find(uid);
  return it == shared_->texts.end() ? std::vector<std::string>{} : it->second;
}

bool TestRelay::wait_for_text(std::int64_t uid, std::string_view part, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, deadline, [&] {
    const auto it = shared_->texts.find(uid);
    return it != shared_->texts.end() &&
           std::ranges::any_of(it->second, [&](const std::string& t) { return t.find(part) != std::string::npos; });
  });
}

bool TestRelay::wait_for_member(std::int64_t uid, std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, deadline, [&] {
    const auto it = shared_->connects.find(uid);
    // Needs the member to be connected now and to have connected at least `count` times, so count
    // 2 waits for a reconnect.
    return shared_->voice.contains(uid) && it != shared_->connects.end() && it->second >= count;
  });
}

std::int64_t TestRelay::channel_of(std::int64_t uid) const {
  std::lock_guard lock(shared_->mutex);
  const auto it = shared_->voice.find(uid);
  // 0 both for a member not connected and for one in no channel.
  return it == shared_->voice.end() ? 0 : it->second->channel;
}

std::size_t TestRelay::audio_frames_from(std::int64_t uid) const {
  std::lock_guard lock(shared_->mutex);
  const auto it = shared_->audio_frames.find(uid);
  return it == shared_->audio_frames.end() ? 0 : it->second;
}

namespace {
template <class F>
bool with_member(TestRelay::Shared& shared, std::int64_t uid, F f) {
  std::lock_guard lock(shared.mutex);
  const auto it = shared.voice.find(uid);
  if (it == shared.voice.end()) {
    return false;
  }
  f(*it->second);
  return true;
}
}  // namespace

bool TestRelay::send_text(std::int64_t uid, const std::string& text) {
  return with_member(*shared_, uid, [&](VoiceConn& c) { c.send(text, false, {}); });
}

bool TestRelay::close_member(std::int64_t uid, std::uint16_t code, const std::string& reason) {
  return with_member(*shared_, uid, [&](VoiceConn& c) { c.close(code, reason); });
}

bool TestRelay::drop_member(std::int64_t uid) {
  return with_member(*shared_, uid, [&](VoiceConn& c) { c.drop(); });
}

bool TestRelay::stall_member(std::int64_t uid) {
  return with_member(*shared_, uid, [&](VoiceConn& c) { c.stall(); });
}

bool TestRelay::reset_member(std::int64_t uid) {
  return with_member(*shared_, uid, [&](VoiceConn& c) { c.reset(); });
}

bool TestRelay::wait_for_fault(std::int64_t uid, std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, deadline, [&] {
    // Resets and written hold bytes are counted together for each uid.
    const auto it = shared_->faults_done.find(uid);
    return it != shared_->faults_done.end() && it->second >= count;
  });
}

bool TestRelay::send_raw_and_hold(std::int64_t uid, std::string raw) {
  return with_member(*shared_, uid, [&](VoiceConn& c) { c.hold(std::move(raw), VoiceConn::AfterRaw::kHold); });
}

bool TestRelay::close_and_hold(std::int64_t uid, std::uint16_t code, const std::string& reason) {
  websocket::close_reason close(code);
  close.reason = reason;
  // The close frame is written raw and unmasked, as a server's frames are, after which the relay
  // only watches what the client answers.
  return send_raw_and_hold(uid, raw_frame({.opcode = 8, .payload = close_payload(close)}));
}

bool TestRelay::close_and_reset(std::int64_t uid, std::uint16_t code, const std::string& reason) {
  websocket::close_reason close(code);
  close.reason = reason;
  std::string raw = raw_frame({.opcode = 8, .payload = close_payload(close)});
  // The same close frame, but TCP is reset right after it is written, in place of being held.
  return with_member(*shared_, uid, [&](VoiceConn& c) { c.hold(std::move(raw), VoiceConn::AfterRaw::kReset); });
}

std::string TestRelay::raw_frame(const RawFrame& frame) {
  std::string out;
  // FIN is always set, rsv1 adds 0x40 and the opcode fills the low four bits, so an unflagged
  // close starts with 0x88.
  out += static_cast<char>(0x80 | (frame.rsv1 ? 0x40 : 0) | (frame.opcode & 0x0F));
  const std::uint8_t mask_bit = frame.masked ? 0x80 : 0;
  const std::size_t size = frame.payload.size();
  // A length under 126 fits the second byte; up to 65535 uses marker 126 and two bytes (300 gives
  // 7E 01 2C); anything longer uses 127 and eight bytes.
  if (size < 126) {
    out += static_cast<char>(mask_bit | size);
  } else if (size <= 0xFFFF) {
    out += static_cast<char>(mask_bit | 126);
    out += static_cast<char>(size >> 8);
    out += static_cast<char>(size & 0xFF);
  } else {
    out += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      out += static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xFF);
    }
  }
  if (!frame.masked) {
    return out + frame.payload;
  }
  // A fixed masking key; payload byte i is XORed with kKey[i % 4].
  constexpr std::array<char, 4> kKey = {0x12, 0x34, 0x56, 0x78};
  out.append(kKey.data(), kKey.size());
  for (std::size_t i = 0; i < size; ++i) {
    out += static_cast<char>(frame.payload[i] ^ kKey[i % 4]);
  }
  return out;
}

std::optional<TestRelay::Goodbye> TestRelay::wait_for_goodbye(std::int64_t uid,
                                                              std::chrono::milliseconds deadline) const {
  std::unique_lock lock(shared_->mutex);
  // nullopt when no goodbye is recorded by the deadline; a later connection's goodbye replaces an
  // earlier one for the same uid.
  if (!shared_->changed.wait_for(lock, deadline, [&] { return shared_->goodbyes.contains(uid); })) {
    return std::nullopt;
  }
  return shared_->goodbyes.at(uid);
}

}  // namespace vantor::test
