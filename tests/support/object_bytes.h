#pragma once

#include <cstring>
#include <string>

namespace vantor::test {

// The bytes of a live object as they stand (its inactive or spare parts too), for tests that look
// for what an object left behind in itself: a copy of a secret, say.
template <class T>
[[nodiscard]] std::string object_bytes(const T& object) {
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), static_cast<const void*>(&object), sizeof(T));
  return bytes;
}

}  // namespace vantor::test
