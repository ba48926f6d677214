/*
 * Gathers the machine facts for the device report by reading files under a root path; each reader
 * returns an empty value instead of failing. read_device_facts calls the readers in turn: machine
 * id, SMBIOS table (or the DMI board texts when the table is unreadable), serial of the disk
 * holding root, route tables, adapters, processor brand, core count, memory, os-release and PCI
 * display names. read_routes must run before read_adapters, because each adapter's gateway flag is
 * looked up in its result. All file reads go through read_file's size cap, and processor, core and
 * memory facts always come from this machine whatever root is.
 */
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/device_facts.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

namespace vantor::platform {

namespace {

namespace fs = std::filesystem;

// The cap for small text files: ids, sysfs attributes, udev records and os-release.
constexpr std::size_t kSmallFileLimit = 64 * 1024;
// The cap for the SMBIOS table, also used for the two route tables.
constexpr std::size_t kSmbiosLimit = 4 * 1024 * 1024;
// The cap applies to kept adapters only; interfaces skipped for lack of an address don't count
// toward it.
constexpr std::size_t kAdapterLimit = 64;
// Bits of the hexadecimal flags column in both /proc/net route tables.
constexpr unsigned kRouteGateway = 0x0002;  // RTF_GATEWAY
constexpr unsigned kRouteReject = 0x0200;   // RTF_REJECT

// At most `limit` bytes of the file; none when it cannot be opened or is longer.
std::optional<std::string> read_file(const fs::path& path, std::size_t limit) {
  // Reads in 16 KiB chunks and gives up once the total passes `limit`. A file exactly `limit`
  // bytes long is kept, and one byte more yields nothing.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  char buffer[16384];
  while (in) {
    in.read(buffer, sizeof buffer);
    out.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (out.size() > limit) return std::nullopt;
  }
  // bad() separates a real read error from the normal end of file, which sets only eof and fail.
  if (in.bad()) return std::nullopt;
  return out;
}

// An all-space or empty input gives an empty view.
std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For example, "  ab \n": first = 2, last = 3, length 3 − 2 + 1 = 2, giving "ab".
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The file's text without surrounding white space; none when unreadable or empty.
std::optional<std::string> read_text(const fs::path& path) {
  auto text = read_file(path, kSmallFileLimit);
  if (!text) return std::nullopt;
  std::string trimmed(trim_ascii(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// symlink_status makes a dangling link count as present; an error such as a denied permission
// counts as absent.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

// The table from /sys/firmware/dmi/tables, with the version its entry point names.
std::optional<SmbiosTable> read_smbios(const fs::path& root) {
  // The entry point is read first, because only it carries the version.
  const fs::path tables = root / "sys/firmware/dmi/tables";
  auto entry = read_file(tables / "smbios_entry_point", 4096);
  if (!entry) return std::nullopt;
  SmbiosTable table;
  // SMBIOS 3 entry points hold major and minor at offsets 7 and 8, the 2.x ones at 6 and 7. An
  // anchor that matches neither, or a file too short for those offsets, yields no table.
  if (entry->starts_with("_SM3_") && entry->size() >= 9) {
    table.major = static_cast<std::uint8_t>((*entry)[7]);
    table.minor = static_cast<std::uint8_t>((*entry)[8]);
  } else if (entry->starts_with("_SM_") && entry->size() >= 8) {
    table.major = static_cast<std::uint8_t>((*entry)[6]);
    table.minor = static_cast<std::uint8_t>((*entry)[7]);
  } else {
    return std::nullopt;
  }
  // An empty DMI file counts as unreadable, which sends the caller to the board texts.
  auto bytes = read_file(tables / "DMI", kSmbiosLimit);
  if (!bytes || bytes->empty()) return std::nullopt;
  table.bytes.assign(bytes->begin(), bytes->end());
  return table;
}

// The udev database's short serial of a block device, then the serial that sysfs shows.
std::optional<std::string> block_serial(const fs::path& root, const fs::path& disk) {
  // The dev attribute holds "major:minor", for example "8:0", which names udev's record
  // run/udev/data/b8:0.
  if (auto dev = read_text(disk / "dev")) {
    if (auto data = read_file(root / "run/udev/data" / ("b" + *dev), kSmallFileLimit)) {
      std::istringstream lines(*data);
      for (std::string line; std::getline(lines, line);) {
        constexpr std::string_view kKey = "E:ID_SERIAL_SHORT=";
        // The first non-blank ID_SERIAL_SHORT wins; a blank one falls through to the sysfs files.
        if (line.starts_with(kKey)) {
          std::string serial(trim_ascii(std::string_view(line).substr(kKey.size())));
          if (!serial.empty()) return serial;
        }
      }
    }
  }
  // device/serial is tried before the device's own serial file.
  if (auto serial = read_text(disk / "device/serial")) return serial;
  return read_text(disk / "serial");
}

// The serial number of the disk that holds `root`: its block device, the whole disk of a
// partition, and through a mapped or RAID device its first underlying disk.
std::optional<std::string> read_disk_serial(const fs::path& root) {
  // The device number of the file system holding root is the starting point.
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return std::nullopt;
  // For example, major 259 and minor 2 give "259:2"; its /sys/dev/block link resolves to that
  // block device's sysfs directory.
  const std::string number = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::error_code ec;
  fs::path device = fs::canonical(root / "sys/dev/block" / number, ec);
  // At most four stacking levels are followed, and a deeper chain yields nothing. Each round steps
  // from a partition to its whole disk; when that disk has slaves (the devices under a mapped or
  // RAID device), the round continues with the alphabetically first one.
  for (int depth = 0; !ec && depth < 4; ++depth) {
    if (entry_exists(device / "partition")) device = device.parent_path();
    std::vector<std::string> slaves;
    for (const auto& entry : fs::directory_iterator(device / "slaves", ec)) {
      slaves.push_back(entry.path().filename().string());
    }
    // An empty or unreadable slaves directory marks a plain disk, whose serial is read.
    if (ec || slaves.empty()) {
      return block_serial(root, device);
    }
    std::sort(slaves.begin(), slaves.end());
    // A failed canonical sets ec, which ends the loop with no serial.
    device = fs::canonical(root / "sys/class/block" / slaves.front(), ec);
  }
  return std::nullopt;
}

// Accepts exactly "xx:xx:xx:xx:xx:xx": 17 characters, colons at positions 2, 5, 8, 11 and 14, and
// each pair parsed in base 16 using both of its characters. Anything else yields nothing.
std::optional<std::array<std::uint8_t, 6>> parse_mac(std::string_view text) {
  std::array<std::uint8_t, 6> mac{};
  if (text.size() != 17) return std::nullopt;
  for (std::size_t i = 0; i < 6; ++i) {
    if (i > 0 && text[i * 3 - 1] != ':') return std::nullopt;
    const char* first = text.data() + i * 3;
    auto [end, error] = std::from_chars(first, first + 2, mac[i], 16);
    if (error != std::errc() || end != first + 2) return std::nullopt;
  }
  return mac;
}

struct Routes {
  std::optional<std::string> default_adapter;
  std::vector<std::string> with_gateway;
};

// The default route's interface (IPv4 first, the lowest metric; else IPv6) and every interface
// that a route through a gateway leaves by.
Routes read_routes(const fs::path& root) {
  // The default adapter and the gateway list are gathered together in one pass over each table.
  Routes routes;
  std::optional<std::pair<unsigned long, std::string>> best_v4;
  if (auto table = read_file(root / "proc/net/route", kSmbiosLimit)) {
    std::istringstream lines(*table);
    std::string line;
    // The first line of /proc/net/route holds the column names.
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string iface, destination, gateway, mask;
      unsigned flags = 0, refs = 0, use = 0;
      unsigned long metric = 0;
      // Column order: interface, destination, gateway, flags (hexadecimal), refcount, use, metric,
      // mask. A line that doesn't parse is skipped.
      if (!(fields >> iface >> destination >> gateway >> std::hex >> flags >> std::dec >> refs >> use >> metric >>
            mask)) {
        continue;
      }
      // Rejected routes and loopback never count. An interface is added once per gateway route, so
      // with_gateway can repeat names.
      if ((flags & kRouteReject) != 0 || iface == "lo") continue;
      if ((flags & kRouteGateway) != 0) routes.with_gateway.push_back(iface);
      // An all-zero destination and mask is the IPv4 default route. The lowest metric wins, and on
      // a tie the first line read is kept.
      if (destination == "00000000" && mask == "00000000" && (!best_v4 || metric < best_v4->first)) {
        best_v4.emplace(metric, iface);
      }
    }
  }
  std::optional<std::pair<unsigned long, std::string>> best_v6;
  // ipv6_route has no header line. Its metric, refcount, use and flags columns are hexadecimal,
  // and the device name comes last.
  if (auto table = read_file(root / "proc/net/ipv6_route", kSmbiosLimit)) {
    std::istringstream lines(*table);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string destination, prefix, source, source_prefix, next_hop, iface;
      unsigned long metric = 0;
      unsigned refs = 0, use = 0, flags = 0;
      if (!(fields >> destination >> prefix >> source >> source_prefix >> next_hop >> std::hex >> metric >> refs >>
            use >> flags >> std::dec >> iface)) {
        continue;
      }
      if ((flags & kRouteReject) != 0 || iface == "lo") continue;
      if ((flags & kRouteGateway) != 0) routes.with_gateway.push_back(iface);
      // Thirty-two zero hex digits with prefix length 00 is the IPv6 default route ::/0.
      if (destination == std::string(32, '0') && prefix == "00" && (!best_v6 || metric < best_v6->first)) {
        best_v6.emplace(metric, iface);
      }
    }
  }
  // An IPv4 default wins even when an IPv6 default has a lower metric.
  if (best_v4) {
    routes.default_adapter = best_v4->second;
  } else if (best_v6) {
    routes.default_adapter = best_v6->second;
  }
  return routes;
}

std::vector<NetAdapter> read_adapters(const fs::path& root, const Routes& routes) {
  std::vector<fs::path> interfaces;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root / "sys/class/net", ec)) interfaces.push_back(entry.path());
  // Sorting the sysfs paths gives interface-name order, so the cap keeps the first 64 names that
  // have a valid address.
  std::sort(interfaces.begin(), interfaces.end());

  std::vector<NetAdapter> adapters;
  for (const fs::path& dir : interfaces) {
    if (adapters.size() == kAdapterLimit) break;
    const auto address = read_text(dir / "address");
    const auto mac = address ? parse_mac(*address) : std::nullopt;
    // An interface without a readable six-byte colon address is skipped.
    if (!mac) continue;
    NetAdapter adapter;
    adapter.name = dir.filename().string();
    adapter.mac = *mac;
    adapter.device_link = entry_exists(dir / "device");
    if (adapter.device_link) {
      std::error_code link_error;
      // The driver's name is the last component of the device's driver link; when the link is
      // unreadable, driver stays empty.
      const fs::path driver = fs::read_symlink(dir / "device/driver", link_error);
      if (!link_error) adapter.driver = driver.filename().string();
    }
    // Hardware type 1 is Ethernet; a missing file compares unequal, giving false.
    adapter.ethernet = read_text(dir / "type") == "1";
    adapter.wireless = entry_exists(dir / "wireless") || entry_exists(dir / "phy80211");
    adapter.up = read_text(dir / "operstate") == "up";
    adapter.gateway =
        std::find(routes.with_gateway.begin(), routes.with_gateway.end(), adapter.name) != routes.with_gateway.end();
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

// Extended leaf 0x80000000 reports the highest extended leaf; below 0x80000004, or on a non-x86
// build, the brand is unknown. Leaves 0x80000002 to 0x80000004 each give 16 bytes in EAX, EBX,
// ECX, EDX order, 48 in all, kept with any padding.
std::string read_cpu_brand() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000004u) return {};
  std::string brand;
  for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
    __cpuid(leaf, a, b, c, d);
    for (unsigned reg : {a, b, c, d}) {
      char bytes[4];
      // Copied in memory order, which on x86's little-endian registers yields the characters in
      // text order.
      std::memcpy(bytes, &reg, sizeof bytes);
      brand.append(bytes, sizeof bytes);
    }
  }
  return brand;
#else
  return {};
#endif
}

// One os-release value: unquoted, or in single or double quotes (with backslash escapes).
std::string os_release_value(std::string_view raw) {
  // Only a value whose first and last characters are the same quote is unquoted. Single quotes are
  // taken literally. Double quotes drop each backslash and keep the character after it, so a\"b
  // becomes a"b, and a lone trailing backslash is kept.
  raw = trim_ascii(raw);
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    const char quote = raw.front();
    raw = raw.substr(1, raw.size() - 2);
    if (quote == '\'') return std::string(raw);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      out += raw[i];
    }
    return out;
  }
  return std::string(raw);
}

// /etc/os-release is preferred and /usr/lib/os-release is the fallback. A key that repeats takes
// its last value.
void read_os_release(const fs::path& root, DeviceFacts& facts) {
  auto text = read_file(root / "etc/os-release", kSmallFileLimit);
  if (!text) text = read_file(root / "usr/lib/os-release", kSmallFileLimit);
  if (!text) return;
  std::string version_id;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view key = trim_ascii(std::string_view(line).substr(0, equals));
    const std::string value = os_release_value(std::string_view(line).substr(equals + 1));
    if (key == "NAME") facts.os_name = value;
    if (key == "VERSION") facts.os_version = value;
    if (key == "VERSION_ID") version_id = value;
  }
  // VERSION_ID fills in only when VERSION is missing or empty.
  if (facts.os_version.empty()) facts.os_version = version_id;
}

// The display controllers (PCI class 0x03), named as udev's hardware database names them
// ("vendor model"): the one the firmware showed the screen on first, then by PCI address. A
// controller the database has no name for is left out.
std::vector<std::string> read_gpu_names(const fs::path& root) {
  struct Found {
    bool boot = false;
    std::string address;
    std::string name;
  };
  std::vector<Found> found;
  std::error_code error;
  // An iteration error stops the scan and keeps what was already found.
  for (fs::directory_iterator it(root / "sys/bus/pci/devices", error), end; !error && it != end; it.increment(error)) {
    const fs::path dir = it->path();
    const auto device_class = read_text(dir / "class");
    // The class attribute reads like "0x030000"; the "0x03" prefix selects display controllers.
    if (!device_class || !device_class->starts_with("0x03")) continue;
    const std::string address = dir.filename().string();
    // udev's record for a PCI device is named "+pci:" followed by its address.
    const auto data = read_file(root / "run/udev/data" / ("+pci:" + address), kSmallFileLimit);
    if (!data) continue;
    std::string vendor;
    std::string model;
    std::istringstream lines(*data);
    for (std::string line; std::getline(lines, line);) {
      constexpr std::string_view kVendor = "E:ID_VENDOR_FROM_DATABASE=";
      constexpr std::string_view kModel = "E:ID_MODEL_FROM_DATABASE=";
      if (line.starts_with(kVendor)) vendor = trim_ascii(std::string_view(line).substr(kVendor.size()));
      if (line.starts_with(kModel)) model = trim_ascii(std::string_view(line).substr(kModel.size()));
    }
    if (model.empty()) continue;
    // A boot_vga of "1" marks the boot display. The name is "vendor model", or the model alone
    // when no vendor is given.
    found.push_back({read_text(dir / "boot_vga") == "1", address, vendor.empty() ? model : vendor + " " + model});
  }
  // The boot display comes first, then the rest in ascending address order, compared as strings.
  std::ranges::sort(found,
                    [](const Found& a, const Found& b) { return a.boot != b.boot ? a.boot : a.address < b.address; });
  std::vector<std::string> names;
  for (Found& f : found) {
    // Identical names, such as two of the same card, are kept once, at the position of the first.
    if (std::ranges::find(names, f.name) == names.end()) names.push_back(std::move(f.name));
  }
  return names;
}

}  // namespace

DeviceFacts read_device_facts(const std::filesystem::path& root) {
  DeviceFacts facts;
  facts.machine_id = read_text(root / "etc/machine-id");
  facts.smbios = read_smbios(root);
  // The board texts are read only as the fallback for a missing table, and they stay empty
  // otherwise.
  if (!facts.smbios) {
    const fs::path id = root / "sys/class/dmi/id";
    facts.board_name = read_text(id / "board_name").value_or("");
    facts.board_vendor = read_text(id / "board_vendor").value_or("");
  }
  facts.disk_serial = read_disk_serial(root);
  const Routes routes = read_routes(root);
  facts.adapters = read_adapters(root, routes);
  facts.default_route_adapter = routes.default_adapter;
  facts.cpu_brand = read_cpu_brand();
  // sysconf returns −1 on failure, which leaves cores at 0; larger counts are clamped to 32 bits.
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0)
    facts.cores = static_cast<std::uint32_t>(std::min<long>(online, std::numeric_limits<std::uint32_t>::max()));
  struct sysinfo info {};
  if (::sysinfo(&info) == 0) {
    const std::uint64_t total = info.totalram;
    // A mem_unit of 0 is read as 1, and the product saturates instead of overflowing. For example,
    // totalram 4194304 × mem_unit 4096 = 17179869184 bytes.
    const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    facts.memory_bytes = total > std::numeric_limits<std::uint64_t>::max() / unit
                             ? std::numeric_limits<std::uint64_t>::max()
                             : total * unit;
  }
  read_os_release(root, facts);
  facts.gpu_names = read_gpu_names(root);
  return facts;
}

// The machine-id file is read before D-Bus's copy, and identical texts are kept once, so two equal
// files yield a single id.
std::vector<std::string> machine_ids(const std::filesystem::path& root) {
  std::vector<std::string> ids;
  for (const char* file : {"etc/machine-id", "var/lib/dbus/machine-id"}) {
    auto id = read_text(root / file);
    if (id && std::ranges::find(ids, *id) == ids.end()) ids.push_back(std::move(*id));
  }
  return ids;
}

}  // namespace vantor::platform
