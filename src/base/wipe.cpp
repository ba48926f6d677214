#include "base/wipe.h"

#include <openssl/crypto.h>

namespace vantor {

void wipe_text(std::string& text) {
  // Growing within the capacity keeps the buffer where it is and makes all of it the string's own.
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace vantor
