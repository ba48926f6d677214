#include "platform/cleanup.h"
#include "platform/process.h"

namespace vantor::platform {
namespace {

// Fixed text: both paths are read from the environment each time they are used.
constexpr const char* kCleanupScript =
    "i=0; "
    "while [ \"$i\" -lt 60 ] && { [ -e \"$VANTOR_RM\" ] || [ -L \"$VANTOR_RM\" ]; }; do "
    "rm -f -- \"$VANTOR_RM\" >/dev/null 2>&1; "
    "if [ -e \"$VANTOR_RM\" ] || [ -L \"$VANTOR_RM\" ]; then sleep 1; fi; "
    "i=$((i + 1)); "
    "done; "
    "if [ -n \"$VANTOR_RMDIR\" ]; then rmdir -- \"$VANTOR_RMDIR\" >/dev/null 2>&1; fi; "
    "exit 0";

}  // namespace

std::expected<void, std::error_code> start_cleanup_after_exit(const std::filesystem::path& program,
                                                              const std::optional<std::filesystem::path>& folder) {
  SpawnRequest request{
      .program = "/bin/sh",
      .args = {"-c", kCleanupScript, "vantor-cleanup"},
      .working_dir = std::filesystem::path("/"),
      // An empty VANTOR_RMDIR stands for none, replacing any value the launcher inherited.
      .extra_env = {{"VANTOR_RM", program.native()}, {"VANTOR_RMDIR", folder ? folder->native() : std::string()}},
      .output = OutputStreams::Discard,
  };
  auto process = spawn_process(request);
  if (!process) return std::unexpected(process.error());
  return {};  // the dropped process is reaped in the background while the launcher still runs
}

}  // namespace vantor::platform
