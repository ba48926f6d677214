#pragma once

#include <sys/stat.h>

namespace vantor::test {

// The process's umask for the life of the object: a umask of 002 (every account with a group of
// its own) or 077 (nothing for anyone else). Make it before starting any thread: the umask is
// the whole process's.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace vantor::test
