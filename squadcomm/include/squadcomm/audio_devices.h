#pragma once

// The microphone and the speakers: the audio device thread ("squadcomm-audio") opens them by name
// or as the system's default, on each device's own configuration, with the capture and playback
// callbacks; it reopens a stream that stops, retries a failed open at most every 3 seconds,
// publishes the device lists and the last device problem in `AudioState`, and does what the
// client asks through `DeviceCommand`s. The devices themselves sit behind `AudioBackend`, which
// the launcher hands in (the system's audio in the program, a scripted backend in tests), so
// that the voice package itself loads no sound library.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "platform/audio_backend.h"
#include "squadcomm/log_sink.h"
#include "squadcomm/settings.h"

namespace squadcomm {

struct AudioState;

using vantor::platform::AudioBackend;
using vantor::platform::AudioBytes;
using vantor::platform::AudioDirection;
using vantor::platform::AudioSpec;
using vantor::platform::AudioStream;
using vantor::platform::DefaultAudioDevice;
using vantor::platform::SampleFormat;

// How the player's choice of no particular device, and the device it opens, are named.
inline constexpr std::string_view kSystemDefaultName = "System default";

// At most this many names in a device list.
inline constexpr std::size_t kMaxDeviceNames = 64;
// A failed open is tried again only this long after the failure.
inline constexpr std::chrono::seconds kDeviceRetry{3};
// Speakers rest (see `Mixer::speakers_resting`) only after they have been open this long.
inline constexpr std::chrono::seconds kSpeakersRest{3};
// The longest wait for a command, which bounds how late a stopped stream or a due retry is seen.
inline constexpr std::chrono::milliseconds kDeviceTurnWait{500};

// The names of an enumeration: in order, unreadable names skipped, adjacent repeats once, at
// most 64. An enumeration error gives no names.
[[nodiscard]] std::vector<std::string> list_devices(
    const std::expected<std::vector<std::optional<std::string>>, std::string>& enumeration);

// The microphone and speakers wanted: absent = closed, empty = the system's default.
struct DevicePair {
  std::optional<std::string> input;
  std::optional<std::string> output;

  bool operator==(const DevicePair&) const = default;
};

// Which devices the client keeps open: the microphone while loopback or the microphone test is
// on, or in a voice session unless muted or deafened; the speakers in a session or with loopback.
[[nodiscard]] DevicePair wanted_devices(const Settings& settings, bool session_active, bool mic_test, bool loopback);

// What the client asks of the device thread.
namespace device_command {
// The wanted microphone and speakers: absent = closed, empty = the default device, a name = that
// device, or the default when no device has that name.
struct Use {
  std::optional<std::string> input;
  std::optional<std::string> output;
};
struct Refresh {};  // enumerate again and publish both lists
struct Stop {};     // close both streams and end the thread
struct Wake {};     // a packet came for resting speakers: take a turn now
}  // namespace device_command
using DeviceCommand =
    std::variant<device_command::Use, device_command::Refresh, device_command::Stop, device_command::Wake>;

// The unbounded queue of commands to the device thread.
class DeviceChannel {
 public:
  void send(DeviceCommand command);
  // No more commands will come; the thread ends at its next turn.
  void close();

  struct Closed {};
  struct TimedOut {};
  using Received = std::variant<DeviceCommand, Closed, TimedOut>;
  // The oldest command, waiting at most `wait`; queued commands are still given after `close`.
  [[nodiscard]] Received receive(std::chrono::milliseconds wait);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<DeviceCommand> queue_;
  bool closed_ = false;
};

// The sending end the client keeps; dropping it closes the channel.
class DeviceSender {
 public:
  explicit DeviceSender(std::shared_ptr<DeviceChannel> channel) : channel_(std::move(channel)) {}
  ~DeviceSender();
  DeviceSender(DeviceSender&&) noexcept = default;
  DeviceSender& operator=(DeviceSender&&) noexcept;
  DeviceSender(const DeviceSender&) = delete;
  DeviceSender& operator=(const DeviceSender&) = delete;

  void send(DeviceCommand command) const;

 private:
  std::shared_ptr<DeviceChannel> channel_;
};

// The device thread's state and its turns; `device_thread_main` runs it on the thread. Tests
// drive the turns themselves, with a clock they move by hand.
class DeviceWorker {
 public:
  DeviceWorker(std::shared_ptr<AudioState> audio, std::unique_ptr<AudioBackend> backend, LogSink log,
               const vantor::Clock& clock);
  ~DeviceWorker();
  DeviceWorker(const DeviceWorker&) = delete;
  DeviceWorker& operator=(const DeviceWorker&) = delete;

  // Enumerates both directions and publishes the lists.
  void refresh();
  // One turn after a wait: the command taken, if any (false after `Stop`: the streams are closed
  // and the thread is to end), then the stream checks and both sides' decisions.
  bool turn(const std::optional<DeviceCommand>& command);
  // Closes both streams.
  void stop();

 private:
  struct Side;
  void check_stream(Side& side);
  void decide(Side& side);
  void close(Side& side);
  void open(Side& side);
  // Closes the running speakers when they have had nothing to play for a while, leaving them
  // wanted; true when they now rest.
  bool rest(Side& side);
  // Whether resting speakers still have nothing to play.
  [[nodiscard]] bool still_resting() const;
  // Ends a rest, when the speakers rest.
  void wake_up_speakers(Side& side);
  std::expected<std::unique_ptr<AudioStream>, std::string> open_stream(Side& side, std::string& log_name,
                                                                       AudioSpec& spec);

  std::shared_ptr<AudioState> audio_;
  std::unique_ptr<AudioBackend> backend_;
  LogSink log_;
  const vantor::Clock& clock_;
  std::unique_ptr<Side> microphone_;
  std::unique_ptr<Side> speakers_;
};

// The thread body: publishes both lists, then takes a command per turn (waiting at most 500 ms)
// until `Stop` or a closed channel.
void device_thread_main(DeviceWorker& worker, DeviceChannel& channel);
// Names the thread and runs `device_thread_main`.
void audio_thread_entry(DeviceWorker& worker, DeviceChannel& channel);

// Starts the device thread. The caller may join or detach it; it ends after `Stop` or when the
// sender is dropped.
struct AudioThread {
  DeviceSender sender;
  std::thread thread;
};
[[nodiscard]] std::expected<AudioThread, std::string> start_audio_thread(
    std::shared_ptr<AudioState> audio, std::unique_ptr<AudioBackend> backend, LogSink log,
    const vantor::Clock& clock = vantor::system_clock());

// Replaces the device problem text ("" clears it).
void set_device_error(AudioState& audio, std::string text);

}  // namespace squadcomm
