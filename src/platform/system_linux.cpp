#include <unistd.h>

#include "platform/system.h"

namespace vantor::platform {

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

}  // namespace vantor::platform
