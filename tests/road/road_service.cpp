// Serves the launcher's main road on loopback until it is stopped (SIGINT or SIGTERM), for
// scripts/main-road.sh: the fake service and download host of the end-to-end test, with a
// build whose start file is the stand-in game.
//
//   vantor_road_service [--data-mb N] [--pieces N] [--two-factor CODE]
//                       [--launcher FILE [--launcher-version V] [--launcher-required] [--launcher-once]]
//                       [game action ...]
//
// With --launcher, the launcher document offers FILE's bytes as launcher V (99.0.0 unless told),
// signed with the built-in test key, required with --launcher-required, and only until it was
// fetched once with --launcher-once.
//
// Prints, one per line: "api <address>", "ca <file of the test authority>", "login <name>",
// "password <password>", "code <the code step's code>" with --two-factor, then "ready"; from then
// on "get <path>" for each request for a game file (within a fifth of a second of it), so that a
// person counts what the launcher fetched.

#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_service.h"
#include "support/main_road.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked before the service's threads start, so that only sigwait below takes them.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    vantor::test::MainRoadOptions options;
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "--data-mb" && i + 1 < argc) {
        options.data_bytes = std::strtoull(argv[++i], nullptr, 10) * 1024 * 1024;
      } else if (arg == "--pieces" && i + 1 < argc) {
        options.pieces = std::strtoull(argv[++i], nullptr, 10);
      } else if (arg == "--two-factor" && i + 1 < argc) {
        options.two_factor_code = argv[++i];
      } else if (arg == "--launcher" && i + 1 < argc) {
        options.launcher_program = vantor::test::read_file(argv[++i]);
        if (options.launcher_program.empty()) throw std::runtime_error(std::string("nothing to offer in ") + argv[i]);
      } else if (arg == "--launcher-version" && i + 1 < argc) {
        options.launcher_version = argv[++i];
      } else if (arg == "--launcher-required") {
        options.launcher_required = true;
      } else if (arg == "--launcher-once") {
        options.launcher_offered_once = true;
      } else {
        options.game_actions.emplace_back(arg);
      }
    }
    vantor::test::FakeService service;
    const vantor::test::MainRoad road(service, options);
    std::printf("api %s\nca %s\nlogin %s\npassword %s\n", service.base_url().c_str(),
                vantor::test::test_authority_file().c_str(), options.login.c_str(), options.password.c_str());
    if (!options.two_factor_code.empty()) std::printf("code %s\n", options.two_factor_code.c_str());
    std::printf("ready\n");
    std::fflush(stdout);
    const std::string files = "/files/" + options.version + "/";
    std::size_t told = 0;
    const timespec tick{.tv_sec = 0, .tv_nsec = 200'000'000};
    while (sigtimedwait(&stop, nullptr, &tick) < 0) {
      const std::vector<vantor::test::RecordedRequest> requests = service.requests();
      for (; told < requests.size(); ++told) {
        const vantor::test::RecordedRequest& r = requests[told];
        if (r.method == "GET" && r.path.starts_with(files)) std::printf("get %s\n", r.path.c_str() + files.size());
      }
      std::fflush(stdout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "road service: %s\n", e.what());
    return 1;
  }
}
