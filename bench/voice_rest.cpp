// Team voice at rest: what an idle open relay link and the push-to-talk key reader cost when
// nobody speaks, beside the same process with voice off.
//
// The process first sits with no voice for the measuring time; then the real voice client
// opens one link to the test relay on loopback (over TLS), joins a channel nobody speaks in,
// and the key reader starts on the best key source of the session (run under an X server for
// the X11 reader) watching a key nobody presses; the process sits again. Printed: the CPU of
// the whole process per second of wall time in both, and that of the link's and the reader's
// threads alone (the scheduler's own count of their run time). Goal: an idle link under 0.5 %
// of a core. Beside the key reader: a thread that only sleeps 10 ms at a time, the floor of any
// reading every 10 ms on this machine, and what one question to each key source costs by itself
// (asked back to back).
//
// Then a second client joins with the microphone and speakers open on SDL's dummy driver (silence
// in, silence out, on the device layer's own buffers and threads), as the launcher sits in a
// silent channel: the process's CPU and that of its audio threads (SDL's capture and playback
// threads, which run the voice callbacks, and the encode thread that takes every captured frame
// through the processing chain). What the whole launcher takes at rest in voice is
// bench_voice_launcher's figure (goal under 2 % of a core).
//
//   bench_voice_rest [seconds]     (10 unless told)

#include <dirent.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "platform/audio_output.h"
#include "platform/key_state.h"
#include "platform/thread.h"
#include "squadcomm/client.h"
#include "squadcomm/client_rig.h"
#include "support/eventually.h"
#include "support/machine.h"
#include "support/test_relay.h"
#include "voice/ptt_reader.h"

namespace {

using namespace std::chrono_literals;
using squadcomm::test::ClientRig;
using vantor::test::TestRelay;
using Clock = std::chrono::steady_clock;
using vantor::bench::load_average;

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The run time of every thread of the process by name (threads of one name summed), in seconds.
std::map<std::string, double> thread_cpu_seconds() {
  std::map<std::string, double> out;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return out;
  }
  while (const dirent* entry = readdir(tasks)) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == "..") {
      continue;
    }
    std::string name;
    std::getline(std::ifstream("/proc/self/task/" + tid + "/comm"), name);
    double ns = 0;
    std::ifstream("/proc/self/task/" + tid + "/schedstat") >> ns;
    out[name] += ns / 1e9;
  }
  closedir(tasks);
  return out;
}

struct Rest {
  double wall = 0;
  double process = 0;
  std::map<std::string, double> threads;
};

Rest sit(std::chrono::seconds how_long) {
  const auto threads_before = thread_cpu_seconds();
  const double before = process_cpu_seconds();
  const auto started = Clock::now();
  std::this_thread::sleep_for(how_long);
  Rest rest;
  rest.wall = std::chrono::duration<double>(Clock::now() - started).count();
  rest.process = process_cpu_seconds() - before;
  for (const auto& [name, seconds] : thread_cpu_seconds()) {
    const auto it = threads_before.find(name);
    rest.threads[name] = seconds - (it == threads_before.end() ? 0.0 : it->second);
  }
  return rest;
}

double share(double cpu, double wall) {
  return 100.0 * cpu / wall;
}

double this_thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The CPU of one refresh of `keys` for `scope`, asked back to back, in microseconds.
double question_cost(vantor::platform::KeyStateSource& keys, vantor::platform::KeyScope scope) {
  constexpr int kQuestions = 2000;
  const double before = this_thread_cpu_seconds();
  for (int i = 0; i < kQuestions; ++i) {
    keys.refresh(scope);
  }
  return (this_thread_cpu_seconds() - before) / kQuestions * 1e6;
}

void print_question_costs() {
  using vantor::platform::KeyScope;
  if (auto x11 = vantor::platform::open_x11_keys(nullptr)) {
    std::printf("  %-52s %7.1f us of CPU\n", "one X11 question: the key map",
                question_cost(*x11->source, KeyScope::Keys));
    if (x11->mouse) {
      std::printf("  %-52s %7.1f us of CPU\n", "one X11 question: the pointer's buttons (XInput 2)",
                  question_cost(*x11->source, KeyScope::Buttons));
    }
  } else {
    std::printf("  no X11 display: %s\n", x11.error().c_str());
  }
  if (auto evdev = vantor::platform::open_evdev_keys("/dev/input")) {
    std::printf("  %-52s %7.1f us of CPU\n", "one evdev question: every device's keys",
                question_cost(**evdev, KeyScope::All));
  } else {
    std::printf("  evdev not measured: %s\n", evdev.error().c_str());
  }
}

// One idle link and the key reader, beside the process with voice off.
int link_and_reader(TestRelay& relay, std::chrono::seconds how_long, const Rest& off) {
  relay.add_member("tok-a", {.uid = 1, .name = "A"});
  ClientRig rig(&relay, "tok-a");
  squadcomm::join_voice_channel(rig.client, 77, 5);
  if (!vantor::test::eventually([&] { return relay.channel_of(1) == 5; })) {
    std::printf("the client did not reach the relay\n");
    return 1;
  }
  const auto ptt = vantor::voice::start_ptt_reader(
      "F9", vantor::voice::PttTarget{[client = rig.client](bool held) { squadcomm::set_ptt_held(client, held); }},
      [](bool, const std::string& line) { std::printf("  (%s)\n", line.c_str()); }, vantor::platform::open_key_reader);
  std::this_thread::sleep_for(500ms);  // the reader says which keys it reads
  std::atomic<bool> stop_sleeper{false};
  std::thread sleeper([&] {
    vantor::platform::set_current_thread_name("bench-sleeper");
    while (!stop_sleeper) {
      std::this_thread::sleep_for(vantor::voice::kPttPollInterval);
    }
  });
  Rest on = sit(how_long);
  stop_sleeper = true;
  sleeper.join();

  double link = 0;
  double reader = 0;
  double sleeper_cpu = 0;
  for (const auto& [name, seconds] : on.threads) {
    if (name.starts_with("squadcomm-link")) {
      link += seconds;
    } else if (name == "squadcomm-ptt") {
      reader += seconds;
    } else if (name == "bench-sleeper") {
      sleeper_cpu += seconds;
    }
  }
  on.process -= sleeper_cpu;  // the peer is not part of team voice
  std::printf("  %-52s %7.3f %% of one core\n", "the process, voice off", share(off.process, off.wall));
  std::printf("  %-52s %7.3f %% of one core\n", "the process, one idle link and the key reader",
              share(on.process, on.wall));
  std::printf("  %-52s %7.3f %% of one core   (goal < 0.5 %%)\n", "  the relay link's thread", share(link, on.wall));
  std::printf("  %-52s %7.3f %% of one core\n", "  the key reader's thread", share(reader, on.wall));
  std::printf("  %-52s %7.3f %% of one core\n", "  peer: a thread that only sleeps 10 ms at a time",
              share(sleeper_cpu, on.wall));
  std::printf("  (the test relay runs in the process too; idle, it waits in a read)\n");
  print_question_costs();
  return 0;
}

// A client in a silent channel with its microphone and speakers open on SDL's dummy driver.
int devices_open(TestRelay& relay, std::chrono::seconds how_long) {
  relay.add_member("tok-b", {.uid = 2, .name = "B"});
  ClientRig rig(&relay, "tok-b", {}, squadcomm::kSilenceLimitMs, vantor::platform::system_audio_backend());
  squadcomm::join_voice_channel(rig.client, 77, 5);
  if (!vantor::test::eventually([&] {
        const squadcomm::ClientSnapshot snapshot = squadcomm::client_snapshot(rig.client);
        return relay.channel_of(2) == 5 && snapshot.input_live && snapshot.output_live;
      })) {
    std::printf("the client with devices did not reach the relay or open them\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);  // the processing chain's first frames
  const Rest rest = sit(how_long);
  double capture = 0;
  double playback = 0;
  double encode = 0;
  for (const auto& [name, seconds] : rest.threads) {
    // SDL names its device threads "SDLAudioC<n>" (capture) and "SDLAudioP<n>" (playback).
    if (name.starts_with("SDLAudioC")) {
      capture += seconds;
    } else if (name.starts_with("SDLAudioP")) {
      playback += seconds;
    } else if (name.starts_with("squadcomm-encod")) {
      encode += seconds;
    }
  }
  std::printf("  %-52s %7.3f %% of one core\n", "the process, one link, microphone and speakers open",
              share(rest.process, rest.wall));
  std::printf("  %-52s %7.3f %% of one core\n", "  SDL's capture thread (the capture callback)",
              share(capture, rest.wall));
  std::printf("  %-52s %7.3f %% of one core\n", "  SDL's playback thread (the mix of silence)",
              share(playback, rest.wall));
  std::printf("  %-52s %7.3f %% of one core\n", "  the encode thread (the processing chain)", share(encode, rest.wall));
  std::printf("  load average at the end: %s\n", load_average().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds how_long(argc > 1 ? std::atoi(argv[1]) : 10);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);  // before any thread starts
  std::printf("team voice at rest, %lld s each (load average at the start: %s)\n",
              static_cast<long long>(how_long.count()), load_average().c_str());

  const Rest off = sit(how_long);

  TestRelay relay;
  if (const int failed = link_and_reader(relay, how_long, off)) {
    return failed;
  }
  return devices_open(relay, how_long);
}
