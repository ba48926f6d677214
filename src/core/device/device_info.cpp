/*
 * Turns platform facts into a device report. device_info_from reduces the facts to a
 * RawDeviceInfo, preferring the SMBIOS table and falling back to the platform's board names and
 * memory size. describe_device then builds the JSON: hardware identifiers are canonicalized,
 * rejected when they are placeholders, and keyed-hashed into "ids", while the descriptive texts
 * are cleaned and capped into "info". collect_device_info reads the facts and runs that first
 * step.
 */
#include "core/device/device_info.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "base/build_config.h"
#include "base/hex.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "core/device/smbios.h"

namespace vantor {

namespace {

// Counts distinct RAM hashes, not serials read.
constexpr std::size_t kRamHashLimit = 8;

// Compared after canonical_id_chars, so case, spaces and punctuation don't matter: "To Be Filled
// By O.E.M." matches the first entry.
constexpr std::array<std::string_view, 20> kPlaceholders = {
    "to be filled by o.e.m.",
    "to be filled by oem",
    "default string",
    "system serial number",
    "base board serial number",
    "chassis serial number",
    "serial number",
    "none",
    "not specified",
    "not applicable",
    "n/a",
    "na",
    "unknown",
    "invalid",
    "123456789",
    "0123456789",
    "1234567890",
    "03000200-0400-0500-0006-000700080009",
    "oem",
    "o.e.m.",
};

// Words in an adapter's name or driver that mark it as virtual, a tunnel or a bridge to another
// machine rather than this computer's own hardware.
constexpr std::array<std::string_view, 23> kVirtualAdapterWords = {
    "virtual",   "vpn",     "tap-",     "tap ",       "tunnel",   "hyper-v",   "vmware",   "virtualbox",
    "wireguard", "wintun",  "loopback", "pseudo",     "npcap",    "bluetooth", "miniport", "zerotier",
    "tailscale", "openvpn", "fortinet", "anyconnect", "nordlynx", "radmin",    "hamachi",
};

constexpr std::array<std::string_view, 5> kSoftwareRenderers = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                                "lavapipe"};

// Keeps letters and the decimal, letter and other number categories, so "²" and "Ⅻ" stay but
// dashes and spaces go.
bool is_letter_or_number(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0) return true;
  const auto category = static_cast<UCharCategory>(u_charType(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

std::string hmac_hex(std::string_view canonical) {
  return to_hex(hmac_sha256(build::kDeviceIdKey, canonical));
}

// Trimmed, without control characters, at most `limit` characters.
std::string info_text(std::string_view text, std::size_t limit) {
  const std::string valid = to_valid_utf8(text);
  const std::string_view trimmed = trim_unicode_space(valid);
  std::string kept;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const char32_t c = decode_utf8(trimmed, pos);
    if (!is_control_char(c)) append_utf8(kept, c);
  }
  // first_chars cuts back to a cluster start, so the result may hold fewer than `limit`
  // characters.
  return std::string(first_chars(kept, limit));
}

// Absent and all-white-space texts both give nullopt; anything else comes back repaired and
// trimmed.
std::optional<std::string> present_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed(trim_unicode_space(to_valid_utf8(*text)));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::uint32_t whole_gib_rounded_up(std::uint64_t units, std::uint64_t per_gib) {
  // Example: 16383 MB over 1024 is 15 with 1023 left over, so 16; the result is capped at the
  // uint32 maximum.
  const std::uint64_t gib = units / per_gib + (units % per_gib != 0 ? 1 : 0);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(gib, std::numeric_limits<std::uint32_t>::max()));
}

std::string mac_text(const std::array<std::uint8_t, 6>& mac) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    if (i > 0) out += ':';
    // High nibble first, in capitals: bytes 0A 1B ... give "0A:1B:...".
    out += kDigits[mac[i] >> 4];
    out += kDigits[mac[i] & 0x0F];
  }
  return out;
}

bool names_virtual_adapter(std::string_view text) {
  // Lower-cased first, so "VMware" matches; a word anywhere in the text is enough.
  const std::string lower = unicode_lower(text);
  return std::any_of(kVirtualAdapterWords.begin(), kVirtualAdapterWords.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

}  // namespace

std::string canonical_id_chars(std::string_view text) {
  const std::string valid = to_valid_utf8(text);
  std::string kept;
  for (std::size_t pos = 0; pos < valid.size();) {
    const char32_t c = decode_utf8(valid, pos);
    if (is_letter_or_number(static_cast<UChar32>(c))) append_utf8(kept, c);
  }
  icu::UnicodeString s =
      icu::UnicodeString::fromUTF8(icu::StringPiece(kept.data(), static_cast<std::int32_t>(kept.size())));
  // Upper-casing with the root locale makes ids that differ only in case hash the same.
  s.toUpper(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::optional<std::string> normalize_hardware_id(std::string_view text) {
  // Example: " ab-12 " becomes "AB12".
  std::string canonical = canonical_id_chars(trim_unicode_space(text));
  if (canonical.empty()) return std::nullopt;
  for (std::string_view placeholder : kPlaceholders) {
    if (canonical == canonical_id_chars(placeholder)) return std::nullopt;
  }
  // An id made of one character repeated, such as "0000", is rejected; so is a one-character id,
  // since the loop never runs and repeated stays true.
  std::size_t pos = 0;
  const char32_t first = decode_utf8(canonical, pos);
  bool repeated = true;
  while (repeated && pos < canonical.size()) repeated = decode_utf8(canonical, pos) == first;
  if (repeated) return std::nullopt;
  return canonical;
}

std::string board_text_filter(std::string_view text) {
  const std::string trimmed(trim_unicode_space(to_valid_utf8(text)));
  // Keeps the readable trimmed text rather than the canonical one, but only when it would pass as
  // an id, so "Default string" becomes empty.
  return normalize_hardware_id(trimmed) ? trimmed : std::string();
}

json::Value hashed_device_ids(const RawDeviceInfo& raw) {
  json::Value ids = json::Value::object();
  const std::array<std::pair<const char*, const std::optional<std::string>*>, 6> singles = {{
      {"machine_guid", &raw.machine_guid},
      {"smbios_uuid", &raw.smbios_uuid},
      {"board_serial", &raw.board_serial},
      {"disk_serial", &raw.disk_serial},
      {"mac", &raw.mac},
      {"tpm", &raw.tpm},
  }};
  for (const auto& [name, value] : singles) {
    if (!*value) continue;
    // Absent or rejected ids are left out of the object rather than sent empty.
    if (auto canonical = normalize_hardware_id(**value)) ids[name] = hmac_hex(*canonical);
  }
  std::vector<std::string> ram;
  for (const std::string& serial : raw.ram_serials) {
    // Duplicate serials take no slot; once eight distinct hashes are held, further serials are
    // ignored.
    if (ram.size() == kRamHashLimit) break;
    auto canonical = normalize_hardware_id(serial);
    if (!canonical) continue;
    std::string hash = hmac_hex(*canonical);
    if (std::find(ram.begin(), ram.end(), hash) == ram.end()) ram.push_back(std::move(hash));
  }
  if (!ram.empty()) ids["ram"] = ram;
  return ids;
}

std::vector<std::string> device_id_names(const json::Value& ids) {
  std::vector<std::string> names;
  for (const char* name : {"machine_guid", "smbios_uuid", "board_serial", "disk_serial", "mac", "tpm", "ram"}) {
    // A fixed order, so the list reads the same whatever order the object keeps its keys in; a
    // non-object gives an empty list.
    if (ids.is_object() && ids.contains(name)) names.emplace_back(name);
  }
  return names;
}

json::Value describe_device(std::string_view source, std::string_view version, const RawDeviceInfo& raw) {
  json::Value info = json::Value::object();
  const std::array<std::tuple<const char*, const std::string*, std::size_t>, 5> texts = {{
      {"os", &raw.os, 80},
      {"cpu", &raw.cpu, 80},
      {"gpu", &raw.gpu, 120},
      {"board", &raw.board, 80},
      {"board_maker", &raw.board_maker, 60},
  }};
  // Texts empty after cleaning, and zero counts, are left out of "info".
  for (const auto& [name, text, limit] : texts) {
    std::string kept = info_text(*text, limit);
    if (!kept.empty()) info[name] = std::move(kept);
  }
  if (raw.cores != 0) info["cores"] = raw.cores;
  if (raw.ram_gb != 0) info["ram_gb"] = raw.ram_gb;
  return json::Value{{"ids", hashed_device_ids(raw)},
                     {"info", std::move(info)},
                     {"source", std::string(source)},
                     {"version", std::string(version)}};
}

std::string cpu_brand_text(std::string_view stored) {
  const auto first = stored.find_first_not_of('\0');
  if (first == std::string_view::npos) return {};
  // Leading and trailing NUL padding is cut away before decoding.
  const std::string valid = to_valid_utf8(stored.substr(first, stored.find_last_not_of('\0') - first + 1));
  std::string out;
  std::string word;
  // Collapses each run of white space to one space: "  Intel(R)   Core " becomes "Intel(R) Core".
  const auto end_word = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  for (std::size_t pos = 0; pos < valid.size();) {
    const char32_t c = decode_utf8(valid, pos);
    if (is_unicode_space(c)) {
      end_word();
    } else {
      append_utf8(word, c);
    }
  }
  end_word();
  return out;
}

bool is_physical_adapter(const platform::NetAdapter& adapter) {
  // Requires a device link and an Ethernet or wireless type before the name and driver are checked
  // for virtual-adapter words.
  if (!adapter.device_link || !(adapter.ethernet || adapter.wireless)) return false;
  return !names_virtual_adapter(adapter.name) && !names_virtual_adapter(adapter.driver);
}

std::optional<std::string> choose_mac(std::span<const platform::NetAdapter> adapters,
                                      const std::optional<std::string>& default_route_adapter) {
  using Rule = bool (*)(const platform::NetAdapter&, const std::optional<std::string>&);
  // Rules are tried in order of preference, each across all adapters, so a physical adapter on the
  // default route beats an earlier one that is only up. Comparing an adapter's name with a nullopt
  // route is false, so the first rule matches nothing when no route adapter is known. No physical
  // adapter gives nullopt.
  const std::array<Rule, 4> rules = {
      [](const platform::NetAdapter& a, const std::optional<std::string>& route) { return a.name == route; },
      [](const platform::NetAdapter& a, const std::optional<std::string>&) { return a.up && a.gateway; },
      [](const platform::NetAdapter& a, const std::optional<std::string>&) { return a.up; },
      [](const platform::NetAdapter&, const std::optional<std::string>&) { return true; },
  };
  for (Rule rule : rules) {
    for (const platform::NetAdapter& adapter : adapters) {
      if (is_physical_adapter(adapter) && rule(adapter, default_route_adapter)) return mac_text(adapter.mac);
    }
  }
  return std::nullopt;
}

std::string choose_gpu(std::span<const std::string> renderers) {
  for (const std::string& name : renderers) {
    const std::string trimmed(trim_unicode_space(to_valid_utf8(name)));
    const std::string lower = unicode_lower(trimmed);
    const bool software = std::any_of(kSoftwareRenderers.begin(), kSoftwareRenderers.end(),
                                      [&](std::string_view word) { return lower.find(word) != std::string::npos; });
    // Returns the first usable name trimmed but not lower-cased; it is empty when every name is
    // blank or a software renderer.
    if (!trimmed.empty() && !software) return trimmed;
  }
  return {};
}

RawDeviceInfo device_info_from(const platform::DeviceFacts& facts) {
  RawDeviceInfo raw;
  raw.machine_guid = present_text(facts.machine_id);

  if (facts.smbios) {
    // With SMBIOS, the UUID, board serial and names, and module serials and sizes all come from
    // the table.
    const SmbiosFacts smbios = parse_smbios(facts.smbios->bytes, facts.smbios->major, facts.smbios->minor);
    raw.smbios_uuid = smbios.system_uuid;
    if (smbios.board) {
      if (!smbios.board->serial.empty()) raw.board_serial = smbios.board->serial;
      raw.board = board_text_filter(smbios.board->product);
      raw.board_maker = board_text_filter(smbios.board->maker);
    }
    std::uint64_t total_mb = 0;
    for (const SmbiosMemory& module : smbios.memory) {
      if (!module.serial.empty()) raw.ram_serials.push_back(module.serial);
      total_mb += module.size_mb;
    }
    // Example: two 8192 MB modules give 16384 MB, so 16.
    if (total_mb > 0) raw.ram_gb = whole_gib_rounded_up(total_mb, 1024);
  } else {
    raw.board = board_text_filter(facts.board_name);
    raw.board_maker = board_text_filter(facts.board_vendor);
  }

  raw.disk_serial = present_text(facts.disk_serial);
  raw.mac = choose_mac(facts.adapters, facts.default_route_adapter);
  raw.cpu = cpu_brand_text(facts.cpu_brand);
  raw.cores = facts.cores;
  raw.gpu = choose_gpu(facts.gpu_names);
  // Platform memory is used only when SMBIOS gave no size.
  if (raw.ram_gb == 0 && facts.memory_bytes > 0) raw.ram_gb = whole_gib_rounded_up(facts.memory_bytes, 1ull << 30);

  const std::string name(trim_unicode_space(to_valid_utf8(facts.os_name)));
  const std::string version(trim_unicode_space(to_valid_utf8(facts.os_version)));
  // Falls back to "Linux" when no OS name is given; a version is appended after one space.
  raw.os = name.empty() ? "Linux" : name;
  if (!version.empty()) raw.os += " " + version;
  return raw;
}

RawDeviceInfo collect_device_info() {
  return device_info_from(platform::read_device_facts());
}

}  // namespace vantor
