/*
 * Tests the device side of team voice: `wanted_devices` decides which microphone and speakers the
 * current state calls for, `list_devices` turns raw device names into the published list, and
 * `DeviceWorker` opens, keeps, retries, rests and closes streams. The worker runs against a
 * `FakeAudioBackend` that shares a `FakeAudio` with the test, so a test can change devices, inject
 * errors and inspect live streams. Each test drives the worker one `turn` at a time, moves time
 * only through the `ManualClock`, and reads what the worker published into the shared `AudioState`
 * under that state's own mutexes. The last test starts the worker on a real thread through
 * `start_audio_thread`.
 */
#include "squadcomm/audio_devices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_audio.h"
#include "squadcomm/audio_state.h"
#include "squadcomm/capture.h"
#include "squadcomm/mixer.h"
#include "support/eventually.h"
#include "support/manual_clock.h"

namespace squadcomm {
namespace audio_devices_test {

using namespace std::chrono_literals;
using test::FakeAudio;
using test::FakeAudioBackend;
using test::FakeDevice;
using Line = std::pair<bool, std::string>;  // warn, text

// Two device configurations used as reported specs; the logs later show each device opened at its
// own rate and channel count, not a common one.
constexpr AudioSpec kStereo44{.rate = 44100, .channels = 2, .format = SampleFormat::S16, .format_name = "S16"};
constexpr AudioSpec kMono48{.rate = 48000, .channels = 1, .format = SampleFormat::F32, .format_name = "F32"};

// Each row reads session, muted, deafened, mic test, loopback, then the wanted input and output;
// `none` means not wanted, and `speakers` is "" because the output setting names the default
// device.
TEST(WantedDevices, FollowTheSessionMuteDeafenMicTestAndLoopback) {
  Settings settings;
  settings.input_device = "USB Mic";
  settings.output_device = "";  // the default speakers
  const std::optional<std::string> mic = "USB Mic";
  const std::optional<std::string> speakers = "";
  const std::optional<std::string> none;
  struct Row {
    bool session, muted, deafened, mic_test, loopback;
    std::optional<std::string> input, output;
  };
  const Row rows[] = {
      {false, false, false, false, false, none, none},   {false, true, false, false, false, none, none},
      {false, false, false, true, false, mic, none},     {false, false, true, true, false, mic, none},
      {false, false, false, false, true, mic, speakers}, {false, true, false, true, true, mic, speakers},
      {true, false, false, false, false, mic, speakers}, {true, false, false, true, true, mic, speakers},
      {true, true, false, false, false, none, speakers}, {true, false, true, false, false, none, speakers},
      {true, true, true, true, false, mic, speakers},    {true, false, true, false, true, mic, speakers},
  };
  // `settings` is reused across rows: only mute and deafen change, so the device names stay "USB
  // Mic" and "".
  for (const Row& row : rows) {
    settings.mute = row.muted;
    settings.deaf = row.deafened;
    const DevicePair pair = wanted_devices(settings, row.session, row.mic_test, row.loopback);
    EXPECT_EQ(pair, (DevicePair{row.input, row.output}))
        << "session " << row.session << " mute " << row.muted << " deaf " << row.deafened << " mic test "
        << row.mic_test << " loopback " << row.loopback;
  }
}

// The first five names list as "Mic A", "Mic B", "Mic A": the adjacent repeat and the null are
// dropped. That leaves room for 61 of the 70 generated names under the cap of 64, so the last one
// listed is "Device 60".
TEST(ListDevices, KeepsOrderSkipsUnreadableAndRepeatsAndStopsAt64) {
  std::vector<std::optional<std::string>> names;
  names.emplace_back("Mic A");
  names.emplace_back("Mic A");  // adjacent repeat: once
  names.emplace_back(std::nullopt);
  names.emplace_back("Mic B");
  names.emplace_back("Mic A");  // not adjacent: kept
  for (int i = 0; i < 70; ++i) {
    names.emplace_back("Device " + std::to_string(i));
  }
  const std::vector<std::string> listed = list_devices(names);
  ASSERT_EQ(listed.size(), 64U);
  EXPECT_EQ((std::vector<std::string>(listed.begin(), listed.begin() + 4)),
            (std::vector<std::string>{"Mic A", "Mic B", "Mic A", "Device 0"}));
  EXPECT_EQ(listed.back(), "Device 60");
  // An enumeration error lists nothing, not a partial list.
  EXPECT_TRUE(list_devices(std::unexpected(std::string("no driver"))).empty());
}

// Fixture with two named inputs and one unnamed one, two outputs, and defaults for both
// directions. The constructor calls `refresh` so the input list is already published when a test
// body starts.
class DeviceThread : public ::testing::Test {
 protected:
  DeviceThread() {
    fake->inputs = {FakeDevice{.name = "Built-in Mic", .spec = kStereo44}, FakeDevice{.name = std::nullopt},
                    FakeDevice{.name = "USB Headset", .spec = kMono48}};
    fake->outputs = {FakeDevice{.name = "Speakers"}, FakeDevice{.name = "USB Headset"}};
    fake->default_input = DefaultAudioDevice{.name = "Built-in Mic", .spec = kStereo44};
    fake->default_output = DefaultAudioDevice{.name = "Speakers", .spec = FakeDevice{}.spec};
    worker.refresh();
  }

  // Delivers a `Use` command in a single turn, as the thread would on receiving it.
  void use(std::optional<std::string> input, std::optional<std::string> output) {
    worker.turn(device_command::Use{std::move(input), std::move(output)});
  }
  // Empties the log, so each check sees only the lines written since the previous take.
  std::vector<Line> take_log() { return std::exchange(log, {}); }
  // These readers take the same mutex the worker uses for each field, so they can be called
  // between turns.
  std::string problem() {
    std::lock_guard lock(audio->problem_mutex);
    return audio->device_problem;
  }
  std::vector<std::string> inputs() {
    std::lock_guard lock(audio->devices_mutex);
    return audio->input_devices;
  }
  std::size_t queued() {
    std::lock_guard lock(audio->capture_mutex);
    return audio->capture_queue.size();
  }

  // Members are initialised in declaration order: `audio` needs `clock`, and `worker` needs
  // `fake`, `log` and `clock`, so `worker` has to stay declared last.
  vantor::test::ManualClock clock;
  std::shared_ptr<AudioState> audio = std::make_shared<AudioState>(clock);
  std::shared_ptr<FakeAudio> fake = std::make_shared<FakeAudio>();
  std::vector<Line> log;
  DeviceWorker worker{audio, std::make_unique<FakeAudioBackend>(fake),
                      [this](bool warn, const std::string& line) { log.emplace_back(warn, line); }, clock};
};

TEST_F(DeviceThread, OpensTheNamedDevicesOnTheirOwnConfigurationAndKeepsThemForTheSamePair) {
  // The unnamed input is skipped in the published list.
  EXPECT_EQ(inputs(), (std::vector<std::string>{"Built-in Mic", "USB Headset"}));
  EXPECT_FALSE(audio->input_open);
  use("USB Headset", "");
  EXPECT_TRUE(audio->input_open);
  EXPECT_TRUE(audio->output_open);
  EXPECT_EQ(take_log(),
            (std::vector<Line>{{false, "team voice: microphone USB Headset (48000 Hz, 1 channel)"},
                               {false, "team voice: speakers System default: Speakers (48000 Hz, 2 channels)"}}));
  const auto mic = fake->live(AudioDirection::Capture);
  ASSERT_EQ(mic.size(), 1U);
  EXPECT_EQ(mic[0]->name, "USB Headset");
  EXPECT_EQ(mic[0]->spec.rate, 48000);
  EXPECT_EQ(fake->live(AudioDirection::Playback).at(0)->name, "");  // the default device

  // Asking for the same pair again, then a turn with no command, opens nothing new: the count
  // stays at the two first opens, and nothing is logged.
  use("USB Headset", "");
  worker.turn(std::nullopt);
  EXPECT_EQ(fake->open_count(), 2U);
  EXPECT_TRUE(take_log().empty());

  // Another name: the running stream closes and the new one opens.
  use("Built-in Mic", "");
  // `mic[0]` still points to the old stream, so the test can see it closed.
  EXPECT_TRUE(mic[0]->closed);
  EXPECT_EQ(fake->live(AudioDirection::Capture).at(0)->name, "Built-in Mic");
  EXPECT_EQ(fake->open_count(), 3U);
}

// A name no device has is not passed to the backend: the default input (name "") opens at the
// default's 44100 Hz, and the unwanted speakers stay closed.
TEST_F(DeviceThread, AnUnknownNameFallsBackToTheDefaultDeviceAndIsNeverOpened) {
  use("../../dev/dsp", std::nullopt);
  const auto mic = fake->live(AudioDirection::Capture);
  ASSERT_EQ(mic.size(), 1U);
  EXPECT_EQ(mic[0]->name, "");
  EXPECT_EQ(mic[0]->spec.rate, 44100);
  EXPECT_EQ(take_log(),
            (std::vector<Line>{{false, "team voice: microphone System default: Built-in Mic (44100 Hz, 2 channels)"}}));
  EXPECT_TRUE(fake->live(AudioDirection::Playback).empty());
  EXPECT_FALSE(audio->output_open);
}

// With no default input the open fails. The retry waits strictly longer than 3 s: at 2500 ms and
// 3000 ms nothing opens, and at 3001 ms the open succeeds.
TEST_F(DeviceThread, AFailedOpenIsRetriedOnlyAfterThreeSecondsAndASuccessClearsTheProblem) {
  fake->default_input.reset();
  use("", std::nullopt);
  EXPECT_EQ(take_log(), (std::vector<Line>{{true, "team voice: no microphone: none found"}}));
  EXPECT_EQ(problem(), "Microphone: none found");
  EXPECT_FALSE(audio->input_open);

  fake->default_input = DefaultAudioDevice{.name = "Built-in Mic", .spec = kStereo44};
  clock.advance(2500ms);
  worker.turn(std::nullopt);
  clock.advance(500ms);  // exactly 3 s: not yet
  worker.turn(std::nullopt);
  EXPECT_EQ(fake->open_count(), 0U);
  EXPECT_TRUE(take_log().empty());

  clock.advance(1ms);
  worker.turn(std::nullopt);
  EXPECT_TRUE(audio->input_open);
  EXPECT_EQ(problem(), "");
  EXPECT_EQ(take_log(),
            (std::vector<Line>{{false, "team voice: microphone System default: Built-in Mic (44100 Hz, 2 channels)"}}));
}

// The backend's error text is passed through unchanged, after "no speakers:" in the log and
// "Speakers:" in the problem text.
TEST_F(DeviceThread, TheDeviceLayersReasonsReachTheLogAndTheProblemText) {
  fake->open_error = "The requested stream configuration is not supported by the device.";
  use(std::nullopt, "Speakers");
  EXPECT_EQ(take_log(), (std::vector<Line>{{true,
                                            "team voice: no speakers: The requested stream configuration is "
                                            "not supported by the device."}}));
  EXPECT_EQ(problem(), "Speakers: The requested stream configuration is not supported by the device.");
  fake->open_error.reset();

  // A later microphone success clears it; a speaker success would not.
  use("", std::nullopt);
  EXPECT_EQ(problem(), "");
}

// Both defaults get the same spec, but only one direction is wanted per case. A rate of 0 and
// `SampleFormat::Other` are refused before any open, so `open_count` ends at 0.
TEST_F(DeviceThread, RefusesARateOfZeroAndFormatsItCannotTake) {
  struct Case {
    AudioSpec spec;
    bool microphone;
    std::string problem;
  };
  const Case cases[] = {
      {{.rate = 0, .channels = 2, .format = SampleFormat::F32, .format_name = "F32"},
       true,
       "Microphone: its sample rate 0 isn't supported"},
      {{.rate = 0, .channels = 2, .format = SampleFormat::S16, .format_name = "S16"},
       false,
       "Speakers: their sample rate 0 isn't supported"},
      {{.rate = 48000, .channels = 1, .format = SampleFormat::Other, .format_name = "U8"},
       true,
       "Microphone: its sample format U8 isn't supported"},
      {{.rate = 48000, .channels = 2, .format = SampleFormat::Other, .format_name = "F32MSB"},
       false,
       "Speakers: their sample format F32MSB isn't supported"},
  };
  for (const Case& c : cases) {
    fake->default_input = DefaultAudioDevice{.name = "Mic", .spec = c.spec};
    fake->default_output = DefaultAudioDevice{.name = "Out", .spec = c.spec};
    // Moves past the 3 s retry wait left by the previous case's failure, so this case's open is
    // attempted at all.
    clock.advance(10s);  // past any earlier failure's retry wait
    use(c.microphone ? std::optional<std::string>("") : std::nullopt,
        c.microphone ? std::nullopt : std::optional<std::string>(""));
    EXPECT_EQ(problem(), c.problem);
    EXPECT_FALSE(audio->input_open);
    EXPECT_FALSE(audio->output_open);
  }
  EXPECT_EQ(fake->open_count(), 0U);
}

// A stream the backend reports as stopped is closed and reopened in the same turn, with a warning
// before the open line.
TEST_F(DeviceThread, AStoppedStreamIsReopenedInTheSameTurn) {
  use("", "USB Headset");
  take_log();
  auto speakers = fake->live(AudioDirection::Playback);
  ASSERT_EQ(speakers.size(), 1U);
  speakers[0]->stopped = true;  // unplugged
  worker.turn(std::nullopt);
  EXPECT_TRUE(speakers[0]->closed);
  EXPECT_EQ(take_log(), (std::vector<Line>{{true, "team voice: the speakers stopped; opening them again"},
                                           {false, "team voice: speakers USB Headset (48000 Hz, 2 channels)"}}));
  EXPECT_EQ(fake->live(AudioDirection::Playback).at(0)->name, "USB Headset");
  EXPECT_TRUE(audio->output_open);

  // The microphone likewise; a reopen that fails then waits its 3 s.
  fake->live(AudioDirection::Capture).at(0)->stopped = true;
  fake->default_input.reset();
  worker.turn(std::nullopt);
  EXPECT_EQ(take_log(), (std::vector<Line>{{true, "team voice: the microphone stopped; opening it again"},
                                           {true, "team voice: no microphone: none found"}}));
  EXPECT_FALSE(audio->input_open);
}

TEST_F(DeviceThread, SpeakersRestWhileNothingPlaysAndTheNextPacketOpensThemAgain) {
  // Pushes a 3-byte payload for speaker `speaker` under the mixer lock, stamped with the manual
  // clock's time.
  const auto packet_from = [&](std::uint32_t speaker, std::uint16_t seq) {
    std::lock_guard lock(audio->mixer_mutex);
    const std::uint8_t bytes[] = {0xF8, 0xFF, 0xFE};
    push_speaker_packet(audio->mixer, speaker, seq, bytes, audio->clock.now_ms());
  };
  const auto resting = [&] {
    std::lock_guard lock(audio->mixer_mutex);
    return audio->mixer.speakers_resting;
  };
  use(std::nullopt, "");
  take_log();
  // At 2999 ms the speakers have been idle for less than 3 s, so they stay open.
  clock.advance(2999ms);
  worker.turn(std::nullopt);
  EXPECT_EQ(fake->live(AudioDirection::Playback).size(), 1U);  // open for less than 3 s

  // Three seconds open with nothing to play: the stream closes, and to everyone else the
  // speakers stay open, without a word in the log.
  clock.advance(1ms);
  worker.turn(std::nullopt);
  EXPECT_TRUE(fake->live(AudioDirection::Playback).empty());
  EXPECT_TRUE(resting());
  EXPECT_TRUE(audio->output_open);
  // A second turn while resting does not reopen them: the open count is still 1.
  worker.turn(std::nullopt);
  EXPECT_EQ(fake->open_count(), 1U);

  // A packet ends the rest; the next turn opens the same device again, quietly.
  packet_from(9, 100);
  EXPECT_FALSE(resting());
  // `Wake` makes the worker act on the packet now instead of waiting for another command.
  worker.turn(device_command::Wake{});
  ASSERT_EQ(fake->live(AudioDirection::Playback).size(), 1U);
  EXPECT_EQ(fake->live(AudioDirection::Playback).at(0)->name, "");
  EXPECT_TRUE(take_log().empty());

  // While a speaker has audio buffered or spoke less than 3 s ago, the speakers stay open.
  clock.advance(5s);
  // Five seconds later the packet is still queued because nothing mixed it, so the speakers stay
  // open.
  worker.turn(std::nullopt);  // the packet is still buffered: nothing has played it
  EXPECT_EQ(fake->live(AudioDirection::Playback).size(), 1U);
  {
    std::lock_guard lock(audio->mixer_mutex);
    clear_speakers(audio->mixer);
  }
  packet_from(9, 101);
  {
    std::lock_guard lock(audio->mixer_mutex);
    std::vector<float> block(kMixBlock);
    // Mixing consumes the packet, so from here the speaker counts as recently heard rather than
    // buffered: open after 2 s, rested at 3 s.
    for (int i = 0; i < 12; ++i) mix_playback(audio->mixer, block, audio->clock.now_ms() + 100);
  }
  clock.advance(2s);
  worker.turn(std::nullopt);
  EXPECT_EQ(fake->live(AudioDirection::Playback).size(), 1U);
  clock.advance(1s);
  worker.turn(std::nullopt);
  EXPECT_TRUE(fake->live(AudioDirection::Playback).empty());

  // Speakers no longer wanted while resting are closed for everyone.
  use(std::nullopt, std::nullopt);
  EXPECT_FALSE(audio->output_open);
  EXPECT_FALSE(resting());
  packet_from(9, 102);
  worker.turn(device_command::Wake{});
  EXPECT_TRUE(fake->live(AudioDirection::Playback).empty());
}

TEST_F(DeviceThread, ClosingTheMicrophoneEmptiesTheCaptureQueue) {
  use("Built-in Mic", std::nullopt);
  auto mic = fake->live(AudioDirection::Capture).at(0);
  // The device delivers 10 ms of a 44.1 kHz stereo tone in 16-bit samples.
  std::vector<std::int16_t> buffer(882);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440.0 * double(i / 2) / 44100.0));
  }
  mic->feed(std::span<std::int16_t>(buffer));
  // The queue holds the same 10 ms converted to mono at 48 kHz, which is 480 samples; the
  // tolerance allows for resampling rounding.
  EXPECT_NEAR(static_cast<double>(queued()), 480.0, 1.0);  // mono, 48 kHz

  use(std::nullopt, std::nullopt);
  EXPECT_FALSE(audio->input_open);
  EXPECT_TRUE(mic->closed);
  EXPECT_EQ(queued(), 0U);
}

// A device added after startup appears only after a `Refresh`, and the two running streams are
// neither reopened nor closed.
TEST_F(DeviceThread, RefreshPublishesNewListsWithoutTouchingRunningStreams) {
  use("", "");
  {
    std::lock_guard lock(fake->mutex);
    fake->inputs.push_back(FakeDevice{.name = "Webcam Mic"});
  }
  EXPECT_EQ(inputs().size(), 2U);
  worker.turn(device_command::Refresh{});
  EXPECT_EQ(inputs(), (std::vector<std::string>{"Built-in Mic", "USB Headset", "Webcam Mic"}));
  EXPECT_EQ(fake->open_count(), 2U);
  EXPECT_TRUE(audio->input_open);

  {
    std::lock_guard lock(fake->mutex);
    fake->enumerate_error = "audio driver gone";
  }
  // A failed enumeration publishes an empty list rather than keeping the old one.
  worker.turn(device_command::Refresh{});
  EXPECT_TRUE(inputs().empty());
}

// Two rounds share the same `audio` and `fake`, so the second round starts from the closed state
// the first one left.
TEST_F(DeviceThread, RunsOnItsOwnThreadUntilStopOrTheSenderIsDropped) {
  for (const bool by_stop : {true, false}) {
    auto started = start_audio_thread(audio, std::make_unique<FakeAudioBackend>(fake), [](bool, const std::string&) {});
    ASSERT_TRUE(started) << started.error();
    started->sender.send(device_command::Use{"", ""});
    EXPECT_TRUE(vantor::test::eventually([&] { return audio->input_open && audio->output_open; }));
    if (by_stop) {
      started->sender.send(device_command::Stop{});
    } else {
      // Moving the sender into a local that is destroyed at the end of this block drops the only
      // sender, which ends the thread as a `Stop` does.
      DeviceSender dropped = std::move(started->sender);
    }
    started->thread.join();
    EXPECT_FALSE(audio->input_open);
    EXPECT_FALSE(audio->output_open);
    EXPECT_TRUE(fake->live(AudioDirection::Capture).empty());
  }
}

}  // namespace audio_devices_test
}  // namespace squadcomm
