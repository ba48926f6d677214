// An install run in a process of its own, so that a test can kill it half-way through a file.
//
//   vantor_install_child LIST_URL SIGNATURE_URL INSTALL_FOLDER
//
// It installs the signed list's build into the folder with a fixed download token and the
// system's own platform record, prints how the run ended and exits with code 0 when the build
// is ready, 1 when the run ended otherwise and 2 on wrong arguments.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/install/install.h"
#include "core/launcher/launcher_env.h"

int main(int argc, char** argv) {
  using namespace vantor;
  using namespace std::chrono_literals;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s LIST_URL SIGNATURE_URL INSTALL_FOLDER\n", argv[0]);
    return 2;
  }
  SpeedLimiter limiter(0);
  std::atomic<bool> cancel{false};
  std::atomic<bool> pause{false};
  std::atomic<bool> recheck{false};
  Guarded<JobProgress> job;
  const InstallRequest request{
      .manifest_url = std::string(argv[1]),
      .signature_url = argv[2],
      .agent = build_http_agent(LoopbackHttp::Refused, 10s, 20s, IpFamily::Any),
      .trust = SigningTrust{.trusted_keys = built_in_trusted_keys()},
      .platform = new_platform(),
      .install_dir = argv[3],
      .expected_channel = std::nullopt,
      .token_source = []() -> std::expected<DownloadToken, RenewalError> {
        return DownloadToken{.token = "child-token"};
      },
      .game_running = [] { return false; },
      .controls = InstallControls{.limiter = limiter, .cancel = cancel, .pause = pause, .recheck = recheck},
      .job = job,
  };
  const InstallOutcome outcome = install_or_update(request, InstallMode::Install);
  std::printf("%s\n", outcome_text(outcome).c_str());
  return std::holds_alternative<outcome::Ready>(outcome) ? 0 : 1;
}
