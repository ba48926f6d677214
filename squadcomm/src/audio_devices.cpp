/*
 * Runs one thread that opens and closes the microphone and speaker streams that the settings want,
 * and takes its commands through a mutex-guarded queue. A DeviceSender holds the channel, and
 * destroying it closes the channel; the thread then stops both streams and ends. On each turn the
 * thread handles at most one command, drops a stream that stopped, and then decides for each side
 * whether to close, keep, rest or open it. Speakers left idle rest with their stream closed, and
 * the mixer's wake_speakers callback sends a Wake command so that a packet brings them back.
 */
#include "squadcomm/audio_devices.h"

#include <cstdint>
#include <span>
#include <utility>

#include "base/crash.h"
#include "platform/thread.h"
#include "squadcomm/audio_state.h"
#include "squadcomm/capture.h"
#include "squadcomm/mixer.h"

namespace squadcomm {
namespace {

// Calls `take` with the buffer as a span of the stream's sample type.
template <class Take>
void with_samples(SampleFormat format, std::span<std::byte> bytes, Take&& take) {
  // The null pointer only carries the type T. The length rounds down, so trailing bytes of a
  // partial sample are dropped: 10 bytes of S32 give 2 samples.
  auto as = [&]<class T>(T*) { take(std::span<T>(reinterpret_cast<T*>(bytes.data()), bytes.size() / sizeof(T))); };
  switch (format) {
    case SampleFormat::S16:
      as(static_cast<std::int16_t*>(nullptr));
      break;
    case SampleFormat::S32:
      as(static_cast<std::int32_t*>(nullptr));
      break;
    case SampleFormat::U16:
      as(static_cast<std::uint16_t*>(nullptr));
      break;
    case SampleFormat::F32:
      as(static_cast<float*>(nullptr));
      break;
    // No call at all, so the buffer is left as the device gave it; open_stream refuses this format
    // before a stream exists.
    case SampleFormat::Other:
      break;
  }
}

}  // namespace

// A failed enumeration gives an empty list. Unnamed entries are skipped, and at most
// kMaxDeviceNames names are kept.
std::vector<std::string> list_devices(
    const std::expected<std::vector<std::optional<std::string>>, std::string>& enumeration) {
  std::vector<std::string> names;
  if (!enumeration) {
    return names;
  }
  for (const auto& name : *enumeration) {
    if (names.size() == kMaxDeviceNames) {
      break;
    }
    // Only the name kept just before is compared, so "A, A, B" keeps "A, B" but "A, B, A" keeps
    // all three.
    if (!name || (!names.empty() && names.back() == *name)) {
      continue;
    }
    names.push_back(*name);
  }
  return names;
}

// A session keeps the microphone only while neither muted nor deafened, but keeps the speakers
// either way. A mic test without a session wants only the input; loopback wants both.
DevicePair wanted_devices(const Settings& settings, bool session_active, bool mic_test, bool loopback) {
  DevicePair pair;
  if (loopback || mic_test || (session_active && !settings.mute && !settings.deaf)) {
    pair.input = settings.input_device;
  }
  if (session_active || loopback) {
    pair.output = settings.output_device;
  }
  return pair;
}

void DeviceChannel::send(DeviceCommand command) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(command));
  }
  // The waiting thread is notified after the lock is released, so it doesn't wake into a held
  // mutex.
  wake_.notify_one();
}

void DeviceChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_one();
}

// Queued commands are handed out before Closed, so everything sent before close still arrives. An
// empty open queue after the wait gives TimedOut.
DeviceChannel::Received DeviceChannel::receive(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, wait, [&] { return !queue_.empty() || closed_; });
  if (!queue_.empty()) {
    DeviceCommand command = std::move(queue_.front());
    queue_.pop_front();
    return command;
  }
  if (closed_) {
    return Closed{};
  }
  return TimedOut{};
}

// Closing makes the thread's next receive return Closed once the queue drains, and the thread then
// stops both streams.
DeviceSender::~DeviceSender() {
  if (channel_) {
    channel_->close();
  }
}

// The channel held before is closed first. A moved-from shared_ptr is left empty, so the source's
// destructor closes nothing.
DeviceSender& DeviceSender::operator=(DeviceSender&& other) noexcept {
  if (this != &other) {
    if (channel_) {
      channel_->close();
    }
    channel_ = std::move(other.channel_);
  }
  return *this;
}

void DeviceSender::send(DeviceCommand command) const {
  if (channel_) {
    channel_->send(std::move(command));
  }
}

void set_device_error(AudioState& audio, std::string text) {
  std::lock_guard lock(audio.problem_mutex);
  audio.device_problem = std::move(text);
}

// The state of one direction. `wanted` is the name to open (nullopt means not wanted), `open_name`
// is the `wanted` value the current stream was opened for, and `last_failure` spaces out retries.
struct DeviceWorker::Side {
  AudioDirection direction;
  std::optional<std::string> wanted;
  std::unique_ptr<AudioStream> stream;
  std::optional<std::string> open_name;
  std::optional<vantor::Clock::Instant> last_failure;
  std::optional<vantor::Clock::Instant> opened_at;
  // The speakers are wanted and were open, and their stream is closed until a packet comes.
  bool resting = false;

  [[nodiscard]] bool microphone() const { return direction == AudioDirection::Capture; }
};

DeviceWorker::DeviceWorker(std::shared_ptr<AudioState> audio, std::unique_ptr<AudioBackend> backend, LogSink log,
                           const vantor::Clock& clock)
    : audio_(std::move(audio)),
      backend_(std::move(backend)),
      log_(std::move(log)),
      clock_(clock),
      microphone_(std::make_unique<Side>(Side{.direction = AudioDirection::Capture})),
      speakers_(std::make_unique<Side>(Side{.direction = AudioDirection::Playback})) {}

DeviceWorker::~DeviceWorker() {
  stop();
}

// Both enumerations run before the lock is taken, so readers of the device lists never wait on the
// backend.
void DeviceWorker::refresh() {
  std::vector<std::string> inputs = list_devices(backend_->devices(AudioDirection::Capture));
  std::vector<std::string> outputs = list_devices(backend_->devices(AudioDirection::Playback));
  std::lock_guard lock(audio_->devices_mutex);
  audio_->input_devices = std::move(inputs);
  audio_->output_devices = std::move(outputs);
}

// A Refresh or Use command is applied before the checks run, and any other command (Wake) or a
// timeout only runs the checks. check_stream comes before decide so that a stopped stream is
// reopened in the same turn. Returns false only for Stop.
bool DeviceWorker::turn(const std::optional<DeviceCommand>& command) {
  if (command) {
    if (std::holds_alternative<device_command::Stop>(*command)) {
      stop();
      return false;
    }
    if (std::holds_alternative<device_command::Refresh>(*command)) {
      refresh();
    } else if (const auto* use = std::get_if<device_command::Use>(&*command)) {
      microphone_->wanted = use->input;
      speakers_->wanted = use->output;
    }
  }
  check_stream(*microphone_);
  check_stream(*speakers_);
  decide(*microphone_);
  decide(*speakers_);
  return true;
}

void DeviceWorker::stop() {
  close(*microphone_);
  close(*speakers_);
}

// Clearing `open_name` makes decide see a wanted device without a stream and open it again; the
// open flag stays set until then.
void DeviceWorker::check_stream(Side& side) {
  if (!side.stream || !side.stream->stopped()) {
    return;
  }
  side.stream.reset();
  side.open_name.reset();
  log_(true, side.microphone() ? "team voice: the microphone stopped; opening it again"
                               : "team voice: the speakers stopped; opening them again");
}

// The cases run in this order: not wanted, already open on the wanted name, resting on it, a
// recent failure, and otherwise close then open. A rename of the wanted device falls to the last
// case and reopens.
void DeviceWorker::decide(Side& side) {
  if (!side.wanted) {
    if (side.open_name || side.stream) {
      close(side);
    }
    return;
  }
  if (side.stream && side.open_name == side.wanted) {
    (void)rest(side);
    return;
  }
  if (side.resting && side.open_name == side.wanted) {
    if (still_resting()) {
      return;
    }
    // Back from a rest: the same device as before, opened again without a word in the log; a
    // failure goes the usual way below.
    wake_up_speakers(side);
    std::string log_name;
    AudioSpec spec;
    if (auto stream = open_stream(side, log_name, spec)) {
      side.stream = std::move(*stream);
      side.opened_at = clock_.now();
      return;
    }
  }
  // Applies only while no stream is open: the device that failed is not retried until kDeviceRetry
  // has passed since the failure.
  if (!side.stream && side.last_failure && clock_.now() - *side.last_failure <= kDeviceRetry) {
    return;
  }
  close(side);
  open(side);
}

// Only speakers rest, only after kSpeakersRest since they were opened, and only when the mixer
// reports them idle. decide ignores the result.
bool DeviceWorker::rest(Side& side) {
  if (side.microphone() || !side.opened_at || clock_.now() - *side.opened_at < kSpeakersRest) {
    return false;
  }
  {
    std::lock_guard lock(audio_->mixer_mutex);
    if (!speakers_idle(audio_->mixer, audio_->clock.now_ms())) {
      return false;
    }
    // Under the same lock as the check: a packet after it finds the flag and wakes the thread.
    audio_->mixer.speakers_resting = true;
  }
  // Quietly: to the player and the client the speakers stay open (`output_open`), ready to play.
  side.stream.reset();
  side.resting = true;
  return true;
}

// Stays true until wake_up_speakers or another holder of the mixer lock clears the mixer's flag.
bool DeviceWorker::still_resting() const {
  std::lock_guard lock(audio_->mixer_mutex);
  return audio_->mixer.speakers_resting;
}

// Does nothing on a side that isn't resting, so the microphone never takes the mixer lock here.
void DeviceWorker::wake_up_speakers(Side& side) {
  if (!side.resting) {
    return;
  }
  side.resting = false;
  std::lock_guard lock(audio_->mixer_mutex);
  audio_->mixer.speakers_resting = false;
}

// Clearing the rest first keeps a closed side from staying flagged as resting. `last_failure` is
// kept, so closing doesn't restart the retry delay.
void DeviceWorker::close(Side& side) {
  wake_up_speakers(side);
  side.stream.reset();  // the device layer waits for a running callback before this returns
  (side.microphone() ? audio_->input_open : audio_->output_open).store(false);
  if (side.microphone()) {
    std::lock_guard lock(audio_->capture_mutex);
    // Samples left from the closed microphone would otherwise become part of a frame after the
    // next open.
    audio_->capture_queue.clear();
  }
  side.open_name.reset();
}

// Finds the device by exact name. An empty or unknown name opens the default device with an empty
// `open_as`. Each error is a short text that open puts after "no microphone: " or "no speakers: ".
std::expected<std::unique_ptr<AudioStream>, std::string> DeviceWorker::open_stream(Side& side, std::string& log_name,
                                                                                   AudioSpec& spec) {
  const std::string& wanted = *side.wanted;
  std::optional<std::size_t> index;
  if (!wanted.empty()) {
    if (auto devices = backend_->devices(side.direction)) {
      for (std::size_t i = 0; i < devices->size(); ++i) {
        if ((*devices)[i] == wanted) {
          index = i;
          break;
        }
      }
    }
  }
  // A name the enumeration didn't give is never opened: it falls back to the default device.
  std::string open_as;
  if (index) {
    auto found = backend_->device_spec(side.direction, *index);
    if (!found) {
      return std::unexpected(found.error());
    }
    spec = std::move(*found);
    open_as = wanted;
    log_name = wanted;
  } else {
    auto found = backend_->default_device(side.direction);
    if (!found) {
      return std::unexpected(found.error());
    }
    if (!*found) {
      return std::unexpected(std::string("none found"));
    }
    spec = std::move((*found)->spec);
    // Named as the settings panel names it; the device layer may not know its own name.
    log_name = kSystemDefaultName;
    if (!(*found)->name.empty()) {
      log_name.append(": ").append((*found)->name);
    }
  }
  const char* whose = side.microphone() ? "its" : "their";
  if (spec.format == SampleFormat::Other) {
    return std::unexpected(std::string(whose) + " sample format " + spec.format_name + " isn't supported");
  }
  // A rate of 0 would make one output frame of the speakers take 48000 mixed samples.
  if (spec.rate <= 0) {
    return std::unexpected(std::string(whose) + " sample rate " + std::to_string(spec.rate) + " isn't supported");
  }
  const auto rate = static_cast<std::uint32_t>(spec.rate);
  // A channel count of 0 or less is taken as 1.
  const auto channels = static_cast<std::uint64_t>(spec.channels > 0 ? spec.channels : 1);
  AudioBytes bytes;
  if (side.microphone()) {
    // Each stream gets a fresh state that only its callback owns, so a reopen starts resampling
    // from scratch.
    auto state = std::make_shared<CaptureState>(*audio_, rate, channels);
    bytes = [state, format = spec.format](std::span<std::byte> data) {
      with_samples(format, data, [&](auto samples) {
        using T = typename decltype(samples)::element_type;
        capture_callback(*state, std::span<const T>(samples));
      });
    };
  } else {
    auto state = std::make_shared<PlaybackState>(*audio_, rate, channels);
    bytes = [state, format = spec.format](std::span<std::byte> data) {
      with_samples(format, data, [&](auto samples) { playback_callback(*state, samples); });
    };
  }
  return backend_->open(side.direction, open_as, spec, std::move(bytes));
}

// A failure is logged, stored as the player's device problem, and timestamped for the retry delay.
// A success logs for example "team voice: speakers X (48000 Hz, 2 channels)" and resets the
// failure.
void DeviceWorker::open(Side& side) {
  std::string log_name;
  AudioSpec spec;
  auto stream = open_stream(side, log_name, spec);
  if (!stream) {
    const bool mic = side.microphone();
    log_(true, std::string(mic ? "team voice: no microphone: " : "team voice: no speakers: ") + stream.error());
    set_device_error(*audio_, std::string(mic ? "Microphone: " : "Speakers: ") + stream.error());
    side.last_failure = clock_.now();
    return;
  }
  log_(false, std::string(side.microphone() ? "team voice: microphone " : "team voice: speakers ") + log_name + " (" +
                  std::to_string(spec.rate) + " Hz, " + std::to_string(spec.channels) +
                  (spec.channels == 1 ? " channel)" : " channels)"));
  side.stream = std::move(*stream);
  side.opened_at = clock_.now();
  side.open_name = side.wanted;
  (side.microphone() ? audio_->input_open : audio_->output_open).store(true);
  side.last_failure.reset();
  // Only a microphone success overwrites the stored problem text; a speakers success leaves it as
  // it was.
  if (side.microphone()) {
    set_device_error(*audio_, "");
  }
}

void device_thread_main(DeviceWorker& worker, DeviceChannel& channel) {
  // The lists are filled before the first wait, so they are ready before any command comes.
  worker.refresh();
  for (;;) {
    // A timeout still runs a turn with no command, so the retry delay and the speakers' rest
    // advance without commands.
    DeviceChannel::Received received = channel.receive(kDeviceTurnWait);
    if (std::holds_alternative<DeviceChannel::Closed>(received)) {
      worker.stop();
      return;
    }
    std::optional<DeviceCommand> command;
    if (auto* taken = std::get_if<DeviceCommand>(&received)) {
      command = std::move(*taken);
    }
    if (!worker.turn(command)) {
      return;
    }
  }
}

void audio_thread_entry(DeviceWorker& worker, DeviceChannel& channel) {
  // A bug ends only this thread; its streams close with the worker when the thread lets it go.
  vantor::run_thread_body([&] {
    vantor::platform::set_current_thread_name("squadcomm-audio");
    device_thread_main(worker, channel);
  });
}

std::expected<AudioThread, std::string> start_audio_thread(std::shared_ptr<AudioState> audio,
                                                           std::unique_ptr<AudioBackend> backend, LogSink log,
                                                           const vantor::Clock& clock) {
  // `audio` is used here before it is moved into the worker.
  auto channel = std::make_shared<DeviceChannel>();
  {
    std::lock_guard lock(audio->mixer_mutex);
    // The weak pointer keeps the mixer from holding the channel alive; once the channel is gone, a
    // packet's wake sends nothing.
    audio->mixer.wake_speakers = [weak = std::weak_ptr<DeviceChannel>(channel)] {
      if (auto alive = weak.lock()) {
        alive->send(device_command::Wake{});
      }
    };
  }
  auto worker = std::make_unique<DeviceWorker>(std::move(audio), std::move(backend), std::move(log), clock);
  try {
    // The thread's lambda owns the worker and shares the channel with the returned sender. If the
    // thread can't start, the system error text is returned.
    std::thread thread([channel, worker = std::move(worker)] { audio_thread_entry(*worker, *channel); });
    return AudioThread{.sender = DeviceSender(std::move(channel)), .thread = std::move(thread)};
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace squadcomm
