// The firmware table reader on any bytes (the first two are the SMBIOS version): it never reads
// past the table, and what it finds makes a report body that can be written as JSON.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/device/device_info.h"
#include "core/device/smbios.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantor;
  if (size < 2) return 0;
  const std::span<const std::uint8_t> table(data + 2, size - 2);
  const SmbiosFacts facts = parse_smbios(table, data[0], data[1]);
  if (facts.system_uuid && facts.system_uuid->size() != 36) std::abort();

  platform::DeviceFacts device;
  device.smbios = platform::SmbiosTable{.bytes = {table.begin(), table.end()}, .major = data[0], .minor = data[1]};
  const RawDeviceInfo raw = device_info_from(device);
  if (raw.ram_serials.size() > facts.memory.size()) std::abort();
  const json::Value body = describe_device("launcher", "0.0.0", raw);
  if (body["ids"].contains("ram") && body["ids"]["ram"].size() > 8) std::abort();
  (void)json::dump_compact(body);  // throws, and so fails, on text that isn't valid UTF-8
  return 0;
}
