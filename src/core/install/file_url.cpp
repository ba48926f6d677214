/*
 * Builds download addresses by appending a percent-encoded relative path to a base URL.
 */
#include "core/install/file_url.h"

namespace vantor {

std::string percent_encode_path(std::string_view relative) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Worst case: every byte becomes three characters.
  out.reserve(relative.size() * 3);
  for (const char ch : relative) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      // Example: a space (0x20) becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string file_url(std::string_view base_url, std::string_view relative) {
  std::string out(base_url);
  out += percent_encode_path(relative);
  return out;
}

}  // namespace vantor
