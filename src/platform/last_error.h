#pragma once

#include <cerrno>
#include <system_error>

namespace vantor::platform {

// The calling thread's last system error (`errno`) as an error code.
inline std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace vantor::platform
