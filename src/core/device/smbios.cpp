/*
 * Walks an SMBIOS structure table and collects the system UUID, the board texts and the memory
 * modules into an SmbiosFacts. parse_smbios steps from structure to structure by each one's length
 * byte and string set. It wraps each structure in a Structure view (its formatted bytes and
 * decoded strings) and hands it to use, which reads fields by offset. Later system and baseboard
 * structures replace earlier ones, while memory modules accumulate in table order.
 */
#include "core/device/smbios.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "base/utf8.h"

namespace vantor {

namespace {

// Structure type numbers that use switches on; a structure of type 127 also ends the walk.
constexpr std::uint8_t kSystem = 1;
constexpr std::uint8_t kBaseboard = 2;
constexpr std::uint8_t kMemoryDevice = 17;
constexpr std::uint8_t kEndOfTable = 127;

// One structure: its formatted part and its strings.
struct Structure {
  std::span<const std::uint8_t> formatted;
  std::vector<std::string> strings;

  [[nodiscard]] std::uint8_t type() const { return formatted[0]; }
  [[nodiscard]] std::size_t length() const { return formatted.size(); }
  // Fields are read little-endian: bytes 0x34 0x12 at `at` give 0x1234. Callers check the
  // structure's length before reading an offset.
  [[nodiscard]] std::uint16_t word(std::size_t at) const {
    return static_cast<std::uint16_t>(formatted[at] | (formatted[at + 1] << 8));
  }
  [[nodiscard]] std::uint32_t dword(std::size_t at) const {
    return static_cast<std::uint32_t>(word(at)) | (static_cast<std::uint32_t>(word(at + 2)) << 16);
  }
  // The text a string field names: 1-based; 0 or past the set is none.
  [[nodiscard]] std::string text(std::size_t at) const {
    const std::uint8_t index = formatted[at];
    if (index == 0 || index > strings.size()) return {};
    return strings[index - 1];
  }
};

// With little_endian_fields set, the first three fields are byte-reversed before printing. Stored
// bytes 00 11 22 33 44 55 66 77 88 ... FF give "33221100-5544-7766-8899-AABBCCDDEEFF". The hyphens
// before bytes 4, 6, 8 and 10 make the 8-4-4-4-12 groups.
std::string uuid_text(std::span<const std::uint8_t> stored, bool little_endian_fields) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = stored[i];
  if (little_endian_fields) {
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

// The module's size in MB, or none when the slot is empty or the size unknown.
std::optional<std::uint64_t> memory_size_mb(const Structure& s) {
  // A set top bit means the size is in KB. For example, 0x8800 is 2048 KB, so 2 MB, while 0x8200
  // (512 KB) rounds down to 0 and is dropped. The value 0x7FFF defers to the 31-bit extended size
  // at 0x1C when the structure is long enough to hold it.
  const std::uint16_t size = s.word(0x0C);
  if (size == 0 || size == 0xFFFF) return std::nullopt;
  if (size == 0x7FFF && s.length() >= 0x20) {
    const std::uint32_t extended = s.dword(0x1C) & 0x7FFFFFFFu;
    if (extended == 0) return std::nullopt;
    return extended;
  }
  if (size == 0x7FFF) return 0x7FFF;
  if ((size & 0x8000) != 0) {
    const std::uint64_t mb = (size & 0x7FFFu) / 1024u;
    if (mb == 0) return std::nullopt;
    return mb;
  }
  return size;
}

void use(const Structure& s, bool little_endian_uuid, SmbiosFacts& facts) {
  switch (s.type()) {
    case kSystem:
      // The UUID is reset first, so a later system structure too short for a UUID leaves none
      // instead of an earlier one's.
      facts.system_uuid.reset();
      if (s.length() >= 0x18) facts.system_uuid = uuid_text(s.formatted.subspan(0x08, 16), little_endian_uuid);
      break;
    case kBaseboard: {
      SmbiosBoard board;
      if (s.length() > 4) board.maker = s.text(0x04);
      if (s.length() > 5) board.product = s.text(0x05);
      if (s.length() >= 8) board.serial = s.text(0x07);
      facts.board = std::move(board);
      break;
    }
    case kMemoryDevice:
      // 0x1B bytes cover both the size word at 0x0C and the serial's string index at 0x18.
      if (s.length() >= 0x1B) {
        if (auto size = memory_size_mb(s)) facts.memory.push_back({.serial = s.text(0x18), .size_mb = *size});
      }
      break;
    default:
      break;
  }
}

}  // namespace

SmbiosFacts parse_smbios(std::span<const std::uint8_t> table, std::uint8_t major, std::uint8_t minor) {
  // For example, versions 2.6 and 3.0 swap the UUID fields, while 2.5 does not.
  const bool little_endian_uuid = major > 2 || (major == 2 && minor >= 6);
  SmbiosFacts facts;
  std::size_t pos = 0;
  // A 4-byte header must remain. A length below 4, or one running past the table's end, stops the
  // walk, so no field read leaves the table.
  while (table.size() - pos >= 4) {
    const std::size_t length = table[pos + 1];
    if (length < 4 || length > table.size() - pos) break;
    Structure s{.formatted = table.subspan(pos, length), .strings = {}};

    // The string set: NUL-terminated strings ending with an empty one; with no strings at all,
    // two NUL bytes. A set that the table's end cuts off keeps its complete strings and ends
    // the walk.
    std::size_t at = pos + length;
    bool terminated = false;
    // A NUL right after the formatted part means the structure has no strings. The set is complete
    // only if a second NUL follows.
    if (at < table.size() && table[at] == 0) {
      terminated = at + 1 < table.size() && table[at + 1] == 0;
      at += 2;
    } else {
      while (at < table.size()) {
        std::size_t end = at;
        while (end < table.size() && table[end] != 0) ++end;
        // A string that the table's end cuts off is dropped, and terminated stays false.
        if (end == table.size()) break;
        if (end == at) {
          terminated = true;
          ++at;
          break;
        }
        const std::string_view raw(reinterpret_cast<const char*>(table.data() + at), end - at);
        s.strings.emplace_back(trim_unicode_space(to_valid_utf8(raw)));
        at = end + 1;
      }
    }
    use(s, little_endian_uuid, facts);
    // An unterminated set gives no reliable start for the next structure, so the walk stops there.
    if (!terminated || s.type() == kEndOfTable) break;
    pos = at;
  }
  return facts;
}

}  // namespace vantor
