#include "base/wipe.h"

#include <openssl/crypto.h>

#include <utility>

namespace vantor {

void wipe_bytes(void* data, std::size_t size) {
  OPENSSL_cleanse(data, size);
}

void wipe_text(std::string& text) {
  // Growing within the capacity keeps the buffer where it is and makes all of it the string's own.
  text.resize(text.capacity());
  wipe_bytes(text.data(), text.size());
  text.clear();
}

SecretText::SecretText(std::string&& text) noexcept : text_(std::move(text)) {
  wipe_text(text);
}

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
  wipe_text(other.text_);
}

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    // The old value goes before the new one is written over (and perhaps into) its buffer.
    wipe_text(text_);
    text_ = other.text_;
  }
  return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe_text(text_);
    text_ = std::move(other.text_);
    wipe_text(other.text_);
  }
  return *this;
}

SecretText::~SecretText() {
  wipe_text(text_);
}

}  // namespace vantor
