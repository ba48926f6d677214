#pragma once

// Readable failure messages for the launcher's error values in gtest assertions.

#include <ostream>

#include "core/service/api.h"
#include "core/service/http.h"

namespace vantor {

inline void PrintTo(const RequestError& e, std::ostream* os) {
  *os << "RequestError{" << static_cast<int>(e.kind) << ", \"" << e.text << "\", " << e.status << ", \"" << e.body
      << "\"}";
}

inline void PrintTo(const ApiError& e, std::ostream* os) {
  if (e.kind == ApiError::Kind::Message) {
    *os << "ApiError::message(\"" << e.text << "\")";
    return;
  }
  *os << "ApiError::answer(\"" << e.code << "\", " << e.body.dump() << ", " << e.status << ")";
}

}  // namespace vantor
