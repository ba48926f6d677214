// Serves the launcher's main road on loopback until it is stopped (SIGINT or SIGTERM), for
// scripts/main-road.sh and for a person trying the window as a player: the fake service and
// download host of the end-to-end test, with a build whose start file is the stand-in game.
//
//   vantor_road_service [--data-mb N] [--pieces N] [--two-factor CODE] [--reports] [--voice]
//                       [--version V] [--readme TEXT] [--add PATH TEXT ...]
//                       [--launcher FILE [--launcher-version V] [--launcher-required] [--launcher-once]]
//                       [--control] [game action ...]
//
// With --launcher, the launcher document offers FILE's bytes as launcher V (99.0.0 unless told),
// signed with the built-in test key, required with --launcher-required, and only until it was
// fetched once with --launcher-once.
//
// Prints, one per line: "api <address>", "ca <file of the authorities to trust>", "login <name>",
// "password <password>", "code <the code step's code>" with --two-factor, then "ready"; from then
// on "get <build>/<path>" for each request for a game file (within a fifth of a second of it), so
// that a person counts what the launcher fetched.
//
// --readme lists "readme.txt" with TEXT as its bytes, and each --add one more file at PATH: an update
// to such a build adds names where a player may keep files of their own.
// --reports answers bug reports and damaged-file reports, and prints each one's body as it came:
// "report <path> <body>".
// --voice serves a team voice server ("Nordic Wolves", 77) with a voice channel "Lobby" (5) and a
// text channel, on a stand-in relay of its own; the authorities file then holds the relay's too.
//
// Commands on the standard input, one a line, change the road while it runs:
//   damage            the download host serves the data file with other bytes from now on
//   teammates         the relay tells the player that three teammates are in the Lobby
//   kick              the relay removes the player from voice
//   replaced          the relay says another session took the player's place
//   refuse <words>    the relay says <words> as its error and closes the player's connection
//   close <code> [<words>]
//                     the relay closes the player's connection with a close frame of <code>
//                     (1000 to 4999) and <words> as its reason, saying nothing before it
//
// With --control, these lines too, each a way for the service to answer from then on (the road as it
// started coming back first), answered "way <line>" once it answers so:
//   road                          the road as it started
//   untrusted                     the file list signed by a key no launcher trusts
//   downloads-off                 the download token refused: downloads switched off
//   host-away                     the download token not given (503): the download host away
//   service-away                  the launcher document and the session's renewal not given (502)
//   session-ended                 the kept session no longer taken (401, session_expired)
//   build VERSION [--no-data] [--required]
//                                 another build on the channel, without the data file, marked
//                                 required

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/json.h"
#include "support/fake_service.h"
#include "support/main_road.h"
#include "support/signing.h"
#include "support/temp_dir.h"
#include "support/test_relay.h"

namespace {

constexpr std::int64_t kPlayer = 7;  // the road's account
constexpr std::int64_t kVoiceServer = 77;
constexpr std::int64_t kLobby = 5;
constexpr const char* kRelayToken = "road-voice-token";

void serve_voice(vantor::test::FakeService& service, const vantor::test::TestRelay& relay) {
  using vantor::json::Value;
  const Value server = {{"id", kVoiceServer}, {"name", "Nordic Wolves"}, {"tag", "NW"},
                        {"role", "owner"},    {"banned", false},         {"relay", "test"}};
  const std::string at = "/v1/voice/servers/" + std::to_string(kVoiceServer);
  service.answer_json("GET", "/v1/voice/servers", 200, {{"servers", {server}}});
  service.answer_json("GET", "/v1/voice/invites", 200, {{"invites", Value::array()}});
  service.answer_json("GET", "/v1/voice/relays", 200, {{"relays", Value::array()}});
  service.answer_json("GET", at + "/bans", 200, {{"bans", Value::array()}});
  service.answer_json(
      "GET", at, 200,
      {{"server", server},
       {"channels",
        {{{"id", kLobby}, {"name", "Lobby"}, {"kind", "voice"}}, {{"id", 30}, {"name", "chat"}, {"kind", "text"}}}},
       {"members",
        {{{"user_id", kPlayer}, {"name", "rook"}, {"role", "owner"}},
         {{"user_id", 21}, {"name", "Ana"}, {"role", "member"}},
         {{"user_id", 22}, {"name", "Bo"}, {"role", "member"}},
         {{"user_id", 23}, {"name", "Cy"}, {"role", "member"}}}}});
  service.answer_json("GET", "/v1/voice/channels/30/messages", 200, {{"messages", Value::array()}});
  service.answer_json(
      "POST", at + "/token", 200,
      {{"token", kRelayToken}, {"url", relay.url("/voice")}, {"expires", 4102444800}, {"relay", "test"}});
}

// The Lobby as the relay would report it with three teammates in it (and the player, when there).
std::string teammates_presence(const vantor::test::TestRelay& relay) {
  using vantor::json::Value;
  Value lobby = Value::array();
  for (const auto& [uid, name] : {std::pair{21, "Ana"}, std::pair{22, "Bo"}, std::pair{23, "Cy"}}) {
    lobby.push_back({{"uid", uid}, {"name", name}, {"mute", false}, {"deaf", false}, {"guest", false}});
  }
  if (relay.channel_of(kPlayer) == kLobby) {
    lobby.push_back({{"uid", kPlayer}, {"name", "rook"}, {"mute", false}, {"deaf", false}, {"guest", false}});
  }
  return vantor::json::dump_compact(Value{{"t", "presence"}, {"channels", {{std::to_string(kLobby), lobby}}}});
}

// Scripts `service` for the way `line` names (see above); false for a line it doesn't know.
bool answer_as(vantor::test::FakeService& service, std::unique_ptr<vantor::test::MainRoad>& road,
               const vantor::test::MainRoadOptions& first, const std::string& line) {
  std::istringstream words(line);
  std::string way;
  words >> way;
  constexpr std::string_view kWays[] = {"road",      "build",        "untrusted",    "downloads-off",
                                        "host-away", "service-away", "session-ended"};
  if (std::find(std::begin(kWays), std::end(kWays), way) == std::end(kWays)) return false;
  vantor::test::MainRoadOptions options = first;
  if (way == "build") {
    words >> options.version;
    for (std::string flag; words >> flag;) {
      options.lists_data_file = options.lists_data_file && flag != "--no-data";
      options.required = options.required || flag == "--required";
    }
  }
  road.reset();
  road = std::make_unique<vantor::test::MainRoad>(service, options);
  if (way == "road" || way == "build") return true;
  if (way == "untrusted") {
    service.answer("GET", "/live/list.json.sig", 200, vantor::test::TestSigner::generate().sign_base64("a list"),
                   "text/plain");
  } else if (way == "downloads-off") {
    service.answer("POST", "/v1/beta/download-token", 403, R"({"error":"downloads_off"})");
  } else if (way == "host-away") {
    service.answer("POST", "/v1/beta/download-token", 503, "{}");
  } else if (way == "service-away") {
    service.answer("GET", "/v1/launcher", 502, "");
    service.answer("POST", "/v1/auth/refresh", 502, "");
  } else if (way == "session-ended") {
    service.answer("POST", "/v1/auth/refresh", 401, R"({"error":"session_expired"})");
  }
  return true;
}

// Reads what has come on the standard input without waiting; whole lines go to `run`.
class Commands {
 public:
  template <typename Run>
  void take(Run run) {
    if (ended_) return;
    pollfd fd{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    while (::poll(&fd, 1, 0) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) {
        ended_ = true;
        return;
      }
      pending_.append(buffer, static_cast<std::size_t>(n));
      for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        run(pending_.substr(0, end));
        pending_.erase(0, end + 1);
      }
    }
  }

 private:
  std::string pending_;
  bool ended_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked before the service's threads start, so that only sigwait below takes them.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    vantor::test::MainRoadOptions options;
    bool reports = false;
    bool voice = false;
    bool control = false;
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "--control") {
        control = true;
      } else if (arg == "--data-mb" && i + 1 < argc) {
        options.data_bytes = std::strtoull(argv[++i], nullptr, 10) * 1024 * 1024;
      } else if (arg == "--pieces" && i + 1 < argc) {
        options.pieces = std::strtoull(argv[++i], nullptr, 10);
      } else if (arg == "--two-factor" && i + 1 < argc) {
        options.two_factor_code = argv[++i];
      } else if (arg == "--reports") {
        reports = true;
      } else if (arg == "--voice") {
        voice = true;
      } else if (arg == "--version" && i + 1 < argc) {
        options.version = argv[++i];  // the build served, for an update of one installed before
      } else if (arg == "--readme" && i + 1 < argc) {
        options.readme = argv[++i];
      } else if (arg == "--launcher" && i + 1 < argc) {
        options.launcher_program = vantor::test::read_file(argv[++i]);
        if (options.launcher_program.empty()) throw std::runtime_error(std::string("nothing to offer in ") + argv[i]);
      } else if (arg == "--launcher-version" && i + 1 < argc) {
        options.launcher_version = argv[++i];
      } else if (arg == "--launcher-required") {
        options.launcher_required = true;
      } else if (arg == "--launcher-once") {
        options.launcher_offered_once = true;
      } else if (arg == "--add" && i + 2 < argc) {
        // One more listed file, for an update that adds files at names the player may use.
        options.added.emplace_back(argv[i + 1], argv[i + 2]);
        i += 2;
      } else {
        options.game_actions.emplace_back(arg);
      }
    }
    vantor::test::FakeService service;
    auto road = std::make_unique<vantor::test::MainRoad>(service, options);
    if (reports) {
      service.answer_json("POST", "/v1/launcher/bug-report", 200, {{"id", 4711}});
      service.answer_json("POST", "/v1/launcher/damaged-report", 200, vantor::json::Value::object());
    }
    std::optional<vantor::test::TestRelay> relay;
    const vantor::test::TempDir trust_dir;
    std::filesystem::path trust = vantor::test::test_authority_file();
    if (voice) {
      relay.emplace();
      relay->add_member(kRelayToken, {.uid = kPlayer, .name = "rook", .role = vantor::test::TestRelay::Role::kOwner});
      serve_voice(service, *relay);
      trust = trust_dir / "roots.pem";
      std::ofstream(trust) << vantor::test::test_authority_pem() << vantor::test::TestRelay::authority_pem();
    }
    std::printf("api %s\nca %s\nlogin %s\npassword %s\n", service.base_url().c_str(), trust.c_str(),
                options.login.c_str(), options.password.c_str());
    if (!options.two_factor_code.empty()) std::printf("code %s\n", options.two_factor_code.c_str());
    std::printf("ready\n");
    std::fflush(stdout);
    const std::string files = "/files/";
    Commands commands;
    const auto run = [&](const std::string& line) {
      if (control && answer_as(service, road, options, line)) {
        std::printf("way %s\n", line.c_str());
        return;
      }
      const std::string_view command(line);
      bool done = true;
      if (command == "damage") {
        service.serve_file(files + options.version + "/" + vantor::test::MainRoad::data_file(),
                           "the world, damaged on the download host");
      } else if (relay && command == "teammates") {
        done = relay->send_text(kPlayer, teammates_presence(*relay));
      } else if (relay && command == "kick") {
        done = relay->send_text(kPlayer, R"({"t":"kicked"})");
      } else if (relay && command == "replaced") {
        done = relay->send_text(kPlayer, R"({"t":"replaced"})");
      } else if (relay && command.starts_with("refuse ")) {
        const vantor::json::Value error{{"t", "error"}, {"error", std::string(command.substr(7))}};
        done = relay->send_text(kPlayer, vantor::json::dump_compact(error)) && relay->close_member(kPlayer, 4000);
      } else if (relay && command.starts_with("close ")) {
        const std::string_view rest = command.substr(6);
        const std::size_t space = std::min(rest.find(' '), rest.size());
        std::uint16_t code = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + space, code);
        const std::string reason(rest.substr(std::min(space + 1, rest.size())));
        done = error == std::errc() && end == rest.data() + space && code >= 1000 && code <= 4999 &&
               relay->close_member(kPlayer, code, reason);
      } else {
        done = false;
      }
      std::printf("%s %s\n", done ? "done" : "not done:", line.c_str());
    };
    std::size_t told = 0;
    const timespec tick{.tv_sec = 0, .tv_nsec = 200'000'000};
    while (sigtimedwait(&stop, nullptr, &tick) < 0) {
      commands.take(run);
      const std::vector<vantor::test::RecordedRequest> requests = service.requests();
      for (; told < requests.size(); ++told) {
        const vantor::test::RecordedRequest& r = requests[told];
        if (r.method == "GET" && r.path.starts_with(files)) std::printf("get %s\n", r.path.c_str() + files.size());
        if (reports && r.method == "POST" && r.path.ends_with("-report")) {
          std::printf("report %s %s\n", r.path.c_str(), r.body.c_str());
        }
      }
      std::fflush(stdout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "road service: %s\n", e.what());
    return 1;
  }
}
