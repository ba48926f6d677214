#pragma once

// A stand-in voice relay on 127.0.0.1: WebSocket over TLS (or plain, for loopback tests) with a
// certificate made when the test process first needs one, signed by an authority of its own
// (not the fake service's, so that no trust set up for the service reaches it). Clients trust it
// only through `TestRelay::authority_pem()` handed to them in code.
//
// The first path segment of the address the client connects to picks the relay's behaviour:
//
//   /echo                     sends every text and binary frame back as it came
//   /ping-first               sends a ping, then echoes
//   /probe?answers=30,x,25    answers the n-th binary frame after the n-th delay in ms ("x": never),
//                             later ones at once; with "&then=close" it closes the socket once
//                             the list is used up
//   /text-only                answers every binary frame with a text frame
//   /stall                    reads nothing after the upgrade (its receive buffer made small) until
//                             the relay stops or `release_stalls`
//   /close?code=4001&reason=kicked   sends a close frame (no code when "code" is absent)
//   /close-then-reset?code=4001&reason=kicked
//                             sends the close frame, then resets TCP at once without waiting
//                             for the answer (see `wait_for_path_resets`)
//   /drop                     ends the TCP connection without a close frame
//   /forbidden                answers the upgrade with a plain HTTP 403
//   /voice?token=...          a full relay of one voice server: the token picks a member added
//                             with `add_member` (an unknown token is answered 403); the member
//                             gets a hello, everybody the presence of every voice channel after
//                             each change; audio is forwarded to the others in the sender's
//                             channel with the speaker's id in the header (not to the deafened);
//                             text notices go to everyone; kick and move are obeyed only from
//                             owners and captains (others get an error); a second connection of
//                             one member replaces the first. Faults are scripted at run time:
//                             audio loss, delay and reordering, stalls (nothing read, so pings
//                             go unanswered), drops, resets, close frames, any text to a member, and
//                             raw bytes (a close frame, a malformed frame) after which the
//                             relay keeps TCP open and only watches the client's goodbye, or
//                             resets it at once.
//
// Every connection runs on its own thread; the destructor ends them all, waits included.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/tls_offer.h"

namespace vantor::test {

class TestRelay {
 public:
  enum class Scheme : std::uint8_t { Wss, Ws };
  enum class Certificate : std::uint8_t {
    Localhost,  // names localhost and 127.0.0.1
    OtherName,  // names only relay.invalid
  };
  struct Options {
    Scheme scheme = Scheme::Wss;
    Certificate certificate = Certificate::Localhost;
    TlsOffer tls = TlsOffer::Usual;
  };

  TestRelay();
  explicit TestRelay(Options options);
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  // "wss://127.0.0.1:{port}{path}" (or ws://).
  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] std::uint16_t port() const { return port_; }

  // The authority that signed the relay's certificates (PEM; made once per process).
  [[nodiscard]] static const std::string& authority_pem();

  // The request targets of every upgrade asked for so far (query included), oldest first.
  [[nodiscard]] std::vector<std::string> targets() const;
  // Waits until `count` upgrades were asked for; false at the deadline.
  [[nodiscard]] bool wait_for_targets(std::size_t count,
                                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

  // Ends every stall (the stalled connection then closes).
  void release_stalls();

  // Waits until `count` connections of /close-then-reset have had their reset; false at the
  // deadline. A client that reads only after this meets the reset when it answers the close.
  [[nodiscard]] bool wait_for_path_resets(std::size_t count,
                                          std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

  // ---- The voice relay (/voice) ----------------------------------------------------------------
  enum class Role : std::uint8_t { kOwner, kCaptain, kMember, kGuest };
  struct Member {
    std::int64_t uid = 0;
    std::string name;
    Role role = Role::kMember;
  };
  // Maps a voice token to a member of the relay's server.
  void add_member(const std::string& token, Member member);
  [[nodiscard]] std::int64_t server_id() const { return 77; }

  // Audio faults, for every forwarded frame from now on: a share of frames lost (0 to 100, the
  // same frames for every run), a delay before forwarding, and pairs of frames swapped.
  void set_audio_loss(int percent);
  void set_audio_delay(std::chrono::milliseconds delay);
  void set_audio_reorder(bool on);

  // What members said. Texts as they came, oldest first.
  [[nodiscard]] std::vector<std::string> texts_from(std::int64_t uid) const;
  // Waits until a text of `uid` holds `part`; false at the deadline.
  [[nodiscard]] bool wait_for_text(std::int64_t uid, std::string_view part,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
  // Waits until `uid` is connected (`count` connections of it made so far in all).
  [[nodiscard]] bool wait_for_member(std::int64_t uid, std::size_t count = 1,
                                     std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
  // The voice channel `uid` is in (0: none or not connected).
  [[nodiscard]] std::int64_t channel_of(std::int64_t uid) const;
  [[nodiscard]] std::size_t audio_frames_from(std::int64_t uid) const;

  // Faults aimed at one connected member; false when it is not connected.
  bool send_text(std::int64_t uid, const std::string& text);
  bool close_member(std::int64_t uid, std::uint16_t code, const std::string& reason = {});
  bool drop_member(std::int64_t uid);   // ends the TCP connection without a close frame
  bool stall_member(std::int64_t uid);  // reads nothing more: pings go unanswered
  bool reset_member(std::int64_t uid);  // ends the TCP connection with a reset, after what was queued

  // Writes `raw` to the member as it is (no framing of the relay's own), then answers nothing
  // and never ends TCP: it only reads what the client sends until the client ends TCP.
  bool send_raw_and_hold(std::int64_t uid, std::string raw);
  // A close frame with `code` and `reason`, then TCP kept open as above.
  bool close_and_hold(std::int64_t uid, std::uint16_t code, const std::string& reason = {});
  // A close frame with `code` and `reason`, then a reset at once, without waiting for the
  // client's answer (counted by `wait_for_fault`).
  bool close_and_reset(std::int64_t uid, std::uint16_t code, const std::string& reason = {});

  // One frame as a relay sends it: unmasked and final unless told otherwise.
  struct RawFrame {
    std::uint8_t opcode = 1;  // 1 text, 2 binary, 8 close, 9 ping
    std::string payload;
    bool rsv1 = false;  // a reserved bit no extension was agreed for
    bool masked = false;
  };
  [[nodiscard]] static std::string raw_frame(const RawFrame& frame);

  // Waits until `count` resets and holds aimed at `uid` were carried out in all (the socket reset,
  // the raw bytes written, both for a close and reset); false at the deadline.
  [[nodiscard]] bool wait_for_fault(std::int64_t uid, std::size_t count = 1,
                                    std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

  // What a client did after a held connection's raw bytes.
  struct Goodbye {
    std::optional<std::uint16_t> close_code;  // of its close frame (0: no code); empty: none came
    bool ended_tcp = false;                   // it ended TCP itself (not the relay stopping)
  };
  // Waits until the member's held connection has ended; empty at the deadline.
  [[nodiscard]] std::optional<Goodbye> wait_for_goodbye(
      std::int64_t uid, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

  struct Shared;

 private:
  void accept_loop();

  Options options_;
  std::uint16_t port_ = 0;
  std::shared_ptr<Shared> shared_;
  std::thread acceptor_;
};

}  // namespace vantor::test
