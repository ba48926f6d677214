#pragma once

// Readable failure messages for the launcher's error values in gtest assertions.

#include <ostream>

#include "core/http.h"

namespace vantor {

inline void PrintTo(const RequestError& e, std::ostream* os) {
  *os << "RequestError{" << static_cast<int>(e.kind) << ", \"" << e.text << "\", " << e.status << ", \"" << e.body
      << "\"}";
}

}  // namespace vantor
