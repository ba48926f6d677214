#include "squadcomm/encode_thread.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "base/crash.h"
#include "platform/thread.h"
#include "squadcomm/audio_state.h"
#include "squadcomm/mixer.h"

namespace squadcomm {
namespace {

// Stores `value` and tells the client when it changed.
void publish(EncoderHost& host, std::atomic<bool>& flag, bool value) {
  if (flag.exchange(value) != value) {
    host.notify();
  }
}

}  // namespace

void VoiceEncodeLoop::turn(EncoderHost& host) {
  if (host.expire_loopback(host.now())) {
    host.apply_settings();
    host.notify();
  }
  AudioState& audio = host.audio();
  std::optional<std::vector<float>> frame = take_capture_frame(audio);
  if (!frame) {
    publish(host, host.talking(), false);
    return;
  }
  const Settings settings = host.settings();
  const std::optional<std::int64_t> server = host.session_server();
  const bool held = host.ptt_held();
  const bool loopback_now = host.loopback_on();
  const std::uint64_t now_ms = audio.clock.now_ms();
  const bool releasing = chain_.last_press && now_ms < *chain_.last_press + settings.ptt_release_ms;
  if (settings.mode == TalkMode::PushToTalk && !held && !releasing && !loopback_now && !host.mic_test_on()) {
    // Push to talk with the key up: nothing of this frame can go out and nobody watches the
    // meter, so the chain (its noise suppressor above all) doesn't run; at rest in a channel
    // that is most of the encoder's work. The meter reads silence meanwhile.
    {
      std::lock_guard lock(audio.level_mutex);
      audio.input_level_db = -100.0f;
    }
    publish(host, host.gate_open(), false);
    publish(host, host.talking(), false);
    return;
  }
  const ChainResult result = process_capture_frame(chain_, *frame, settings, held, now_ms);
  {
    std::lock_guard lock(audio.level_mutex);
    audio.input_level_db = result.level_db;
  }
  {
    std::lock_guard lock(audio.threshold_mutex);
    audio.threshold_db = result.threshold_db;
  }
  publish(host, host.gate_open(), result.open);
  const bool loopback = loopback_now;
  const bool talking = result.open && server && !settings.mute && !settings.deaf && !loopback;
  publish(host, host.talking(), talking);
  if (!talking && !loopback) {
    return;
  }
  if (!encoder_) {
    auto created = VoiceEncoder::create();
    if (!created) {
      host.log(true, "team voice: " + created.error());
      return;
    }
    encoder_.emplace(std::move(*created));
  }
  auto packet = encoder_->encode(*frame);
  if (!packet) {
    return;
  }
  if (!loopback) {
    host.offer_packet(*server, AudioPacket{.bytes = std::move(*packet),
                                           .captured_at = host.now(),
                                           .sequence = static_cast<std::uint16_t>(link_counter_)});
    ++link_counter_;
    return;
  }
  {
    std::lock_guard lock(audio.mixer_mutex);
    push_speaker_packet(audio.mixer, kLoopbackSpeaker, static_cast<std::uint16_t>(loopback_counter_), *packet,
                        audio.clock.now_ms());
  }
  ++loopback_counter_;
}

void encode_thread_main(EncoderHost& host) {
  VoiceEncodeLoop loop;
  while (!host.shutting_down()) {
    loop.turn(host);
  }
}

std::expected<std::thread, std::string> start_encode_thread(std::shared_ptr<EncoderHost> host) {
  try {
    // A bug ends only the encoder: the player's voice stops going out, the rest of voice goes on.
    return std::thread([host = std::move(host)] {
      vantor::run_thread_body([&] {
        vantor::platform::set_current_thread_name("squadcomm-encode");
        // The player's speech passes through here every 20 ms; on a busy machine a turn kept
        // waiting behind ordinary work is a gap the listeners hear.
        (void)vantor::platform::raise_current_thread_for_sound();
        encode_thread_main(*host);
      });
    });
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace squadcomm
