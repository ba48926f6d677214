#pragma once

#include <string>
#include <string_view>

namespace vantor {

// `relative` ('/'-separated) with every byte of each part percent-encoded except A-Z, a-z,
// 0-9, '-', '.', '_' and '~' (upper-case hex digits); the '/' between parts stay.
[[nodiscard]] std::string percent_encode_path(std::string_view relative);

// `base_url` (ending in '/') followed by the encoded `relative` path. No query is added: the
// download token travels in the Authorization header.
[[nodiscard]] std::string file_url(std::string_view base_url, std::string_view relative);

}  // namespace vantor
