#include "core/install/folder_mark.h"

#include <array>
#include <cstdint>
#include <span>

#include "base/hex.h"
#include "platform/random.h"

namespace vantor {

std::optional<std::string> new_folder_mark() {
  std::array<std::uint8_t, kFolderMarkLength / 2> bytes{};
  if (!platform::system_random(std::as_writable_bytes(std::span(bytes)))) return std::nullopt;
  return to_hex(bytes);
}

bool is_folder_mark(std::string_view text) {
  return text.size() == kFolderMarkLength && parse_hex(text).has_value();
}

}  // namespace vantor
