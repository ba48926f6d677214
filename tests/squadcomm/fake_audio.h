#pragma once

// A scripted audio device layer for tests of the voice devices: the test lists devices and
// default devices, makes opens fail, stops streams as an unplugged device would, and plays the
// device's part by calling an open stream's callback with buffers of its own.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "squadcomm/audio_devices.h"

namespace squadcomm::test {

struct FakeDevice {
  std::optional<std::string> name;  // none: the name can't be read
  AudioSpec spec{.rate = 48000, .channels = 2, .format = SampleFormat::F32, .format_name = "F32"};
};

// One stream the backend opened.
struct FakeStreamRecord {
  AudioDirection direction;
  std::string name;  // as opened: empty for the default device
  AudioSpec spec;
  AudioBytes bytes;
  std::atomic<bool> stopped{false};  // set by the test: the device went away
  std::atomic<bool> closed{false};   // the owner dropped the stream

  // Plays the device: hands the callback one buffer of samples of the stream's format.
  template <class T>
  void feed(std::span<T> samples) {
    bytes(std::as_writable_bytes(samples));
  }
};

// What the test scripts and sees; shared with the backend the device thread owns.
struct FakeAudio {
  std::mutex mutex;
  std::vector<FakeDevice> inputs;
  std::vector<FakeDevice> outputs;
  std::optional<DefaultAudioDevice> default_input;
  std::optional<DefaultAudioDevice> default_output;
  std::optional<std::string> enumerate_error;
  std::optional<std::string> open_error;  // every open fails with it while set
  std::vector<std::shared_ptr<FakeStreamRecord>> opened;

  std::vector<FakeDevice>& list(AudioDirection direction) {
    return direction == AudioDirection::Capture ? inputs : outputs;
  }

  // The streams of one direction not yet closed.
  std::vector<std::shared_ptr<FakeStreamRecord>> live(AudioDirection direction) {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<FakeStreamRecord>> found;
    for (const auto& stream : opened) {
      if (stream->direction == direction && !stream->closed) {
        found.push_back(stream);
      }
    }
    return found;
  }
  std::size_t open_count() {
    std::lock_guard lock(mutex);
    return opened.size();
  }
};

class FakeStream final : public AudioStream {
 public:
  explicit FakeStream(std::shared_ptr<FakeStreamRecord> record) : record_(std::move(record)) {}
  ~FakeStream() override { record_->closed = true; }
  FakeStream(const FakeStream&) = delete;
  FakeStream& operator=(const FakeStream&) = delete;
  bool stopped() const override { return record_->stopped; }

 private:
  std::shared_ptr<FakeStreamRecord> record_;
};

class FakeAudioBackend final : public AudioBackend {
 public:
  explicit FakeAudioBackend(std::shared_ptr<FakeAudio> audio) : audio_(std::move(audio)) {}

  std::expected<std::vector<std::optional<std::string>>, std::string> devices(AudioDirection direction) override {
    std::lock_guard lock(audio_->mutex);
    if (audio_->enumerate_error) {
      return std::unexpected(*audio_->enumerate_error);
    }
    std::vector<std::optional<std::string>> names;
    for (const FakeDevice& device : audio_->list(direction)) {
      names.push_back(device.name);
    }
    return names;
  }
  std::expected<AudioSpec, std::string> device_spec(AudioDirection direction, std::size_t index) override {
    std::lock_guard lock(audio_->mutex);
    auto& list = audio_->list(direction);
    if (index >= list.size()) {
      return std::unexpected(std::string("Invalid device index"));
    }
    return list[index].spec;
  }
  std::expected<std::optional<DefaultAudioDevice>, std::string> default_device(AudioDirection direction) override {
    std::lock_guard lock(audio_->mutex);
    return direction == AudioDirection::Capture ? audio_->default_input : audio_->default_output;
  }
  std::expected<std::unique_ptr<AudioStream>, std::string> open(AudioDirection direction, const std::string& name,
                                                                const AudioSpec& spec, AudioBytes bytes) override {
    std::lock_guard lock(audio_->mutex);
    if (audio_->open_error) {
      return std::unexpected(*audio_->open_error);
    }
    auto record = std::make_shared<FakeStreamRecord>();
    record->direction = direction;
    record->name = name;
    record->spec = spec;
    record->bytes = std::move(bytes);
    audio_->opened.push_back(record);
    return std::make_unique<FakeStream>(std::move(record));
  }

 private:
  std::shared_ptr<FakeAudio> audio_;
};

}  // namespace squadcomm::test
