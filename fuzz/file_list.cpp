// The file-list rules on any bytes: they refuse or accept, never crash, and whatever they accept
// keeps the promises of `Manifest`.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "base/unicode.h"
#include "core/files/manifest.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantor;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view os : {"linux", "windows"}) {
    auto manifest = parse_file_list(bytes, os, std::string("stable"), LoopbackHttp::Refused);
    if (!manifest) continue;
    require(manifest->base_url.ends_with('/'));
    require(manifest->launch_args.size() <= 32);
    require(manifest->notes.size() <= 40);
    std::unordered_set<std::string> lower;
    std::uint64_t total = 0;
    for (const ManifestFile& f : manifest->files) {
      require(check_file_list_path(f.path).has_value());
      require(!f.src || check_file_list_path(*f.src).has_value());
      require(!f.md5.empty() || !f.sha256.empty());
      require(lower.insert(unicode_lower(f.path)).second);
      total += f.size;
    }
    require(total == manifest->total_size);
    if (manifest->start_file) {
      bool listed = false;
      for (const ManifestFile& f : manifest->files) listed = listed || f.path == *manifest->start_file;
      require(listed);
    }
  }
  // The same bytes as a signature document: judged without a crash, never accepted.
  SigningTrust trust{.trusted_keys = {Ed25519PublicKey{}}};
  require(!check_file_list_signature("list", bytes, trust).has_value());
  return 0;
}
