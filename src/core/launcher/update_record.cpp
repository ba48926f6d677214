#include "core/launcher/update_record.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/atomic_write.h"
#include "base/hex.h"
#include "base/json.h"
#include "base/log.h"
#include "core/files/record_file.h"
#include "platform/disk.h"
#include "platform/file_copy.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPlacingPhase = "placing";
constexpr std::string_view kStartingPhase = "starting";
// A path and a few short fields.
constexpr std::uint64_t kMaxUpdateRecordBytes = 64 * 1024;

// The program's path is kept as the hex of its bytes: a path that isn't valid UTF-8 is kept
// exactly, so that the new program knows itself by it.
std::string encode_update_record(const UpdateRecord& record) {
  std::string out = "{\"format\":1,\"phase\":\"";
  out += record.phase == UpdateRecord::Phase::Placing ? kPlacingPhase : kStartingPhase;
  out += "\",\"program\":\"" + to_hex(record.program.native()) + "\",\"version\":";
  json::append_string(out, record.version);
  out += ",\"sha256\":\"" + record.sha256 + "\",\"size\":" + std::to_string(record.size) + "}";
  return out;
}

std::expected<UpdateRecord, std::string> decode_update_record(const json::Value& value) {
  json::Record r(value, "UpdateRecord");
  (void)r.required<std::uint32_t>("format");
  const auto phase = r.required<std::string>("phase");
  const auto program = r.required<std::string>("program");
  UpdateRecord record{.version = r.required<std::string>("version"),
                      .sha256 = r.required<std::string>("sha256"),
                      .size = r.required<std::uint64_t>("size")};
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  if (phase == kPlacingPhase) {
    record.phase = UpdateRecord::Phase::Placing;
  } else if (phase == kStartingPhase) {
    record.phase = UpdateRecord::Phase::Starting;
  } else {
    return std::unexpected("unknown phase `" + phase + "`");
  }
  const auto bytes = parse_hex(program);
  if (!bytes || bytes->empty()) return std::unexpected("a malformed `program`");
  record.program = std::string(bytes->begin(), bytes->end());
  if (!record.program.is_absolute() || !record.program.has_filename()) {
    return std::unexpected("a program that isn't a full path");
  }
  if (record.sha256.size() != 64 || !std::ranges::all_of(record.sha256, is_hex_digit)) {
    return std::unexpected("a malformed `sha256`");
  }
  return record;
}

// The record at `file`, or why it can't be had: empty when there is none.
std::expected<UpdateRecord, std::string> read_update_record(const fs::path& file) {
  return read_record_file<UpdateRecord>(file, kMaxUpdateRecordBytes, decode_update_record);
}

}  // namespace

std::expected<void, std::error_code> save_update_record(const UpdateRecord& record, const fs::path& file) {
  if (auto written = write_file_atomically(file, encode_update_record(record)); !written) {
    return std::unexpected(written.error());
  }
  // Its name reaches the disk before any file beside the program changes on the strength of it.
  return platform::sync_file_system(file.parent_path());
}

std::optional<UpdateRecord> load_update_record(const fs::path& file) {
  auto record = read_update_record(file);
  if (record) return std::move(*record);
  if (!record.error().empty()) {
    log_warn("the launcher update record " + record.error() + "; deleted");
    forget_update_record(file);
  }
  return std::nullopt;
}

void forget_update_record(const fs::path& file) {
  std::error_code ec;
  if (fs::remove(file, ec)) (void)platform::sync_file_system(file.parent_path());
}

fs::path program_started_as(const fs::path& running, const fs::path& record_file) {
  const auto record = read_update_record(record_file);
  if (record && record->phase == UpdateRecord::Phase::Starting) {
    fs::path next = record->program;
    next += ".new";
    if (next == running) return record->program;
  }
  return running;
}

}  // namespace vantor
