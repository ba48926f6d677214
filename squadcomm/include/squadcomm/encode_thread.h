#pragma once

// The encode thread ("squadcomm-encode"): every 20 ms frame the microphone yields goes through
// the capture chain; the thread publishes the input meter and the gate, decides whether the player
// is talking, and Opus-encodes the frame while the player talks in a voice session (for the relay
// link of the session's server) or while loopback is on (played back locally as a speaker of its
// own, whatever the gate says; the relay then gets nothing).

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "squadcomm/capture.h"
#include "squadcomm/codec.h"
#include "squadcomm/relay_link.h"
#include "squadcomm/settings.h"

namespace squadcomm {

struct AudioState;

// What the encode thread needs of the voice client. Every call takes the lock it needs and
// returns without waiting.
class EncoderHost {
 public:
  virtual ~EncoderHost() = default;

  [[nodiscard]] virtual AudioState& audio() = 0;
  [[nodiscard]] virtual bool shutting_down() = 0;
  [[nodiscard]] virtual SteadyTime now() = 0;
  // Clears the loopback deadline when `now` has reached it; true when it did.
  [[nodiscard]] virtual bool expire_loopback(SteadyTime now) = 0;
  [[nodiscard]] virtual bool loopback_on() = 0;
  // Applies the voice settings again (which opens or closes devices as needed).
  virtual void apply_settings() = 0;
  [[nodiscard]] virtual Settings settings() = 0;
  // The server of the active voice session, if there is one.
  [[nodiscard]] virtual std::optional<std::int64_t> session_server() = 0;
  // The push-to-talk key is down (the key reader's or the window's).
  [[nodiscard]] virtual bool ptt_held() = 0;
  // The microphone test is on (the player watches the input meter).
  [[nodiscard]] virtual bool mic_test_on() = 0;
  [[nodiscard]] virtual std::atomic<bool>& talking() = 0;
  [[nodiscard]] virtual std::atomic<bool>& gate_open() = 0;
  // Offers the packet to the audio channel of `server`'s link without waiting; a full or closed
  // channel drops it and counts it in `packets_dropped`; no link loses it uncounted.
  virtual void offer_packet(std::int64_t server, AudioPacket packet) = 0;
  virtual void notify() = 0;
  virtual void log(bool warn, const std::string& line) = 0;
};

// The encode thread's own state and its turns.
class VoiceEncodeLoop {
 public:
  explicit VoiceEncodeLoop(CaptureChain chain = CaptureChain()) : chain_(std::move(chain)) {}

  // One turn: the loopback deadline, then one frame (waiting at most 100 ms for it).
  void turn(EncoderHost& host);

  [[nodiscard]] std::uint32_t link_counter() const { return link_counter_; }
  [[nodiscard]] std::uint32_t loopback_counter() const { return loopback_counter_; }
  // Tests start the counters near a wrap.
  void set_counters(std::uint32_t link, std::uint32_t loopback) {
    link_counter_ = link;
    loopback_counter_ = loopback;
  }

 private:
  CaptureChain chain_;
  std::optional<VoiceEncoder> encoder_;
  std::uint32_t link_counter_ = 0;
  std::uint32_t loopback_counter_ = 0;
};

// The thread body: turns until the host shuts down (tested before every turn).
void encode_thread_main(EncoderHost& host);

// Starts the encode thread on `host`, which it keeps alive until it ends; the error is the
// system's reason when no thread can be made.
[[nodiscard]] std::expected<std::thread, std::string> start_encode_thread(std::shared_ptr<EncoderHost> host);

}  // namespace squadcomm
