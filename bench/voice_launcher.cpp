// The whole launcher at rest in a silent voice channel, beside the same launcher on the PLAY page.
//
// The real launcher runs as a player starts it, on the display it is given (run it under
// tests/support/with_window_manager.sh: Xvfb with openbox), signed in from a kept session over
// the fake service of the tests, with its audio on SDL's dummy driver. Twice:
//   1. opened on PLAY: it signs in and sits;
//   2. opened on TEAM VOICE: it signs in, lists the one voice server the fake service has, and
//      the bench clicks the server's voice channel as a player does (xdotool); the launcher's
//      link joins it on the test relay, where nobody else is, and the launcher sits with the
//      page in view;
//   3. the same on a real sound server: a private PulseAudio daemon (support/pulse_server.h)
//      with null sinks at 48 kHz, SDL on its PulseAudio driver, measured over several windows
//      (the machine's load changes from one to the next; each is printed with its load), with
//      the sound server's own CPU beside; with the default settings (voice activity) and in
//      push to talk with a key that nobody presses.
// Printed for each: the CPU of the launcher's process per second of wall time (the scheduler's
// count of every thread's run time) and its resident memory, beside the goals, and the threads
// that used the most with their wake-ups per second (voluntary context switches: each is one
// sleep of the thread).
//
//   with_window_manager.sh bench_voice_launcher [seconds] [windows]     (20 s, 5 windows)

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/eventually.h"
#include "support/fake_service.h"
#include "support/launcher_process.h"
#include "support/machine.h"
#include "support/main_road.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/test_relay.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vantor::bench::held_click;
using vantor::bench::load_average;
using vantor::bench::resident_mib;
using vantor::bench::xdotool;
using vantor::test::eventually;

constexpr std::int64_t kPlayer = 7;  // the fake service's signed-in account
constexpr std::int64_t kServer = 77;
constexpr std::int64_t kVoiceChannel = 5;
constexpr const char* kRelayToken = "bench-voice-token";
// Where the voice page draws the server's first voice channel row, in the window (1120 x 680):
// the channel list's column starts at (252, 170), and its first row (30 high) follows the
// VOICE CHANNELS heading (28 high).
constexpr int kChannelRowX = 350;
constexpr int kChannelRowY = 213;

// What a thread has used so far: run time in seconds and voluntary sleeps.
struct ThreadUse {
  double seconds = 0;
  double sleeps = 0;
};

// Every live thread of `pid` by name (threads of one name summed).
std::map<std::string, ThreadUse> thread_use(pid_t pid) {
  std::map<std::string, ThreadUse> out;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name;
    std::getline(std::ifstream(it->path() / "comm"), name);
    double ns = 0;
    std::ifstream(it->path() / "schedstat") >> ns;
    ThreadUse& use = out[name];
    use.seconds += ns / 1e9;
    std::ifstream status(it->path() / "status");
    for (std::string line; std::getline(status, line);) {
      constexpr std::string_view kKey = "voluntary_ctxt_switches:";
      if (line.starts_with(kKey)) {
        use.sleeps += std::stod(line.substr(kKey.size()));
      }
    }
  }
  return out;
}

struct ThreadShare {
  double percent = 0;  // of one core
  double wakes = 0;    // per second
  std::string name;
};

struct Rest {
  double cpu_percent = 0;
  double wakes = 0;  // the whole process's, per second
  double resident = 0;
  std::string load;
  std::vector<ThreadShare> top;
  double server_percent = -1;  // the sound server's CPU, when there is one
};

Rest sit(pid_t pid, std::chrono::seconds how_long, pid_t server = 0) {
  const auto before = thread_use(pid);
  const auto server_before = server != 0 ? thread_use(server) : std::map<std::string, ThreadUse>{};
  const auto started = Clock::now();
  std::this_thread::sleep_for(how_long);
  const auto after = thread_use(pid);
  const auto server_after = server != 0 ? thread_use(server) : std::map<std::string, ThreadUse>{};
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  Rest rest;
  double total = 0;
  for (const auto& [name, use] : after) {
    const auto it = before.find(name);
    const ThreadUse was = it == before.end() ? ThreadUse{} : it->second;
    total += use.seconds - was.seconds;
    rest.wakes += (use.sleeps - was.sleeps) / wall;
    rest.top.push_back({100.0 * (use.seconds - was.seconds) / wall, (use.sleeps - was.sleeps) / wall, name});
  }
  std::ranges::sort(rest.top, std::greater<>(), &ThreadShare::percent);
  rest.top.resize(std::min<std::size_t>(rest.top.size(), 6));
  rest.cpu_percent = 100.0 * total / wall;
  rest.resident = resident_mib(pid);
  rest.load = load_average();
  if (server != 0) {
    double used = 0;
    for (const auto& [name, use] : server_after) {
      const auto it = server_before.find(name);
      used += use.seconds - (it == server_before.end() ? 0.0 : it->second.seconds);
    }
    rest.server_percent = 100.0 * used / wall;
  }
  return rest;
}

// A launcher on a home and an install folder of its own.
class Launcher {
 public:
  // `voice_settings`: the team voice settings file's text (none: the defaults).
  Launcher(const vantor::test::FakeService& service, const std::filesystem::path& trust, const std::string& page,
           const vantor::bench::LauncherProcess::Env& audio_env = {{"SDL_AUDIODRIVER", "dummy"}},
           const std::string& voice_settings = "")
      : written_(write_voice_settings(home_.path(), voice_settings)),
        process_(service, trust, home_.path(), install_.path(), page, audio_env) {}
  [[nodiscard]] bool started() const { return process_.started(); }
  [[nodiscard]] pid_t pid() const { return process_.pid(); }
  [[nodiscard]] std::string log() const { return process_.log(); }
  [[nodiscard]] bool signed_in_with_window(std::string& window) const { return process_.signed_in_with_window(window); }

 private:
  static bool write_voice_settings(const std::filesystem::path& home, const std::string& text) {
    if (text.empty()) {
      return false;
    }
    std::filesystem::create_directories(home / "config");
    std::ofstream(home / "config/squadcomm.json") << text;
    return true;
  }

  vantor::test::TempDir home_;
  vantor::test::TempDir install_;
  bool written_;
  vantor::bench::LauncherProcess process_;
};

void print(const char* what, const Rest& rest) {
  std::printf("  %-44s %6.2f %% of one core  %6.0f wakes/s  %6.1f MiB resident   (load %s)\n", what, rest.cpu_percent,
              rest.wakes, rest.resident, rest.load.c_str());
  if (rest.server_percent >= 0) {
    std::printf("      %-40s %6.2f %%   (the sound server, beside)\n", "pulseaudio", rest.server_percent);
  }
  for (const ThreadShare& thread : rest.top) {
    std::printf("      %-40s %6.2f %%  %6.0f wakes/s\n", thread.name.c_str(), thread.percent, thread.wakes);
  }
}

void serve_voice(vantor::test::FakeService& service, const vantor::test::TestRelay& relay) {
  const vantor::json::Value server = {
      {"id", kServer}, {"name", "Bench squad"}, {"role", "owner"}, {"banned", false}, {"relay", "test"}};
  service.answer_json("GET", "/v1/voice/servers", 200, {{"servers", {server}}});
  service.answer_json("GET", "/v1/voice/invites", 200, {{"invites", vantor::json::Value::array()}});
  service.answer_json("GET", "/v1/voice/relays", 200, {{"relays", vantor::json::Value::array()}});
  service.answer_json("GET", "/v1/voice/servers/" + std::to_string(kServer) + "/bans", 200,
                      {{"bans", vantor::json::Value::array()}});
  service.answer_json("GET", "/v1/voice/servers/" + std::to_string(kServer), 200,
                      {{"server", server},
                       {"channels",
                        {{{"id", kVoiceChannel}, {"name", "lobby"}, {"kind", "voice"}},
                         {{"id", 30}, {"name", "chat"}, {"kind", "text"}}}},
                       {"members", {{{"user_id", kPlayer}, {"name", "rook"}, {"role", "owner"}}}}});
  service.answer_json(
      "POST", "/v1/voice/servers/" + std::to_string(kServer) + "/token", 200,
      {{"token", kRelayToken}, {"url", relay.url("/voice")}, {"expires", 4102444800}, {"relay", "test"}});
}

// Whether the launcher started and signed in with its window up (`window`: its id); says why not.
bool signed_in(Launcher& launcher, const char* page, std::string& window) {
  if (launcher.started() && launcher.signed_in_with_window(window)) {
    return true;
  }
  std::printf("the launcher didn't sign in on %s:\n%s\n", page, launcher.log().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds how_long(argc > 1 ? std::atoi(argv[1]) : 20);
  const int windows = std::max(argc > 2 ? std::atoi(argv[2]) : 5, 1);
  if (std::getenv("DISPLAY") == nullptr || !vantor::platform::find_program("xdotool")) {
    std::printf("needs a display with a window manager (tests/support/with_window_manager.sh) and xdotool\n");
    return 1;
  }
  vantor::test::FakeService service;
  const vantor::test::MainRoad road(service, {});
  vantor::test::TestRelay relay;
  relay.add_member(kRelayToken, {.uid = kPlayer, .name = "rook", .role = vantor::test::TestRelay::Role::kOwner});
  serve_voice(service, relay);
  // The launcher trusts the fake service and the relay through the system store it is pointed at.
  const vantor::test::TempDir trust_dir;
  const auto trust = trust_dir / "roots.pem";
  std::ofstream(trust) << vantor::test::test_authority_pem() << vantor::test::TestRelay::authority_pem();

  std::printf("the launcher at rest, %lld s each, under %s\n", static_cast<long long>(how_long.count()),
              std::getenv("VANTOR_TEST_WINDOW_MANAGER") != nullptr ? "Xvfb with openbox" : "the given display");
  const auto settle = 5s;  // the start's own work (document, fonts after the first frame) ends

  Rest play;
  {
    Launcher launcher(service, trust, "play");
    std::string window;
    if (!signed_in(launcher, "PLAY", window)) {
      return 1;
    }
    std::this_thread::sleep_for(settle);
    play = sit(launcher.pid(), how_long);
  }

  // The launcher in the silent channel: `windows` measurements of `how_long`, the first after
  // the settle; nothing when it didn't get there.
  const auto in_voice = [&](const vantor::bench::LauncherProcess::Env& audio_env, int windows, pid_t server,
                            const std::string& voice_settings = "") -> std::vector<Rest> {
    Launcher launcher(service, trust, "voice", audio_env, voice_settings);
    std::string window;
    if (!signed_in(launcher, "TEAM VOICE", window)) {
      return {};
    }
    const bool joined = eventually(
        [&] {
          if (relay.channel_of(kPlayer) == kVoiceChannel) {
            return true;
          }
          held_click(window, kChannelRowX, kChannelRowY);
          return eventually([&] { return relay.channel_of(kPlayer) == kVoiceChannel; }, 3s);
        },
        60s);
    if (!joined) {
      std::printf("the launcher didn't join the voice channel:\n%s\n", launcher.log().c_str());
      return {};
    }
    (void)xdotool({"mousemove", "--window", window, "640", "700"});  // away from every row
    std::this_thread::sleep_for(settle);
    std::vector<Rest> rests;
    for (int i = 0; i < windows; ++i) {
      rests.push_back(sit(launcher.pid(), how_long, server));
    }
    return rests;
  };

  const std::vector<Rest> dummy = in_voice({{"SDL_AUDIODRIVER", "dummy"}}, 1, 0);
  if (dummy.empty()) {
    return 1;
  }
  print("on PLAY", play);
  print("on TEAM VOICE, in a silent channel (dummy driver)", dummy.front());

  const vantor::bench::PulseServer pulse;
  if (!pulse.running()) {
    std::printf("no PulseAudio server: %s\n", pulse.problem().c_str());
    return 1;
  }
  // The default settings (voice activity), then push to talk with a key nobody presses.
  const struct {
    const char* name;
    std::string settings;
  } modes[] = {{"voice activity", ""}, {"push to talk", R"({"mode": "push_to_talk", "ptt_key": "V"})"}};
  for (const auto& mode : modes) {
    const std::vector<Rest> real = in_voice(pulse.sdl_env(), windows, pulse.pid(), mode.settings);
    if (real.empty()) {
      return 1;
    }
    std::vector<double> percents;
    for (std::size_t i = 0; i < real.size(); ++i) {
      const std::string what = std::string("on PulseAudio, ") + mode.name + ", window " + std::to_string(i + 1);
      print(what.c_str(), real[i]);
      percents.push_back(real[i].cpu_percent);
    }
    std::ranges::sort(percents);
    std::printf(
        "  on PulseAudio, %s, over %zu windows of %lld s: min %.2f %%, median %.2f %%, max %.2f %% of one core\n",
        mode.name, percents.size(), static_cast<long long>(how_long.count()), percents.front(),
        percents[percents.size() / 2], percents.back());
  }
  std::printf("  goals in a silent channel: < 2 %% of one core, < 130 MiB resident\n");
  return 0;
}
