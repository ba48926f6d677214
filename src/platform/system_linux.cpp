#include <pthread.h>
#include <unistd.h>

#include <string>

#include "platform/system.h"

namespace vantor::platform {

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

std::filesystem::path own_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return path;
}

void set_current_thread_name(std::string_view name) {
  constexpr std::size_t kLinuxLimit = 15;
  const std::string shortened(name.substr(0, kLinuxLimit));
  ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

}  // namespace vantor::platform
