#pragma once

// Reader of the SMBIOS structure table: the system UUID, the last baseboard's texts and the
// memory devices. Every read stays inside the table; a malformed structure ends the walk.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantor {

struct SmbiosBoard {
  std::string maker;  // empty when the structure has no such text
  std::string product;
  std::string serial;
  friend bool operator==(const SmbiosBoard&, const SmbiosBoard&) = default;
};

// One installed memory module: its serial number (possibly empty) and size.
struct SmbiosMemory {
  std::string serial;
  std::uint64_t size_mb = 0;
  friend bool operator==(const SmbiosMemory&, const SmbiosMemory&) = default;
};

struct SmbiosFacts {
  std::optional<std::string> system_uuid;  // 8-4-4-4-12 uppercase hex groups
  std::optional<SmbiosBoard> board;        // the last baseboard structure
  std::vector<SmbiosMemory> memory;        // in table order; empty slots and unknown sizes left out
};

// `major` and `minor` are the table's SMBIOS version: from 2.6 on, the UUID's first three
// fields are stored little-endian. Texts are made valid UTF-8 and trimmed.
[[nodiscard]] SmbiosFacts parse_smbios(std::span<const std::uint8_t> table, std::uint8_t major, std::uint8_t minor);

}  // namespace vantor
