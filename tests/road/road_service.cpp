// Serves the launcher's main road on loopback until it is stopped (SIGINT or SIGTERM), for
// scripts/main-road.sh: the fake service and download host of the end-to-end test, with a
// build whose start file is the stand-in game.
//
//   vantor_road_service [--data-mb N] [--pieces N] [--two-factor CODE] [--control] [game action ...]
//
// Prints, one per line: "api <address>", "ca <file of the test authority>", "login <name>",
// "password <password>", "code <the code step's code>" with --two-factor, then "ready"; from then
// on "get <build>/<path>" for each request for a game file (within a fifth of a second of it), so that a
// person counts what the launcher fetched.
//
// With --control it reads one way for the service to answer from each line of its standard input,
// the road as it started coming back first, and prints "way <line>" once it answers so:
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

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_service.h"
#include "support/main_road.h"
#include "support/signing.h"

namespace {

using vantor::test::FakeService;
using vantor::test::MainRoad;
using vantor::test::MainRoadOptions;

// Scripts `service` for the way `line` names (see above); false for a line it doesn't know.
bool answer_as(FakeService& service, std::unique_ptr<MainRoad>& road, const MainRoadOptions& first,
               const std::string& line) {
  std::istringstream words(line);
  std::string way;
  words >> way;
  MainRoadOptions options = first;
  if (way == "build") {
    words >> options.version;
    for (std::string flag; words >> flag;) {
      options.lists_data_file = options.lists_data_file && flag != "--no-data";
      options.required = options.required || flag == "--required";
    }
  }
  road.reset();
  road = std::make_unique<MainRoad>(service, options);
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
  } else {
    return false;
  }
  return true;
}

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
      } else {
        options.game_actions.emplace_back(arg);
      }
    }
    vantor::test::FakeService service;
    auto road = std::make_unique<MainRoad>(service, options);
    std::printf("api %s\nca %s\nlogin %s\npassword %s\n", service.base_url().c_str(),
                vantor::test::test_authority_file().c_str(), options.login.c_str(), options.password.c_str());
    if (!options.two_factor_code.empty()) std::printf("code %s\n", options.two_factor_code.c_str());
    std::printf("ready\n");
    std::fflush(stdout);
    const std::string files = "/files/";
    std::size_t told = 0;
    std::string typed;
    const timespec tick{.tv_sec = 0, .tv_nsec = 200'000'000};
    while (sigtimedwait(&stop, nullptr, &tick) < 0) {
      const std::vector<vantor::test::RecordedRequest> requests = service.requests();
      for (; told < requests.size(); ++told) {
        const vantor::test::RecordedRequest& r = requests[told];
        if (r.method == "GET" && r.path.starts_with(files)) std::printf("get %s\n", r.path.c_str() + files.size());
      }
      pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
      char bytes[256];
      while (control && ::poll(&input, 1, 0) > 0) {
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) {
          control = false;  // its input ended: the way stays as it is
          break;
        }
        typed.append(bytes, static_cast<std::size_t>(n));
        for (std::size_t end; (end = typed.find('\n')) != std::string::npos; typed.erase(0, end + 1)) {
          const std::string line = typed.substr(0, end);
          std::printf(answer_as(service, road, options, line) ? "way %s\n" : "unknown way %s\n", line.c_str());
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
