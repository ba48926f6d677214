#pragma once

// The record kept beside a partial download: D.part.meta says which listed file the bytes of
// D.part belong to, so a resume never appends to the bytes of another build's file.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vantor {

struct PartMeta {
  std::string etag;  // the ETag of the full answer that started the .part; "" when it had none
  std::uint64_t size = 0;
  std::string md5;
  std::string sha256;

  friend bool operator==(const PartMeta&, const PartMeta&) = default;
};

// The longest record a reader takes: a larger one is no record.
inline constexpr std::size_t kPartMetaLimit = 4'096;

// The record for a new D.part. An ETag so long that the record would not fit in kPartMetaLimit
// is not kept: the resume then goes without If-Range and the checksums prove the bytes.
[[nodiscard]] PartMeta new_part_meta(std::string etag, std::uint64_t size, std::string md5, std::string sha256);

// Compact JSON with the keys in the order etag, size, md5, sha256.
[[nodiscard]] std::string encode_part_meta(const PartMeta& meta);

// Strict: every key required, the reader's texts name "struct PartMeta".
[[nodiscard]] std::expected<PartMeta, std::string> decode_part_meta(std::string_view text);

}  // namespace vantor
