#include <SDL.h>

#include <mutex>

#include "platform/audio_output.h"

namespace vantor::platform {
namespace {

std::mutex g_audio_mutex;
std::weak_ptr<AudioSystem> g_audio;

class SdlPlayback final : public AudioPlayback {
 public:
  SdlPlayback(std::shared_ptr<AudioSystem> system, AudioFill fill, int channels)
      : system_(std::move(system)), fill_(std::move(fill)), channels_(channels) {}
  ~SdlPlayback() override {
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);  // waits for a running callback to return
    }
  }
  SdlPlayback(const SdlPlayback&) = delete;
  SdlPlayback& operator=(const SdlPlayback&) = delete;

  std::expected<void, std::string> open(int rate) {
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(channels_);
    want.samples = 1024;
    want.callback = &SdlPlayback::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to what the device takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      return std::unexpected(std::string(SDL_GetError()));
    }
    return {};
  }

  void set_paused(bool paused) override { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }
  bool paused() const override { return SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING; }
  std::string driver() const override {
    const char* name = SDL_GetCurrentAudioDriver();
    return name != nullptr ? name : "";
  }

 private:
  static void callback(void* self, Uint8* stream, int bytes) {
    auto* playback = static_cast<SdlPlayback*>(self);
    playback->fill_(
        std::span<float>(reinterpret_cast<float*>(stream), static_cast<std::size_t>(bytes) / sizeof(float)));
  }

  std::shared_ptr<AudioSystem> system_;
  AudioFill fill_;
  int channels_;
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace

AudioSystem::~AudioSystem() {
  std::lock_guard lock(g_audio_mutex);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::expected<std::shared_ptr<AudioSystem>, std::string> audio_system() {
  std::lock_guard lock(g_audio_mutex);
  if (auto running = g_audio.lock()) {
    return running;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return std::unexpected(std::string(SDL_GetError()));
  }
  // Made under the lock, so that a second caller finds it rather than starting SDL's audio twice.
  std::shared_ptr<AudioSystem> system(new AudioSystem);
  g_audio = system;
  return system;
}

std::expected<std::unique_ptr<AudioPlayback>, std::string> open_default_playback(int rate, int channels,
                                                                                 AudioFill fill) {
  auto system = audio_system();
  if (!system) {
    return std::unexpected(system.error());
  }
  auto playback = std::make_unique<SdlPlayback>(std::move(*system), std::move(fill), channels);
  if (auto opened = playback->open(rate); !opened) {
    return std::unexpected(opened.error());
  }
  return playback;
}

}  // namespace vantor::platform
