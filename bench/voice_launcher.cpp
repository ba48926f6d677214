// The whole launcher at rest in a silent voice channel, beside the same launcher on the PLAY page.
//
// The real launcher runs as a player starts it, on the display it is given (run it under
// tests/support/with_window_manager.sh: Xvfb with openbox), signed in from a kept session over
// the fake service of the tests, with its audio on SDL's dummy driver. Twice:
//   1. opened on PLAY: it signs in and sits;
//   2. opened on TEAM VOICE: it signs in, lists the one voice server the fake service has, and
//      the bench clicks the server's voice channel as a player does (xdotool); the launcher's
//      link joins it on the test relay, where nobody else is, and the launcher sits with the
//      page in view.
// Printed for each: the CPU of the launcher's process per second of wall time (the scheduler's
// count of every thread's run time) and its resident memory, beside the goals, and the threads
// that used the most.
//
//   with_window_manager.sh bench_voice_launcher [seconds]     (20 unless told)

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
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/eventually.h"
#include "support/fake_service.h"
#include "support/launcher_process.h"
#include "support/machine.h"
#include "support/main_road.h"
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

// The run time of every live thread of `pid` by name, in seconds.
std::map<std::string, double> thread_cpu(pid_t pid) {
  std::map<std::string, double> out;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name;
    std::getline(std::ifstream(it->path() / "comm"), name);
    double ns = 0;
    std::ifstream(it->path() / "schedstat") >> ns;
    out[name] += ns / 1e9;
  }
  return out;
}

struct Rest {
  double cpu_percent = 0;
  double resident = 0;
  std::string load;
  std::vector<std::pair<double, std::string>> top;  // percent of a core, thread name
};

Rest sit(pid_t pid, std::chrono::seconds how_long) {
  const auto before = thread_cpu(pid);
  const auto started = Clock::now();
  std::this_thread::sleep_for(how_long);
  const auto after = thread_cpu(pid);
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  Rest rest;
  double total = 0;
  for (const auto& [name, seconds] : after) {
    const auto it = before.find(name);
    const double used = seconds - (it == before.end() ? 0.0 : it->second);
    total += used;
    rest.top.emplace_back(100.0 * used / wall, name);
  }
  std::ranges::sort(rest.top, std::greater<>());
  rest.top.resize(std::min<std::size_t>(rest.top.size(), 5));
  rest.cpu_percent = 100.0 * total / wall;
  rest.resident = resident_mib(pid);
  rest.load = load_average();
  return rest;
}

// A launcher on a home and an install folder of its own.
class Launcher {
 public:
  Launcher(const vantor::test::FakeService& service, const std::filesystem::path& trust, const std::string& page)
      : process_(service, trust, home_.path(), install_.path(), page) {}
  [[nodiscard]] bool started() const { return process_.started(); }
  [[nodiscard]] pid_t pid() const { return process_.pid(); }
  [[nodiscard]] std::string log() const { return process_.log(); }
  [[nodiscard]] bool signed_in_with_window(std::string& window) const { return process_.signed_in_with_window(window); }

 private:
  vantor::test::TempDir home_;
  vantor::test::TempDir install_;
  vantor::bench::LauncherProcess process_;
};

void print(const char* what, const Rest& rest) {
  std::printf("  %-44s %6.2f %% of one core   %6.1f MiB resident   (load %s)\n", what, rest.cpu_percent, rest.resident,
              rest.load.c_str());
  for (const auto& [percent, name] : rest.top) {
    std::printf("      %-40s %6.2f %%\n", name.c_str(), percent);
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

  Rest voice;
  {
    Launcher launcher(service, trust, "voice");
    std::string window;
    if (!signed_in(launcher, "TEAM VOICE", window)) {
      return 1;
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
      return 1;
    }
    (void)xdotool({"mousemove", "--window", window, "640", "700"});  // away from every row
    std::this_thread::sleep_for(settle);
    voice = sit(launcher.pid(), how_long);
  }

  print("on PLAY", play);
  print("on TEAM VOICE, in a silent channel", voice);
  std::printf("  goals in a silent channel: < 2 %% of one core, < 130 MiB resident\n");
  return 0;
}
