/*
 * Tests how raw device facts become the report body. normalize_hardware_id either gives an
 * identifier a canonical form or rejects it. hashed_device_ids turns each accepted identifier into
 * a keyed HMAC-SHA-256 hex hash, and describe_device wraps ids and info into sorted JSON.
 * device_info_from, helped by choose_mac, choose_gpu and cpu_brand_text, fills RawDeviceInfo from
 * platform::DeviceFacts and prefers the firmware table when one is present. The local keyed_hash
 * recomputes the expected values with the same build key, so the tests pin the exact hashes sent.
 */
#include "core/device/device_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/build_config.h"
#include "base/hex.h"

namespace vantor::test {
namespace device_info_test {

// Hashes text that is already canonical, so the expected value depends only on the canonical form
// each test writes out.
std::string keyed_hash(std::string_view canonical) {
  return to_hex(hmac_sha256(build::kDeviceIdKey, canonical));
}

// The hash expectations use this same constant, so they would still pass if the key changed; this
// check pins its length.
TEST(DeviceIds, TheHashingKeyIsSixteenCharacters) {
  EXPECT_EQ(std::string_view(build::kDeviceIdKey).size(), 16u);
}

// Separators and surrounding space are removed and letters are upper-cased. Known placeholder
// phrases are refused in any case and with or without dots. So are texts made of one repeated
// character, a single character, and a few fixed sample values. Note that 0123456789 is refused
// while 12345678 is accepted.
TEST(DeviceIds, NormalizeKeepsLettersAndNumbersInUpperCaseAndRejectsPlaceholders) {
  const struct {
    const char* text;
    std::optional<std::string> canonical;
  } cases[] = {
      {"aa:bb:cc:dd:ee:01", "AABBCCDDEE01"},
      {"AABBCCDDEE01", "AABBCCDDEE01"},
      {"aabb.ccdd.ee01", "AABBCCDDEE01"},
      {"  WD-WX12AB34 \t", "WDWX12AB34"},
      {"straße-7", "STRASSE7"},  // the full upper-case mapping: one letter becomes two
      {"sn-١٢٣", "SN١٢٣"},       // digits of any script count
      {"12345678", "12345678"},
      {"", std::nullopt},
      {" - : . ", std::nullopt},
      {"To be filled by O.E.M.", std::nullopt},
      {"TO BE FILLED BY O.E.M.", std::nullopt},
      {"to be filled by oem", std::nullopt},
      {"Default String", std::nullopt},
      {"Base Board Serial Number", std::nullopt},
      {"N/A", std::nullopt},
      {"n.a.", std::nullopt},
      {"Not Specified", std::nullopt},
      {"0123456789", std::nullopt},
      {"03000200-0400-0500-0006-000700080009", std::nullopt},
      {"O.E.M.", std::nullopt},
      {"0000 0000 0000", std::nullopt},  // one repeated character
      {"ff-FF-ff", std::nullopt},
      {"x", std::nullopt},
      {"00000000-0000-0000-0000-000000000000", std::nullopt},
  };
  // The comparison is between optionals, so a refused id must give nullopt, not an empty string.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalize_hardware_id(c.text), c.canonical);
  }
}

TEST(DeviceIds, PlaceholdersAndRepeatsAreNotSentAndEachIdIsItsKeyedHash) {
  RawDeviceInfo raw;
  raw.machine_guid = "3f2b9c1e-aa41-4d3b-9e2f-5c6d7e8f9a0b";
  raw.smbios_uuid = "00000000-0000-0000-0000-000000000000";
  raw.board_serial = "TO BE FILLED BY O.E.M.";
  raw.disk_serial = "000000  0000";
  raw.mac = "a4:5e:60:12:34:56";
  raw.tpm = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
  // Of the six ids, only three survive. The all-zero UUID, the placeholder board serial and the
  // disk serial are dropped, the last because it is one repeated character once its spaces go.
  const json::Value ids = hashed_device_ids(raw);
  EXPECT_EQ(device_id_names(ids), (std::vector<std::string>{"machine_guid", "mac", "tpm"}));
  // The hash covers the canonical form: dashes removed and letters upper-cased.
  EXPECT_EQ(ids["machine_guid"], keyed_hash("3F2B9C1EAA414D3B9E2F5C6D7E8F9A0B"));
  EXPECT_EQ(ids["mac"], keyed_hash("A45E60123456"));

  // The same MAC written without colons gives the same hash.
  raw.mac = "A45E60123456";
  EXPECT_EQ(hashed_device_ids(raw)["mac"], ids["mac"]);
}

// Serials are compared after canonicalizing, so 1a2b-3c4d and 1A2B3C4D count as one. Placeholders
// add nothing. Ten distinct serials give eight hashes.
TEST(DeviceIds, MemorySerialsAreHashedOnceEachAndAtMostEight) {
  const struct {
    const char* name;
    std::vector<std::string> serials;
    std::size_t hashes;
    const char* first;  // the canonical form of the first hash
  } cases[] = {
      {"two modules with one serial", {"1A2B3C4D", "1A2B3C4D"}, 1, "1A2B3C4D"},
      {"the same serial written differently", {"1a2b-3c4d", "1A2B3C4D"}, 1, "1A2B3C4D"},
      {"placeholders and repeats don't count", {"Unknown", "00000000", "1A2B3C4D"}, 1, "1A2B3C4D"},
      {"ten different modules", {"M01", "M02", "M03", "M04", "M05", "M06", "M07", "M08", "M09", "M10"}, 8, "M01"},
      {"none accepted", {"Not Specified"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawDeviceInfo raw;
    raw.ram_serials = c.serials;
    const json::Value ids = hashed_device_ids(raw);
    // When no serial is accepted, the ram key is absent rather than holding an empty array.
    if (c.hashes == 0) {
      EXPECT_FALSE(ids.contains("ram"));
      continue;
    }
    ASSERT_TRUE(ids["ram"].is_array());
    EXPECT_EQ(ids["ram"].size(), c.hashes);
    // Only the first hash is checked. It shows that the first accepted serial leads the array, for
    // example M01 of ten.
    EXPECT_EQ(ids["ram"][0], keyed_hash(c.first));
  }
}

TEST(DeviceReportBody, KeysAreInByteOrderAndEmptyFactsAreLeftOut) {
  RawDeviceInfo raw;
  raw.os = "Debian GNU/Linux 12 (bookworm)";
  raw.cpu = "AMD Ryzen 7 5800X 8-Core Processor";
  raw.board_maker = "ASUSTeK COMPUTER INC.";
  raw.cores = 16;
  raw.ram_gb = 32;
  raw.mac = "A4:5E:60:12:34:56";
  // Keys come out in byte order at every level, and inside info ram_gb follows os. Only fields
  // that were set appear, and cores and ram_gb are sent as numbers, not strings.
  const std::string expected =
      R"j({"ids":{"mac":")j" + keyed_hash("A45E60123456") +
      R"j("},"info":{"board_maker":"ASUSTeK COMPUTER INC.","cores":16,"cpu":"AMD Ryzen 7 5800X 8-Core Processor",)j"
      R"j("os":"Debian GNU/Linux 12 (bookworm)","ram_gb":32},"source":"launcher","version":"1.4.2"})j";
  EXPECT_EQ(json::dump_compact(describe_device("launcher", "1.4.2", raw)), expected);

  // An os of only whitespace trims to nothing and is left out, like the fields never set, which
  // leaves ids and info as empty objects.
  const json::Value empty = describe_device("launcher", "1.4.2", RawDeviceInfo{.os = " \t "});
  EXPECT_EQ(json::dump_compact(empty), R"({"ids":{},"info":{},"source":"launcher","version":"1.4.2"})");
}

TEST(DeviceReportBody, TextsAreTrimmedCleanedAndCutInCharacters) {
  const std::string maker_100(100, 'M');
  std::string gpu_130;
  // é takes two bytes in UTF-8, so the 120-character limit is 240 bytes. That is why the expected
  // text is substr(0, 240).
  for (int i = 0; i < 130; ++i) gpu_130 += "é";
  const struct {
    const char* name;
    // A pointer to member lets one loop fill whichever field a row names.
    std::string RawDeviceInfo::*field;
    std::string text;
    const char* key;
    std::string sent;
  } cases[] = {
      {"board maker cut to 60", &RawDeviceInfo::board_maker, maker_100, "board_maker", std::string(60, 'M')},
      {"a tab is dropped", &RawDeviceInfo::board_maker, "Micro-Star\tInternational", "board_maker",
       "Micro-StarInternational"},
      {"C1 controls too", &RawDeviceInfo::board, "B550\u0085 TOMAHAWK\x7f", "board", "B550 TOMAHAWK"},
      {"space around goes first", &RawDeviceInfo::cpu, "  Intel(R) Core(TM) i5  ", "cpu", "Intel(R) Core(TM) i5"},
      {"gpu cut to 120 characters, not bytes", &RawDeviceInfo::gpu, gpu_130, "gpu", gpu_130.substr(0, 240)},
      {"os cut to 80", &RawDeviceInfo::os, std::string(90, 'o'), "os", std::string(80, 'o')},
  };
  // The rows show tab, U+0085 and DEL removed outright, not turned into spaces. The limits are 60
  // characters for board_maker, 80 for os and 120 for gpu, and trimming comes before the cut.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawDeviceInfo raw;
    // Each row sets its field on a fresh RawDeviceInfo, so the rows can't affect one another.
    raw.*c.field = c.text;
    EXPECT_EQ(describe_device("launcher", "1", raw)["info"][c.key], c.sent);
  }
}

TEST(DeviceFacts, CpuBrandIsStrippedOfNulsAndSpaces) {
  // The explicit length of 52 keeps the trailing NULs inside the string. The expected result drops
  // the leading spaces and the NULs, and turns the double space inside into one.
  EXPECT_EQ(cpu_brand_text(std::string("       Intel(R) Core(TM)  i7-8700 CPU @ 3.20GHz\0\0\0\0", 52)),
            "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
  // A brand made only of NULs gives an empty text, the same as an empty input.
  EXPECT_EQ(cpu_brand_text(std::string(48, '\0')), "");
  EXPECT_EQ(cpu_brand_text(""), "");
}

// Builds a wired adapter with a device link and the MAC 02:00:00:00:00:last. Rows then change only
// what they test.
platform::NetAdapter adapter(std::string name, std::uint8_t last, bool up, bool gateway = false) {
  platform::NetAdapter a;
  a.name = std::move(name);
  a.driver = "e1000e";
  a.mac = {0x02, 0x00, 0x00, 0x00, 0x00, last};
  a.device_link = true;
  a.ethernet = true;
  a.up = up;
  a.gateway = gateway;
  return a;
}

// Takes a copy, applies the change and returns it, so each variant starts from the same base.
platform::NetAdapter with(platform::NetAdapter a, void (*change)(platform::NetAdapter&)) {
  change(a);
  return a;
}

TEST(DeviceFacts, TheMacComesFromTheFirstAdapterOfTheFirstRuleThatAnyMeets) {
  // This adapter is wireless and down, yet physical. A later row shows it beats an up tap adapter
  // with a gateway, because virtual adapters never count.
  const auto wifi_down = with(adapter("wlp2s0", 0x01, false), [](auto& a) {
    a.ethernet = false;
    a.wireless = true;
    a.driver = "iwlwifi";
  });
  const auto tap_vpn = with(adapter("tap-office", 0x02, true, true), [](auto& a) { a.driver = "tun"; });
  const auto bridge = with(adapter("br0", 0x03, true, true), [](auto& a) { a.device_link = false; });
  const auto hyperv = with(adapter("eth9", 0x04, true, true), [](auto& a) { a.driver = "Hyper-V NIC"; });
  const auto infiniband = with(adapter("ib0", 0x05, true, true), [](auto& a) { a.ethernet = false; });
  // It matches the physical base in everything but its name, so the name alone has to mark it as
  // virtual.
  const auto wireguard = adapter("wireguard0", 0x06, true, true);
  const struct {
    const char* name;
    std::vector<platform::NetAdapter> adapters;
    std::optional<std::string> route;
    std::optional<std::string> mac;
  } cases[] = {
      {"the default route's adapter first",
       {adapter("enp1s0", 0x10, true, true), adapter("enp2s0", 0x11, true, true)},
       "enp2s0",
       "02:00:00:00:00:11"},
      {"a default route through a virtual adapter doesn't count",
       {adapter("enp1s0", 0x10, true), adapter("enp2s0", 0x11, true, true), wireguard},
       "wireguard0",
       "02:00:00:00:00:11"},
      {"up with a gateway before merely up",
       {adapter("enp1s0", 0x10, true), adapter("enp2s0", 0x11, true, true)},
       std::nullopt,
       "02:00:00:00:00:11"},
      {"up before down",
       {adapter("enp1s0", 0x10, false), adapter("enp2s0", 0x11, true)},
       std::nullopt,
       "02:00:00:00:00:11"},
      {"a Wi-Fi adapter that is down beats a tap VPN", {tap_vpn, wifi_down}, "tap-office", "02:00:00:00:00:01"},
      {"no physical adapter: no MAC", {tap_vpn, bridge, hyperv, infiniband, wireguard}, "br0", std::nullopt},
      {"no adapters", {}, std::nullopt, std::nullopt},
  };
  // The rules are tried in order, and the first rule any physical adapter meets picks the first
  // such adapter. First the route's adapter, if physical. Then up with a gateway. Then up. Then
  // any physical adapter at all. The MAC is written as upper-case hex pairs joined by colons.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_mac(c.adapters, c.route), c.mac);
  }
}

TEST(DeviceFacts, TheGpuIsTheFirstHardwareRenderer) {
  const struct {
    std::vector<std::string> renderers;
    std::string gpu;
  } cases[] = {
      {{"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"},
       "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"},
      {{" NVIDIA GeForce RTX 3070/PCIe/SSE2 "}, "NVIDIA GeForce RTX 3070/PCIe/SSE2"},
      {{"LLVMPIPE (LLVM 11)", "softpipe", "Software Rasterizer"}, ""},
      {{}, ""},
  };
  // Software renderers are skipped by name in any letter case, and the result is trimmed. With no
  // hardware renderer, or none at all, the result is an empty string.
  for (const auto& c : cases) EXPECT_EQ(choose_gpu(c.renderers), c.gpu);
}

// A table of two memory modules and a baseboard, as SMBIOS 3.2 writes them.
std::vector<std::uint8_t> memory_table(const std::vector<std::uint16_t>& sizes_mb) {
  std::vector<std::uint8_t> table;
  std::uint8_t serial = 'A';
  for (std::uint16_t size : sizes_mb) {
    // Each module's formatted part is 0x22 bytes: type at 0, length at 1, and the Size word at
    // 0x0C written low byte first (8192 = 0x2000 becomes 0x00, 0x20). Byte 0x18 points at string
    // 1, the serial.
    std::vector<std::uint8_t> s(0x22, 0);
    s[0] = 17;
    s[1] = 0x22;
    s[0x0C] = static_cast<std::uint8_t>(size & 0xFF);
    s[0x0D] = static_cast<std::uint8_t>(size >> 8);
    s[0x18] = 1;
    table.insert(table.end(), s.begin(), s.end());
    // The serials SN-00A, SN-00B and so on keep the modules distinct. The two NULs end the string
    // and then the one-string set.
    for (char c : std::string("SN-00") + static_cast<char>(serial++)) table.push_back(static_cast<std::uint8_t>(c));
    table.insert(table.end(), {0, 0});
  }
  // A baseboard of 8 formatted bytes whose maker, product and serial point at strings 1, 2 and 3,
  // at offsets 4, 5 and 7.
  const std::vector<std::uint8_t> board = {2, 8, 0, 0, 1, 2, 0, 3};
  table.insert(table.end(), board.begin(), board.end());
  for (const char* text : {"Default string", "PRIME B450M-A", "To be filled by O.E.M."}) {
    table.insert(table.end(), text, text + std::strlen(text));
    table.push_back(0);
  }
  // This extra NUL ends the board's string set.
  table.push_back(0);
  return table;
}

TEST(DeviceFacts, MemoryAndBoardComeFromTheFirmwareTableWhenItIsThere) {
  const struct {
    std::vector<std::uint16_t> sizes;
    std::uint32_t ram_gb;
  } cases[] = {{{8192, 8192, 4096}, 20}, {{7900}, 8}, {{1024}, 1}};
  for (const auto& c : cases) {
    platform::DeviceFacts facts;
    facts.smbios = platform::SmbiosTable{.bytes = memory_table(c.sizes), .major = 3, .minor = 2};
    facts.memory_bytes = 64ull << 30;  // not used while the table has modules
    const RawDeviceInfo raw = device_info_from(facts);
    EXPECT_EQ(raw.ram_gb, c.ram_gb);
    EXPECT_EQ(raw.ram_serials.size(), c.sizes.size());
    EXPECT_EQ(raw.board, "PRIME B450M-A");
    EXPECT_EQ(raw.board_maker, "");                         // a placeholder
    EXPECT_EQ(raw.board_serial, "To be filled by O.E.M.");  // sent as found; its hash is refused later
  }
}

// Without a firmware table, several things change. machine_id loses its space and newline. The
// placeholder vendor becomes empty. The MAC comes from the adapters, and fields only the firmware
// table provides stay unset.
TEST(DeviceFacts, WithoutTheFirmwareTableTheSystemsOwnFactsAreUsed) {
  platform::DeviceFacts facts;
  facts.machine_id = " 3f2b9c1eaa414d3b9e2f5c6d7e8f9a0b\n";
  facts.board_name = "B550 TOMAHAWK (MS-7C91)";
  facts.board_vendor = "Default string";
  facts.disk_serial = "S4EWNX0R123456";
  facts.cpu_brand = std::string("AMD Ryzen 5 3600 6-Core Processor   \0", 38);
  facts.cores = 12;
  // 16384 − 300 = 16084 MB, about 15.7 GB, which is expected to report 16, not 15.
  facts.memory_bytes = (16ull << 30) - 300 * 1024 * 1024;  // the kernel keeps some for itself
  facts.os_name = "Debian GNU/Linux";
  facts.os_version = "12 (bookworm)";
  facts.adapters = {adapter("enp5s0", 0xAB, true, true)};
  facts.gpu_names = {"llvmpipe (LLVM 15.0.6, 256 bits)"};
  const RawDeviceInfo raw = device_info_from(facts);
  EXPECT_EQ(raw.machine_guid, "3f2b9c1eaa414d3b9e2f5c6d7e8f9a0b");
  EXPECT_EQ(raw.board, "B550 TOMAHAWK (MS-7C91)");
  EXPECT_EQ(raw.board_maker, "");
  EXPECT_EQ(raw.disk_serial, "S4EWNX0R123456");
  EXPECT_EQ(raw.mac, "02:00:00:00:00:AB");
  EXPECT_FALSE(raw.smbios_uuid || raw.board_serial || raw.tpm);
  EXPECT_EQ(raw.cpu, "AMD Ryzen 5 3600 6-Core Processor");
  EXPECT_EQ(raw.cores, 12u);
  EXPECT_EQ(raw.ram_gb, 16u);
  EXPECT_EQ(raw.os, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(raw.gpu, "");

  // With no OS name at all, Linux is reported.
  EXPECT_EQ(device_info_from(platform::DeviceFacts{}).os, "Linux");
}

}  // namespace device_info_test
}  // namespace vantor::test
