#pragma once

// The https address check: every address the launcher reaches goes through it. They never log; any thread may call
// them.

#include <expected>
#include <string>
#include <string_view>

namespace vantor {

enum class LoopbackHttp {
  Refused,  // only https
  Allowed,  // http is also taken for localhost, 127.0.0.1 and ::1 (test servers)
};

// Judges an address as it stands (it is never rewritten). The error is a short refusal
// ("plain http is refused; only https") that callers put into their own sentences.
[[nodiscard]] std::expected<void, std::string> check_https_address(std::string_view address,
                                                                   LoopbackHttp loopback = LoopbackHttp::Refused);

}  // namespace vantor
