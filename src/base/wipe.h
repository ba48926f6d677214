#pragma once

// Overwriting a secret's buffer before it is let go: freed memory keeps what was in it until
// something else is put there, and a core dump, a swapped page or a later bug could show it.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantor {

// Overwrites `size` bytes at `data` with zeros that the compiler can't leave out.
void wipe_bytes(void* data, std::size_t size);

// Overwrites the whole of `text`'s buffer (its spare capacity too, where a longer value may have
// been before) with zeros that the compiler can't leave out, then leaves `text` empty.
void wipe_text(std::string& text);

// A text that is wiped (`wipe_text`) whenever it lets a buffer go: when it is destroyed, given
// another value or moved from. A short text lives inside the object itself, which a move copies,
// so a moved-from one is wiped as well; taking over a `std::string` wipes what the move leaves in
// it. A copy is a secret of its own, wiped the same way. For passwords on their way from the
// window to a job; what a job hands the text on to keeps a copy of its own (the call's JSON body,
// wiped once sent).
class SecretText {
 public:
  SecretText() = default;
  // Implicit, as std::string's are: a secret is made where a text is handed over. A copy leaves
  // the source to its owner, who wipes it.
  SecretText(const char* text) : text_(text) {}
  SecretText(std::string_view text) : text_(text) {}
  SecretText(const std::string& text) : text_(text) {}
  SecretText(std::string&& text) noexcept;
  SecretText(const SecretText& other) = default;
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(const SecretText& other);
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText();

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] bool empty() const { return text_.empty(); }
  friend bool operator==(const SecretText&, const SecretText&) = default;

 private:
  std::string text_;
};

}  // namespace vantor
