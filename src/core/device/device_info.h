#pragma once

// The computer's identity for the device report: the raw facts as read from the system, the
// canonical form that identifiers are compared in, their keyed hashes, and the report's body.
// Nothing here talks to the service or keeps state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/device_facts.h"

namespace vantor {

struct RawDeviceInfo {
  std::vector<std::string> ram_serials;     // memory modules' non-empty serials, in table order
  std::optional<std::string> machine_guid;  // the machine id
  std::optional<std::string> smbios_uuid;   // 8-4-4-4-12 uppercase hex groups
  std::optional<std::string> board_serial;
  std::optional<std::string> disk_serial;  // of the disk holding the system
  std::optional<std::string> mac;          // "AA:BB:CC:DD:EE:FF"
  std::optional<std::string> tpm;          // never read on Linux
  std::string os;                          // never empty
  std::string cpu;
  std::string gpu;
  std::string board;        // empty when unknown or a placeholder
  std::string board_maker;  // likewise
  std::uint32_t cores = 0;
  std::uint32_t ram_gb = 0;  // whole GiB, rounded up
};

// The letters and numbers of `text` (Unicode sense), each with its full upper-case mapping.
[[nodiscard]] std::string canonical_id_chars(std::string_view text);

// The canonical form of a hardware identifier, or none for an empty form, a known placeholder
// ("To be filled by O.E.M.", "Default string", ...) or one repeated character.
[[nodiscard]] std::optional<std::string> normalize_hardware_id(std::string_view text);

// The board texts as they are (trimmed), or empty when `normalize_hardware_id` rejects them.
[[nodiscard]] std::string board_text_filter(std::string_view text);

// The "ids" object: HMAC-SHA256 of each accepted identifier's canonical form with the build's
// device key, as lowercase hex; "ram" holds up to 8 distinct module hashes.
[[nodiscard]] json::Value hashed_device_ids(const RawDeviceInfo& raw);
// The names present in "ids", in report order ("machine_guid" ... "ram").
[[nodiscard]] std::vector<std::string> device_id_names(const json::Value& ids);

// The report's body: "ids", "info" (texts cleaned and cut, numbers other than 0), "source",
// "version".
[[nodiscard]] json::Value describe_device(std::string_view source, std::string_view version, const RawDeviceInfo& raw);

// The processor brand as CPUID stores it: NUL characters stripped, words joined by one space.
[[nodiscard]] std::string cpu_brand_text(std::string_view stored);

// An adapter may carry the computer's identity: backed by a device, of Ethernet or wireless
// kind, and neither its name nor its driver names a virtual or tunnel adapter.
[[nodiscard]] bool is_physical_adapter(const platform::NetAdapter& adapter);

// The identifying MAC address: the first physical adapter that the default route goes through;
// else that is up with a gateway; else up; else any physical one.
[[nodiscard]] std::optional<std::string> choose_mac(std::span<const platform::NetAdapter> adapters,
                                                    const std::optional<std::string>& default_route_adapter);

// The first renderer name that is not a software renderer (llvmpipe and kin); empty without one.
[[nodiscard]] std::string choose_gpu(std::span<const std::string> renderers);

// The facts as the report takes them. Never fails: what is missing stays empty.
[[nodiscard]] RawDeviceInfo device_info_from(const platform::DeviceFacts& facts);

// Reads this computer's facts (platform::read_device_facts) and interprets them. Slow: never on
// the window's thread.
[[nodiscard]] RawDeviceInfo collect_device_info();

}  // namespace vantor
