/*
 * Answers facts about the process and system from Linux calls: getpid, a signal-0 probe, the
 * /proc/self/exe link and uname. Failures give false, an empty path or "unknown".
 */
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/system.h"

namespace vantor::platform {

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

bool process_runs(std::uint32_t pid) {
  // Zero would probe the caller's own process group, and values above INT_MAX become negative as
  // pid_t and would probe groups or every process, so both are refused.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  // Signal 0 only asks: refused for another user's process, which runs all the same.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::filesystem::path own_executable_path() {
  std::error_code ec;
  // The link names the running executable; any error reading it gives an empty path.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return path;
}

std::string machine_architecture() {
  struct utsname info {};
  if (::uname(&info) != 0) return "unknown";
  return info.machine;
}

std::string_view system_display_name() {
  return "Linux";
}

}  // namespace vantor::platform
