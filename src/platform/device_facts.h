#pragma once

// The computer's raw facts for the device report: identifiers, firmware table, network adapters,
// processor, memory, operating system and graphics adapter, read as the system gives them. What
// they mean (which adapter counts, which text is a placeholder) is decided above this layer.
//
// On Linux the machine id is /etc/machine-id; the firmware table is the SMBIOS table of
// /sys/firmware/dmi (usually readable by root only), with /sys/class/dmi/id's board texts as the
// fallback; the disk serial comes from udev's data or sysfs; adapters from /sys/class/net and
// the routing tables of /proc/net; graphics adapters are the PCI display controllers named by
// udev's hardware database. There is no TPM value: its device is readable only by root or
// its own group.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::platform {

// The raw SMBIOS structure table and the SMBIOS version from its entry point.
struct SmbiosTable {
  std::vector<std::uint8_t> bytes;
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

// One network interface with a 6-byte hardware address.
struct NetAdapter {
  std::string name;    // interface name ("enp3s0", "wlan0")
  std::string driver;  // its driver's name, empty when it has none
  std::array<std::uint8_t, 6> mac{};
  bool device_link = false;  // backed by a device (sysfs "device" link)
  bool ethernet = false;     // hardware type 1 (Ethernet)
  bool wireless = false;     // a "wireless" or "phy80211" entry
  bool up = false;           // operational state "up"
  bool gateway = false;      // a route through a gateway leaves by it
  friend bool operator==(const NetAdapter&, const NetAdapter&) = default;
};

struct DeviceFacts {
  std::optional<std::string> machine_id;
  std::optional<SmbiosTable> smbios;
  // From /sys/class/dmi/id, read only when the table itself is not readable.
  std::string board_name;
  std::string board_vendor;
  std::optional<std::string> disk_serial;  // of the disk holding "/"
  std::vector<NetAdapter> adapters;        // in interface-name order, at most 64
  std::optional<std::string> default_route_adapter;
  std::string cpu_brand;  // the processor's 48-byte brand text as stored, empty when unknown
  std::uint32_t cores = 0;
  std::uint64_t memory_bytes = 0;  // installed memory as the kernel sees it; 0 when unknown
  std::string os_name;             // os-release NAME, empty when unknown
  std::string os_version;          // os-release VERSION (or VERSION_ID), empty when unknown
  std::vector<std::string> gpu_names;
};

// Reads every fact; a source that cannot be read leaves its field empty. `root` is the file
// system root the files are read under ("/" for the real machine; a test's folder for a made-up
// one, where the processor and memory are still this machine's).
[[nodiscard]] DeviceFacts read_device_facts(const std::filesystem::path& root = "/");

// The identifiers the system gives this machine (/etc/machine-id, and D-Bus's own copy in
// /var/lib/dbus/machine-id), each once; those that can't be read are left out. Libraries name
// them in their error texts (a failed start of the session bus does), so the log keeps them out.
[[nodiscard]] std::vector<std::string> machine_ids(const std::filesystem::path& root = "/");

}  // namespace vantor::platform
