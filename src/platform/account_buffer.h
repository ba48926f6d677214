#pragma once

// The system's account and group readers (getpwnam_r and the like) write into a buffer the caller
// gives, and answer ERANGE when it is too small for the entry.

#include <cerrno>
#include <cstddef>
#include <vector>

namespace vantor::platform {

// Calls `read(buffer)` again with twice the room while it answers ERANGE, up to 1 MiB; its last
// answer.
template <class Read>
int read_with_room(std::vector<char>& buffer, Read&& read) {
  for (;;) {
    const int error = read(buffer);
    if (error != ERANGE || buffer.size() >= (std::size_t{1} << 20)) return error;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vantor::platform
