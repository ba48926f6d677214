/*
 * Implements the platform audio layer on SDL2's audio subsystem. audio_system hands out one shared
 * AudioSystem, tracked by a weak pointer under a mutex, so SDL_InitSubSystem runs on the first
 * request and SDL_QuitSubSystem runs when the last holder goes. Each device wrapper (an SdlDevice
 * inside SdlPlayback or SdlStream) keeps its own AudioSystem reference, so the subsystem outlives
 * every open device. The free functions each take the subsystem first and then query SDL or open a
 * device. SystemAudioBackend forwards to them and holds the subsystem for its own life, while
 * spec_of and sdl_format translate formats between SampleFormat and SDL_AudioFormat.
 */
#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/audio_output.h"

namespace vantor::platform {
namespace {

// Guards both starting and stopping SDL's audio. audio_system and AudioSystem's destructor both
// take it, so SDL's init and quit calls never overlap.
std::mutex g_audio_mutex;
// Weak, so it never keeps the subsystem alive by itself: lock() yields the running AudioSystem
// while any holder remains, and nothing once the last one is destroyed.
std::weak_ptr<AudioSystem> g_audio;

// SDL's iscapture argument: 1 for capture, 0 for playback.
int capture_flag(AudioDirection direction) {
  return direction == AudioDirection::Capture ? 1 : 0;
}

// Rate and channels copy straight across. The format starts as Other, named from its number, and
// is replaced by the first table entry whose SDL format matches. Entries mapped to Other still
// give the caller a readable name.
AudioSpec spec_of(const SDL_AudioSpec& sdl) {
  struct Known {
    SDL_AudioFormat format;
    SampleFormat ours;
    const char* name;
  };
  // The four formats the voice streams take are the native-endian ones.
  static constexpr Known kKnown[] = {
      {AUDIO_S16SYS, SampleFormat::S16, "S16"},      {AUDIO_S32SYS, SampleFormat::S32, "S32"},
      {AUDIO_U16SYS, SampleFormat::U16, "U16"},      {AUDIO_F32SYS, SampleFormat::F32, "F32"},
      {AUDIO_U8, SampleFormat::Other, "U8"},         {AUDIO_S8, SampleFormat::Other, "S8"},
      {AUDIO_S16MSB, SampleFormat::Other, "S16MSB"}, {AUDIO_S32MSB, SampleFormat::Other, "S32MSB"},
      {AUDIO_U16MSB, SampleFormat::Other, "U16MSB"}, {AUDIO_F32MSB, SampleFormat::Other, "F32MSB"},
  };
  AudioSpec spec{.rate = sdl.freq,
                 .channels = sdl.channels,
                 .format = SampleFormat::Other,
                 .format_name = "0x" + std::to_string(sdl.format)};
  // A linear scan of a small table; the first match wins.
  for (const Known& known : kKnown) {
    if (known.format == sdl.format) {
      spec.format = known.ours;
      spec.format_name = known.name;
      break;
    }
  }
  return spec;
}

// The reverse mapping, used when opening a device. F32 and Other both fall through to
// native-endian float, so a request for an unknown format opens the device as 32-bit float.
SDL_AudioFormat sdl_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::S16:
      return AUDIO_S16SYS;
    case SampleFormat::S32:
      return AUDIO_S32SYS;
    case SampleFormat::U16:
      return AUDIO_U16SYS;
    case SampleFormat::F32:
    case SampleFormat::Other:
      break;
  }
  return AUDIO_F32SYS;
}

// One open SDL audio device and the hold on the subsystem it needs; SDL calls `bytes` on its
// audio thread. Closing waits for a running callback to return.
class SdlDevice {
 public:
  // The subsystem hold is taken before any device opens. Members are destroyed after the
  // destructor body, so SDL audio is stopped only after the device has been closed.
  SdlDevice(std::shared_ptr<AudioSystem> system, AudioBytes bytes)
      : system_(std::move(system)), bytes_(std::move(bytes)) {}
  // device_ stays 0 until open succeeds, so a failed or never-called open closes nothing.
  ~SdlDevice() {
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);
    }
  }
  // Not copyable, and with no move either: SDL holds this object's address as userdata, and a
  // moved or copied object would leave the callback pointing at the old one.
  SdlDevice(const SdlDevice&) = delete;
  SdlDevice& operator=(const SdlDevice&) = delete;

  // Opens `name` (empty: the default device), paused, exactly in the format asked for: SDL
  // converts to what the device takes. `samples` 0 takes SDL's own buffer size.
  std::expected<void, std::string> open(AudioDirection direction, const std::string& name, const AudioSpec& spec,
                                        Uint16 samples) {
    // Zero-initialised, so any field not set below reaches SDL as 0.
    SDL_AudioSpec want{};
    want.freq = spec.rate;
    want.format = sdl_format(spec.format);
    want.channels = static_cast<Uint8>(spec.channels);
    want.samples = samples;
    // SDL hands userdata back to the static callback, which is how the callback finds this device.
    want.callback = &SdlDevice::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // allowed_changes of 0 makes SDL convert between the requested spec and whatever the hardware
    // uses, so the callback always sees exactly `spec`. The device opens paused.
    device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), capture_flag(direction), &want, &have, 0);
    // SDL returns device id 0 on failure; SDL's error text becomes the result.
    if (device_ == 0) {
      return std::unexpected(std::string(SDL_GetError()));
    }
    return {};
  }

  // A nonzero argument pauses the device, and 0 starts it.
  void set_paused(bool paused) { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }
  [[nodiscard]] SDL_AudioStatus status() const { return SDL_GetAudioDeviceStatus(device_); }

 private:
  // Runs on SDL's audio thread. It wraps SDL's buffer as a byte span without copying and passes it
  // to the stored callable.
  static void callback(void* self, Uint8* stream, int bytes) {
    static_cast<SdlDevice*>(self)->bytes_(
        std::span<std::byte>(reinterpret_cast<std::byte*>(stream), static_cast<std::size_t>(bytes)));
  }

  std::shared_ptr<AudioSystem> system_;
  AudioBytes bytes_;
  // 0 means no device is open.
  SDL_AudioDeviceID device_ = 0;
};

// Adapts a float fill to SdlDevice's byte callback by reinterpreting the buffer as floats, with
// count = bytes / 4. For example, 1024 frames × 2 channels × 4 bytes = 8192 bytes becomes 2048
// floats.
class SdlPlayback final : public AudioPlayback {
 public:
  SdlPlayback(std::shared_ptr<AudioSystem> system, AudioFill fill)
      : device_(std::move(system), [fill = std::move(fill)](std::span<std::byte> bytes) {
          fill(std::span<float>(reinterpret_cast<float*>(bytes.data()), bytes.size() / sizeof(float)));
        }) {}

  std::expected<void, std::string> open(int rate, int channels) {
    const AudioSpec spec{.rate = rate, .channels = channels, .format = SampleFormat::F32, .format_name = "F32"};
    // Always the default output device in 32-bit float with 1024-frame buffers. The device is left
    // paused until set_paused(false).
    return device_.open(AudioDirection::Playback, "", spec, 1024);
  }

  void set_paused(bool paused) override { device_.set_paused(paused); }
  // Any status other than playing counts as paused, a stopped device included.
  bool paused() const override { return device_.status() != SDL_AUDIO_PLAYING; }
  std::string driver() const override {
    const char* name = SDL_GetCurrentAudioDriver();
    // An empty text when no driver is current.
    return name != nullptr ? name : "";
  }

 private:
  SdlDevice device_;
};

// A voice device in either direction that starts running as soon as it opens.
class SdlStream final : public AudioStream {
 public:
  SdlStream(std::shared_ptr<AudioSystem> system, AudioBytes bytes) : device_(std::move(system), std::move(bytes)) {}

  // SDL_AudioSpec::samples is 16 bits wide, so the frame count is clamped to 0xFFFF.
  std::expected<void, std::string> open(AudioDirection direction, const std::string& name, const AudioSpec& spec) {
    // Not a power of two at most rates, although SDL's notes advise one: without
    // SDL_AUDIO_ALLOW_SAMPLES_CHANGE SDL rebuffers whatever period the driver settles on to exactly
    // this many frames.
    const auto frames = static_cast<Uint16>(std::min(stream_buffer_frames(direction, spec.rate), 0xFFFF));
    // On failure device_ keeps id 0, so the destructor closes nothing.
    if (auto opened = device_.open(direction, name, spec, frames); !opened) {
      return opened;
    }
    // Unpaused at once: a stream returned by open_audio_stream is already running.
    device_.set_paused(false);
    return {};
  }

  // SDL has no error callback: a device that goes away stops its stream.
  bool stopped() const override { return device_.status() == SDL_AUDIO_STOPPED; }

 private:
  SdlDevice device_;
};

}  // namespace

// Runs when the last shared_ptr drops. The lock keeps this quit from interleaving with an init in
// audio_system.
AudioSystem::~AudioSystem() {
  std::lock_guard lock(g_audio_mutex);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Returns the live AudioSystem when one exists; otherwise it starts SDL audio and publishes a new
// one.
std::expected<std::shared_ptr<AudioSystem>, std::string> audio_system() {
  std::lock_guard lock(g_audio_mutex);
  if (auto running = g_audio.lock()) {
    return running;
  }
  // SDL_InitSubSystem returns nonzero on failure. No AudioSystem is made then, so the next call
  // tries again.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return std::unexpected(std::string(SDL_GetError()));
  }
  // Made under the lock, so that a second caller finds it rather than starting SDL's audio twice.
  std::shared_ptr<AudioSystem> system(new AudioSystem);
  // Only a weak reference is stored; the pointer the caller receives is what keeps SDL audio
  // running.
  g_audio = system;
  return system;
}

// The hold moves into the playback object and lasts until that object is dropped. If opening
// fails, the object is destroyed and its hold released.
std::expected<std::unique_ptr<AudioPlayback>, std::string> open_default_playback(int rate, int channels,
                                                                                 AudioFill fill) {
  auto system = audio_system();
  if (!system) {
    return std::unexpected(system.error());
  }
  auto playback = std::make_unique<SdlPlayback>(std::move(*system), std::move(fill));
  if (auto opened = playback->open(rate, channels); !opened) {
    return std::unexpected(opened.error());
  }
  return playback;
}

// The subsystem is held only for this call. A negative count is SDL's error. A null name keeps its
// slot as nullopt, so positions stay aligned with the index that audio_device_spec takes.
std::expected<std::vector<std::optional<std::string>>, std::string> audio_devices(AudioDirection direction) {
  auto system = audio_system();
  if (!system) {
    return std::unexpected(system.error());
  }
  const int count = SDL_GetNumAudioDevices(capture_flag(direction));
  if (count < 0) {
    return std::unexpected(std::string(SDL_GetError()));
  }
  std::vector<std::optional<std::string>> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, capture_flag(direction));
    names.push_back(name != nullptr ? std::optional<std::string>(name) : std::nullopt);
  }
  return names;
}

// `index` is SDL's device index in the same order that audio_devices lists.
std::expected<AudioSpec, std::string> audio_device_spec(AudioDirection direction, int index) {
  auto system = audio_system();
  if (!system) {
    return std::unexpected(system.error());
  }
  SDL_AudioSpec spec{};
  if (SDL_GetAudioDeviceSpec(index, capture_flag(direction), &spec) != 0) {
    return std::unexpected(std::string(SDL_GetError()));
  }
  return spec_of(spec);
}

// When SDL names the default device, its reported spec is returned; otherwise a fixed spec is
// returned for drivers that only offer a default.
std::expected<std::optional<DefaultAudioDevice>, std::string> default_audio_device(AudioDirection direction) {
  auto system = audio_system();
  if (!system) {
    return std::unexpected(system.error());
  }
  char* name = nullptr;
  SDL_AudioSpec spec{};
  // On success SDL allocates the name; it is copied into the result and then freed with SDL_free.
  if (SDL_GetDefaultAudioInfo(&name, &spec, capture_flag(direction)) == 0) {
    DefaultAudioDevice found{.name = name != nullptr ? name : "", .spec = spec_of(spec)};
    SDL_free(name);
    return found;
  }
  // Drivers that can't name their default device (the dummy and disk drivers among them) still
  // open it: ask it for the voice pipeline's own rate and let SDL convert. A driver that has no
  // device of this direction at all has no default either.
  const char* driver = SDL_GetCurrentAudioDriver();
  // These two drivers are treated as having a default device even when no count is available.
  const bool default_only =
      driver != nullptr && (std::string_view(driver) == "dummy" || std::string_view(driver) == "disk");
  // Any other driver with zero devices of this direction, or an error count below zero, reports no
  // default.
  if (!default_only && SDL_GetNumAudioDevices(capture_flag(direction)) <= 0) {
    return std::nullopt;
  }
  // The fallback: an empty name (which opens the default device) at 48000 Hz in float, mono for
  // capture and stereo for playback.
  return DefaultAudioDevice{.name = "",
                            .spec = {.rate = 48000,
                                     .channels = direction == AudioDirection::Capture ? 1 : 2,
                                     .format = SampleFormat::F32,
                                     .format_name = "F32"}};
}

std::expected<std::unique_ptr<AudioStream>, std::string> open_audio_stream(AudioDirection direction,
                                                                           const std::string& name,
                                                                           const AudioSpec& spec, AudioBytes bytes) {
  auto system = audio_system();
  if (!system) {
    return std::unexpected(system.error());
  }
  // Same pattern as playback: the stream owns the hold, and a failed open releases it.
  auto stream = std::make_unique<SdlStream>(std::move(*system), std::move(bytes));
  if (auto opened = stream->open(direction, name, spec); !opened) {
    return std::unexpected(opened.error());
  }
  return stream;
}

namespace {

// Keeps the subsystem running between calls. Each method still goes through audio_system, which
// finds this live instance instead of starting SDL again.
class SystemAudioBackend final : public AudioBackend {
 public:
  SystemAudioBackend() {
    // A failed start leaves system_ empty. Each method then tries again through the free functions
    // and reports their error.
    if (auto system = audio_system()) {
      system_ = std::move(*system);
    }
  }

  std::expected<std::vector<std::optional<std::string>>, std::string> devices(AudioDirection direction) override {
    return audio_devices(direction);
  }
  std::expected<AudioSpec, std::string> device_spec(AudioDirection direction, std::size_t index) override {
    // The size_t index is narrowed to SDL's int index.
    return audio_device_spec(direction, static_cast<int>(index));
  }
  std::expected<std::optional<DefaultAudioDevice>, std::string> default_device(AudioDirection direction) override {
    return default_audio_device(direction);
  }
  std::expected<std::unique_ptr<AudioStream>, std::string> open(AudioDirection direction, const std::string& name,
                                                                const AudioSpec& spec, AudioBytes bytes) override {
    return open_audio_stream(direction, name, spec, std::move(bytes));
  }

 private:
  std::shared_ptr<AudioSystem> system_;
};

}  // namespace

std::unique_ptr<AudioBackend> system_audio_backend() {
  return std::make_unique<SystemAudioBackend>();
}

}  // namespace vantor::platform
