#pragma once

// Reading a process's or thread's /proc/<pid>/status.

#include <cstdint>
#include <string>

namespace vantor::test {

// A signal set line of /proc/<pid>/status ("SigBlk:\t0000000000004003") as its mask; every signal
// when the line isn't there (the thread ended before its status was read).
inline std::uint64_t signal_set(const std::string& status, const std::string& name) {
  const auto at = status.find("\n" + name + ":\t");
  if (at == std::string::npos) return ~std::uint64_t{0};
  return std::stoull(status.substr(at + name.size() + 3, 16), nullptr, 16);
}

// The bit of `signal` in such a mask.
inline std::uint64_t bit(int signal) {
  return std::uint64_t{1} << (signal - 1);
}

}  // namespace vantor::test
