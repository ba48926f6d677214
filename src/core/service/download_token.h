#pragma once

// The download host's bearer token, as the service hands it out with the addresses of the
// current file list and its signature.

#include <cstdint>
#include <string>

namespace vantor {

struct DownloadToken {
  std::string token;            // a secret: registered with the log when received
  std::string manifest_url;     // taken unchanged; checked when used
  std::string signature_url;    // taken unchanged; checked when used
  std::int64_t expires_at = 0;  // Unix seconds; 0 when the answer gives none
  friend bool operator==(const DownloadToken&, const DownloadToken&) = default;
};

}  // namespace vantor
