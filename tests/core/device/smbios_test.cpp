/*
 * Tests parse_smbios on tables built by hand. Helpers lay out each structure as type, length,
 * formatted fields and a string set ended by NULs. The tests check the system UUID's byte order by
 * version and every form of memory size. They also check which baseboard counts and that malformed
 * tables end the walk without reading past them.
 */
#include "core/device/smbios.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::test {
namespace smbios_test {

using Bytes = std::vector<std::uint8_t>;

// One structure: the formatted part (type, length and handle are filled in) and its strings.
Bytes structure(std::uint8_t type, std::size_t length, const std::vector<std::pair<std::size_t, std::uint8_t>>& fields,
                const std::vector<std::string>& strings) {
  Bytes s(length, 0);
  s[0] = type;
  s[1] = static_cast<std::uint8_t>(length);
  for (const auto& [at, value] : fields) s[at] = value;
  for (const std::string& text : strings) {
    s.insert(s.end(), text.begin(), text.end());
    s.push_back(0);
  }
  // A structure with no strings still needs two NULs: this one plus the set terminator below.
  if (strings.empty()) s.push_back(0);
  s.push_back(0);
  return s;
}

Bytes join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes system_with_uuid() {
  std::vector<std::pair<std::size_t, std::uint8_t>> uuid;
  // Bytes 00, 11 … FF sit at offsets 0x08 to 0x17, so the expected text shows directly whether the
  // first three fields were swapped.
  for (std::uint8_t i = 0; i < 16; ++i) uuid.emplace_back(0x08 + i, static_cast<std::uint8_t>(i * 0x11));
  return structure(1, 0x1B, uuid, {"Vendor"});
}

// A baseboard; an empty serial is left out of the set (an empty string would end it).
Bytes board(const std::string& maker, const std::string& product, const std::string& serial) {
  if (serial.empty()) return structure(2, 0x0F, {{0x04, 1}, {0x05, 2}}, {maker, product});
  return structure(2, 0x0F, {{0x04, 1}, {0x05, 2}, {0x07, 3}}, {maker, product, serial});
}

// A memory device of `length` bytes with this Size word, Extended Size and serial number.
Bytes memory(std::size_t length, std::uint16_t size, std::uint32_t extended = 0, const std::string& serial = "SN1") {
  std::vector<std::pair<std::size_t, std::uint8_t>> fields = {
      {0x0C, static_cast<std::uint8_t>(size & 0xFF)}, {0x0D, static_cast<std::uint8_t>(size >> 8)}, {0x18, 1}};
  // Only structures of at least 0x20 bytes carry an Extended Size at 0x1C, written low byte first.
  if (length >= 0x20) {
    for (std::size_t i = 0; i < 4; ++i) fields.emplace_back(0x1C + i, static_cast<std::uint8_t>(extended >> (8 * i)));
  }
  return structure(17, length, fields, {serial});
}

TEST(Smbios, UuidFieldsAreByteSwappedFromVersionTwoPointSix) {
  const Bytes table = system_with_uuid();
  const struct {
    std::uint8_t major, minor;
    const char* uuid;
  } cases[] = {
      {2, 4, "00112233-4455-6677-8899-AABBCCDDEEFF"}, {2, 5, "00112233-4455-6677-8899-AABBCCDDEEFF"},
      {2, 6, "33221100-5544-7766-8899-AABBCCDDEEFF"}, {3, 0, "33221100-5544-7766-8899-AABBCCDDEEFF"},
      {3, 7, "33221100-5544-7766-8899-AABBCCDDEEFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    EXPECT_EQ(parse_smbios(table, c.major, c.minor).system_uuid, c.uuid);
  }
  // A system structure too short for the UUID has none.
  EXPECT_FALSE(parse_smbios(structure(1, 0x17, {}, {}), 3, 0).system_uuid);
}

TEST(Smbios, MemorySizesInEveryForm) {
  const struct {
    const char* name;
    Bytes device;
    std::optional<std::uint64_t> size_mb;  // none: the device is left out, serial and all
  } cases[] = {
      {"megabytes", memory(0x28, 8192), 8192},
      {"no module", memory(0x28, 0), std::nullopt},
      {"unknown size", memory(0x28, 0xFFFF), std::nullopt},
      {"kilobytes: 1024 KB", memory(0x28, 0x8400), 1},
      {"kilobytes below a megabyte", memory(0x28, 0x8200), std::nullopt},
      {"extended size", memory(0x28, 0x7FFF, 65536), 65536},
      {"extended size's top bit is reserved", memory(0x28, 0x7FFF, 0x80010000u), 65536},
      {"extended size of 0", memory(0x28, 0x7FFF, 0), std::nullopt},
      {"0x7FFF in a short structure is itself", memory(0x1B, 0x7FFF), 32767},
      {"too short for a memory device", memory(0x1A, 8192), std::nullopt},
  };
  // Setting the top bit of Size means kilobytes. 0x8400 is 1024 KB, which is 1 MB, while 0x8200 is
  // 512 KB and is dropped. 0x7FFF defers to Extended Size, with that field's top bit masked
  // (0x80010000 gives 65536), but only in structures long enough to have it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SmbiosFacts facts = parse_smbios(c.device, 3, 2);
    if (!c.size_mb) {
      EXPECT_TRUE(facts.memory.empty());
      continue;
    }
    ASSERT_EQ(facts.memory.size(), 1u);
    // The serial is kept only alongside a size that was accepted.
    EXPECT_EQ(facts.memory[0], (SmbiosMemory{.serial = "SN1", .size_mb = *c.size_mb}));
  }
}

TEST(Smbios, TheLastBaseboardCountsAndTheWalkStopsAtTheEnd) {
  const Bytes table = join({
      board("First Maker", "First Board", "AAA111"),
      structure(3, 0x0D, {}, {}),  // a structure without strings: two NUL bytes
      board("  Second Maker ", "Second Board", ""),
      memory(0x28, 4096, 0, "  M-77  "),
      structure(127, 4, {}, {}),
      board("After The End", "Never", "X"),
  });
  // A later baseboard replaces an earlier one, and its maker and the memory serial are trimmed.
  // The type 127 structure ends the walk, so the board after it is never read.
  const SmbiosFacts facts = parse_smbios(table, 3, 2);
  ASSERT_TRUE(facts.board);
  EXPECT_EQ(*facts.board, (SmbiosBoard{.maker = "Second Maker", .product = "Second Board", .serial = ""}));
  EXPECT_EQ(facts.memory, (std::vector<SmbiosMemory>{{.serial = "M-77", .size_mb = 4096}}));
}

TEST(Smbios, BrokenTablesEndTheWalkWithoutReadingPastThem) {
  Bytes unterminated = board("Maker", "Board", "Serial");
  unterminated.resize(unterminated.size() - 4);  // "Serial" loses its tail, the set its end
  const SmbiosFacts cut = parse_smbios(unterminated, 3, 2);
  ASSERT_TRUE(cut.board);
  // The cut serial yields nothing. Maker and product, each fully terminated, survive.
  EXPECT_EQ(*cut.board, (SmbiosBoard{.maker = "Maker", .product = "Board", .serial = ""}));

  Bytes no_set_end = board("Maker", "Board", "Serial");
  no_set_end.pop_back();  // the last string ends, the set doesn't
  const SmbiosFacts open = parse_smbios(join({no_set_end}), 3, 2);
  ASSERT_TRUE(open.board);
  // A string ended by its own NUL is kept even though the set's final NUL is missing.
  EXPECT_EQ(open.board->serial, "Serial");

  const struct {
    const char* name;
    Bytes table;
  } broken[] = {
      {"empty", {}},
      {"shorter than a header", {2, 8, 0}},
      {"length below 4", join({Bytes{2, 3, 0, 0, 0, 0}, board("M", "B", "S")})},
      {"formatted part past the end", Bytes{2, 0x20, 0, 0, 1, 2, 0, 3}},
      {"a lone NUL where the strings start", Bytes{2, 8, 0, 0, 0, 0, 0, 0, 0}},
  };
  // A bad header ends the walk. In the third row, that means the well-formed board after it is
  // never reached, which is why no serial may appear.
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    const SmbiosFacts facts = parse_smbios(c.table, 3, 2);
    EXPECT_TRUE(!facts.board || facts.board->serial.empty());
    EXPECT_TRUE(facts.memory.empty());
  }
}

TEST(Smbios, StringIndexesOutsideTheSetGiveNoText) {
  // String index 0 means no string, and index 9 lies beyond a set of two. Both give empty text.
  const Bytes table = structure(2, 0x0F, {{0x04, 0}, {0x05, 2}, {0x07, 9}}, {"Maker", "Board"});
  const SmbiosFacts facts = parse_smbios(table, 3, 2);
  ASSERT_TRUE(facts.board);
  EXPECT_EQ(*facts.board, (SmbiosBoard{.maker = "", .product = "Board", .serial = ""}));
  // Texts are made valid UTF-8.
  const SmbiosFacts latin1 = parse_smbios(board("Gr\xfcn", "B", "S"), 3, 2);
  // The invalid byte 0xFC becomes U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(latin1.board->maker, "Gr\xef\xbf\xbdn");
}

}  // namespace smbios_test
}  // namespace vantor::test
