/*
 * Turns a `PartMeta` into its compact JSON text and back. `new_part_meta` measures the encoded
 * record to decide whether its ETag may be kept, and `decode_part_meta` reads through `json::read`
 * with a strict `json::Record`.
 */
#include "core/install/part_meta.h"

#include <utility>

#include "base/json.h"

namespace vantor {

std::string encode_part_meta(const PartMeta& meta) {
  // Written by hand because the key order is part of the format (json::dump_compact sorts).
  std::string out = "{\"etag\":";
  out += json::dump_compact(json::Value(meta.etag));
  out += ",\"size\":";
  out += std::to_string(meta.size);
  out += ",\"md5\":";
  out += json::dump_compact(json::Value(meta.md5));
  out += ",\"sha256\":";
  out += json::dump_compact(json::Value(meta.sha256));
  out += '}';
  return out;
}

PartMeta new_part_meta(std::string etag, std::uint64_t size, std::string md5, std::string sha256) {
  PartMeta meta{.etag = std::move(etag), .size = size, .md5 = std::move(md5), .sha256 = std::move(sha256)};
  // The record is measured once, with its ETag. When it is too long, only the ETag is cleared and
  // the shorter record is not measured again.
  if (encode_part_meta(meta).size() > kPartMetaLimit) meta.etag.clear();
  return meta;
}

std::expected<PartMeta, std::string> decode_part_meta(std::string_view text) {
  return json::read<PartMeta>(text, [](const json::Value& v) -> std::expected<PartMeta, std::string> {
    json::Record r(v, "PartMeta");
    PartMeta meta{
        .etag = r.required<std::string>("etag"),
        .size = r.required<std::uint64_t>("size"),
        .md5 = r.required<std::string>("md5"),
        .sha256 = r.required<std::string>("sha256"),
    };
    // `finish` gives the verdict on the whole record. A failing one becomes the decoder's error,
    // and the fields read above are dropped.
    if (auto done = r.finish(); !done) return std::unexpected(done.error());
    return meta;
  });
}

}  // namespace vantor
