// An install run in a process of its own, so that a test can kill it half-way through a file.
//
//   vantor_install_child LIST_URL SIGNATURE_URL INSTALL_FOLDER [KILL_AT]
//
// It installs the signed list's build into the folder with a fixed download token and the
// system's own platform record, prints how the run ended (and, for a run that ends ready, a line
// "told FROM -> TO" for each file set aside it names) and exits with code 0 when the build
// is ready, 1 when the run ended otherwise and 2 on wrong arguments. With KILL_AT the process
// kills itself (SIGKILL, as a crash or a power cut ends it) the first time the run reaches that
// step: `list-fetch` (asking for the download token), `game-check` (asking whether the game
// runs), `space-check` (asking for the free space, right after the quick check), `file-in-place`
// (putting its first downloaded or replaced file in place) or `file-placed` (right after that).

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/install/install.h"
#include "core/launcher/launcher_env.h"

int main(int argc, char** argv) {
  using namespace vantor;
  using namespace std::chrono_literals;
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s LIST_URL SIGNATURE_URL INSTALL_FOLDER [KILL_AT]\n", argv[0]);
    return 2;
  }
  const std::string_view kill_at = argc == 5 ? argv[4] : "";
  const auto step = [kill_at](std::string_view name) {
    if (name == kill_at) ::raise(SIGKILL);
  };
  SpeedLimiter limiter(0);
  std::atomic<bool> cancel{false};
  std::atomic<bool> pause{false};
  std::atomic<bool> recheck{false};
  Guarded<JobProgress> job;
  Platform platform = new_platform();
  platform.free_space = [step, free_space = platform.free_space](const std::filesystem::path& path) {
    step("space-check");
    return free_space ? free_space(path) : std::nullopt;
  };
  const InstallRequest request{
      .manifest_url = std::string(argv[1]),
      .signature_url = argv[2],
      .agent = build_http_agent(LoopbackHttp::Refused, 10s, 20s, IpFamily::Any),
      .trust = SigningTrust{.trusted_keys = built_in_trusted_keys()},
      .platform = platform,
      .install_dir = argv[3],
      .expected_channel = std::nullopt,
      .token_source = [step]() -> std::expected<DownloadToken, RenewalError> {
        step("list-fetch");
        return DownloadToken{.token = "child-token"};
      },
      .game_running =
          [step] {
            step("game-check");
            return false;
          },
      .controls = InstallControls{.limiter = limiter,
                                  .cancel = cancel,
                                  .pause = pause,
                                  .recheck = recheck,
                                  .move_file =
                                      [step](const std::filesystem::path& from, const std::filesystem::path& to) {
                                        step("file-in-place");
                                        const std::error_code moved = platform::move_replacing(from, to);
                                        if (!moved) step("file-placed");
                                        return moved;
                                      }},
      .job = job,
  };
  const InstallOutcome outcome = install_or_update(request, InstallMode::Install);
  std::printf("%s\n", outcome_text(outcome).c_str());
  if (const auto* ready = std::get_if<outcome::Ready>(&outcome)) {
    for (const FileSetAside& file : ready->set_aside)
      std::printf("told %s -> %s\n", file.from.c_str(), file.to.c_str());
  }
  return std::holds_alternative<outcome::Ready>(outcome) ? 0 : 1;
}
