// The install-state reader on any bytes: it refuses or reads, never crashes, and what it reads
// is written back and read again unchanged.

#include "core/files/install_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/files/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantor;
  auto state = parse_install_state(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!state) return 0;
  for (const auto& [path, record] : state->files) {
    if (!check_file_list_path(path)) std::abort();
  }
  auto again = parse_install_state(encode_install_state(*state));
  if (!again) std::abort();
  state->format = 1;
  if (!(*again == *state)) std::abort();
  return 0;
}
