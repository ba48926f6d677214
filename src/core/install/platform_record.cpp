/*
 * Builds this system's `Platform`: fixed retry delays, tuning numbers, and hooks that pass each
 * call on to the anti-cheat and disk platform functions. Only the verification worker count
 * depends on the machine, through `verify_workers_for`.
 */
#include "core/install/platform_record.h"

#include <algorithm>

#include "core/game/anticheat.h"
#include "platform/disk.h"

namespace vantor {

using std::chrono::seconds;

std::uint64_t verify_workers_for(unsigned processors) {
  // A processor count of 0 gives 2 workers; any other count is capped at 4, so 2 processors give 2
  // and 16 give 4.
  if (processors == 0) return 2;
  return std::min<std::uint64_t>(processors, 4);
}

Platform new_platform() {
  // The delays grow from 5 s to 60 s; `retry_delay` repeats the last one for every later try.
  return Platform{
      .retry_delays = {seconds(5), seconds(10), seconds(20), seconds(40), seconds(60)},
      .eac_verify =
          [](MatchedFile setup_program, std::string_view product_id) {
            return eac_verify_installation(std::move(setup_program), product_id);
          },
      .eac_install =
          [](const EacSetup& setup, std::string_view product_id) {
            // Install and uninstall differ only in the verb put before the product id, both run
            // through one elevated step.
            return run_elevated_step(setup, "install " + std::string(product_id));
          },
      .eac_uninstall =
          [](const EacSetup& setup, std::string_view product_id) {
            return run_elevated_step(setup, "uninstall " + std::string(product_id));
          },
      .uses_eac = true,
      .free_space = [](const std::filesystem::path& path) { return platform::free_space_at(path); },
      .mount_point = [](const std::filesystem::path& path) { return platform::mount_point_of(path); },
      .os = "linux",
      .download_workers = 3,
      .small_file_limit = 8'388'608,
      .verify_workers = verify_workers_for(platform::processor_count()),
      .headroom = 67'108'864,
      .downloads_per_damaged_file = 3,
      .allow_loopback_http = LoopbackHttp::Refused,
  };
}

}  // namespace vantor
