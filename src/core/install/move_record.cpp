/*
 * Keeps a move's record and the list of folders moves left behind as small JSON files, written by
 * hand here and read back through json::Record, which gathers field errors until finish is called.
 * save_move_record refuses paths that aren't UTF-8, writes the record atomically and syncs its
 * folder. load_move_record deletes a record it can't read. forget_move_record deletes the record,
 * syncs, and only then takes the marks out of folders not given up. remember_move_leftover loads
 * the list, skips a mark already listed, drops the oldest past the cap and saves it back; saving
 * an empty list deletes the file.
 */
#include "core/install/move_record.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/atomic_write.h"
#include "base/json.h"
#include "base/log.h"
#include "base/utf8.h"
#include "core/files/install_state.h"
#include "core/files/record_file.h"
#include "core/install/folder_mark.h"
#include "core/install/folder_texts.h"
#include "platform/disk.h"
#include "platform/file_copy.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

// These exact texts are both written by move_phase_name and matched by decode_move_record, so a
// change to one side must go to the other.
constexpr std::string_view kStartingPhase = "starting";
constexpr std::string_view kMovingPhase = "moving";
constexpr std::string_view kMovedPhase = "moved";
// Far more than two paths take.
constexpr std::uint64_t kMaxMoveRecordBytes = 256 * 1024;

// Adds a `<name>_device` and a `<name>_inode` field as bare numbers, so read_identity finds both
// or neither: for "from" with device 5 and inode 12 it appends `,"from_device":5,"from_inode":12`.
// Nothing is written when the identity is absent. The leading comma relies on earlier fields.
void append_identity(std::string& out, std::string_view name, const std::optional<platform::FolderIdentity>& id) {
  if (!id) return;
  out += ",\"";
  out += name;
  out += "_device\":" + std::to_string(id->device) + ",\"";
  out += name;
  out += "_inode\":" + std::to_string(id->inode);
}

// Format 2 adds the folders' identities, their marks and what the player gave up; a record of
// format 1 (an earlier launcher's) has none of them.
std::string encode_move_record(const MoveRecord& record) {
  // Any field that only format 2 carries, or the Starting phase, makes the record format 2; a
  // Moving or Moved record with none of them still writes format 1.
  const bool format_two = record.from_identity || record.to_identity || !record.from_mark.empty() ||
                          !record.to_mark.empty() || record.from_given_up || record.to_given_up ||
                          record.phase == MoveRecord::Phase::Starting;
  std::string out = format_two ? "{\"format\":2,\"phase\":\"" : "{\"format\":1,\"phase\":\"";
  out += move_phase_name(record.phase);
  out += "\",\"from\":";
  json::append_string(out, record.from.string());
  out += ",\"to\":";
  json::append_string(out, record.to.string());
  out += ",\"made_target\":";
  out += record.made_target ? "true" : "false";
  append_identity(out, "from", record.from_identity);
  append_identity(out, "to", record.to_identity);
  // A mark is written only when it isn't empty; read_mark reads an absent mark as empty.
  for (const auto& [name, mark] : {std::pair{"from_mark", &record.from_mark}, std::pair{"to_mark", &record.to_mark}}) {
    if (mark->empty()) continue;
    out += ",\"";
    out += name;
    out += "\":";
    json::append_string(out, *mark);
  }
  // Written only when true; the decoder defaults both to false.
  if (record.from_given_up) out += ",\"from_given_up\":true";
  if (record.to_given_up) out += ",\"to_given_up\":true";
  out += '}';
  return out;
}

std::optional<platform::FolderIdentity> read_identity(json::Record& r, const std::string& name) {
  const auto device = r.optional<std::optional<std::uint64_t>>(name + "_device");
  const auto inode = r.optional<std::optional<std::uint64_t>>(name + "_inode");
  // Neither field means no identity, as in a format 1 record. Only one of them fails the record,
  // and finish reports it.
  if (!device && !inode) return std::nullopt;
  if (!device || !inode) {
    r.fail("half an identity for `" + name + "`");
    return std::nullopt;
  }
  return platform::FolderIdentity{.device = *device, .inode = *inode};
}

std::string read_mark(json::Record& r, const std::string& name) {
  // An absent mark is allowed; a present one must pass is_folder_mark.
  std::string mark = r.optional<std::optional<std::string>>(name).value_or("");
  if (!mark.empty() && !is_folder_mark(mark)) r.fail("a malformed `" + name + "`");
  return mark;
}

std::expected<MoveRecord, std::string> decode_move_record(const json::Value& value) {
  json::Record r(value, "MoveRecord");
  (void)r.required<std::uint32_t>("format");
  const auto phase = r.required<std::string>("phase");
  MoveRecord record{.from = r.required<std::string>("from"),
                    .to = r.required<std::string>("to"),
                    .made_target = r.required<bool>("made_target"),
                    .from_identity = read_identity(r, "from"),
                    .to_identity = read_identity(r, "to"),
                    .from_mark = read_mark(r, "from_mark"),
                    .to_mark = read_mark(r, "to_mark"),
                    .from_given_up = r.optional<bool>("from_given_up", false),
                    .to_given_up = r.optional<bool>("to_given_up", false)};
  // Field errors are reported before the phase is checked. The phase must match one of the three
  // texts exactly, so "Moving" is unknown.
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  if (phase == kStartingPhase) {
    record.phase = MoveRecord::Phase::Starting;
  } else if (phase == kMovingPhase) {
    record.phase = MoveRecord::Phase::Moving;
  } else if (phase == kMovedPhase) {
    record.phase = MoveRecord::Phase::Moved;
  } else {
    return std::unexpected("unknown phase `" + phase + "`");
  }
  // Relative folders are refused even when everything else decodes.
  if (!record.from.is_absolute() || !record.to.is_absolute()) return std::unexpected("a folder that isn't a full path");
  return record;
}

// The record at `file`, or why it can't be had: empty when there is none.
std::expected<MoveRecord, std::string> read_move_record(const fs::path& file) {
  // Reading is capped at kMaxMoveRecordBytes. An empty error means there is no file, which
  // load_move_record relies on to tell "no record" from "unreadable".
  return read_record_file<MoveRecord>(file, kMaxMoveRecordBytes, decode_move_record);
}

// A list of leftovers is short: a move adds at most one folder, and every start clears those
// that are back. The oldest go beyond this.
constexpr std::size_t kMaxLeftovers = 16;
constexpr std::uint64_t kMaxLeftoversBytes = 256 * 1024;

std::string encode_leftovers(const std::vector<MoveLeftover>& leftovers) {
  // Leftovers are always written as format 1, and each entry always carries its mark.
  std::string out = "{\"format\":1,\"folders\":[";
  for (std::size_t i = 0; i < leftovers.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"folder\":";
    json::append_string(out, leftovers[i].folder.string());
    out += ",\"made_by_launcher\":";
    out += leftovers[i].made_by_launcher ? "true" : "false";
    out += ",\"mark\":";
    json::append_string(out, leftovers[i].mark);
    append_identity(out, "folder", leftovers[i].identity);
    out += '}';
  }
  out += "]}";
  return out;
}

std::expected<MoveLeftover, std::string> decode_leftover(const json::Value& value) {
  json::Record r(value, "MoveLeftover");
  MoveLeftover leftover{.folder = r.required<std::string>("folder"),
                        .mark = r.required<std::string>("mark"),
                        .made_by_launcher = r.required<bool>("made_by_launcher"),
                        .identity = read_identity(r, "folder")};
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  if (!leftover.folder.is_absolute()) return std::unexpected("a folder that isn't a full path");
  if (!is_folder_mark(leftover.mark)) return std::unexpected("a malformed `mark`");
  return leftover;
}

std::expected<std::vector<MoveLeftover>, std::string> decode_leftovers(const json::Value& value) {
  json::Record r(value, "MoveLeftovers");
  (void)r.required<std::uint32_t>("format");
  const auto folders = r.required<std::vector<json::Value>>("folders");
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  std::vector<MoveLeftover> out;
  for (const json::Value& folder : folders) {
    auto leftover = decode_leftover(folder);
    if (!leftover) return std::unexpected(leftover.error());
    out.push_back(std::move(*leftover));
  }
  return out;
}

}  // namespace

// Moved, and any value outside the enum, falls through to kMovedPhase.
std::string_view move_phase_name(MoveRecord::Phase phase) {
  switch (phase) {
    case MoveRecord::Phase::Starting:
      return kStartingPhase;
    case MoveRecord::Phase::Moving:
      return kMovingPhase;
    case MoveRecord::Phase::Moved:
      break;
  }
  return kMovedPhase;
}

std::expected<void, std::string> save_move_record(const MoveRecord& record, const fs::path& file) {
  // Every failure reaches the player as move_unrecorded_text built from its error code.
  auto failed = [](const std::error_code& err) { return std::unexpected(move_unrecorded_text(err)); };
  // A path that isn't valid UTF-8 is refused with illegal_byte_sequence before anything is
  // written, so the file on disk stays as it was.
  if (!is_valid_utf8(record.from.string()) || !is_valid_utf8(record.to.string())) {
    return failed(std::make_error_code(std::errc::illegal_byte_sequence));
  }
  if (auto written = write_file_atomically(file, encode_move_record(record)); !written) return failed(written.error());
  // The record's new name must reach the disk before any file moves on the strength of it.
  if (auto synced = platform::sync_file_system(file.parent_path()); !synced) return failed(synced.error());
  return {};
}

std::optional<MoveRecord> load_move_record(const fs::path& file) {
  auto record = read_move_record(file);
  if (record) return std::move(*record);
  // A non-empty error means a file that exists but can't be decoded. forget_move_record then fails
  // to read it too, so it only deletes the file and leaves any marks in place.
  if (!record.error().empty()) {
    log_warn("the move record " + record.error() + "; deleted");
    forget_move_record(file);
  }
  return std::nullopt;
}

void forget_move_record(const fs::path& file) {
  // The record is read before it is deleted, because only it names the marks. An unreadable record
  // leaves every mark where it is.
  const auto record = read_move_record(file);
  std::error_code ec;
  fs::remove(file, ec);
  if (!record || (record->from_mark.empty() && record->to_mark.empty())) return;
  // The record's deletion reaches the disk before its marks go: a mark a cut leaves behind is
  // never read again, while a record without its marks couldn't prove its folders.
  if (auto synced = platform::sync_file_system(file.parent_path()); !synced) return;
  for (const MoveSide side : {MoveSide::From, MoveSide::To}) {
    // remove_mark deletes a mark only from a folder that holds that very mark.
    if (!record->given_up(side)) move_marks::remove_mark(record->folder(side), record->mark(side));
  }
}

namespace move_marks {

fs::path mark_path(const platform::HeldFolder& folder) {
  return launcher_folder(folder.path()) / kMoveMarkName;
}

bool holds_mark(const platform::HeldFolder& folder, const std::string& mark) {
  // An empty mark never matches, so a format 1 record's folders are never proven.
  if (mark.empty()) return false;
  const auto held = read_folder_mark(folder.path(), kMoveMarkName);
  // Both levels of the read's result must hold a value, and the text must equal `mark` exactly.
  return held && *held && **held == mark;
}

void remove_mark(const fs::path& name, const std::string& mark) {
  auto held = platform::hold_same_folder(name, nullptr);
  // A folder that can't be held, or holds another mark, keeps its file; a failed delete is
  // ignored.
  if (!held || !holds_mark(*held, mark)) return;
  std::error_code ignored;
  fs::remove(mark_path(*held), ignored);
}

}  // namespace move_marks

fs::path move_leftovers_file(const fs::path& record_file) {
  // The list sits beside the move record, in the same folder.
  return record_file.parent_path() / "move-leftovers.json";
}

std::vector<MoveLeftover> load_move_leftovers(const fs::path& file) {
  auto bytes = platform::read_whole_file(file, kMaxLeftoversBytes);
  if (!bytes) {
    // A missing file is the usual "no leftovers" case and isn't logged; any other read error is.
    if (bytes.error() != std::errc::no_such_file_or_directory) {
      log_warn("the list of folders moves left can't be read: " + bytes.error().message());
    }
    return {};
  }
  // One bad entry makes the whole list unreadable, and the list is then taken as empty.
  auto leftovers = json::read<std::vector<MoveLeftover>>(*bytes, decode_leftovers);
  if (!leftovers) {
    log_warn("the list of folders moves left is unreadable (" + leftovers.error() + ")");
    return {};
  }
  return std::move(*leftovers);
}

std::expected<void, std::error_code> save_move_leftovers(const std::vector<MoveLeftover>& leftovers,
                                                         const fs::path& file) {
  if (leftovers.empty()) {
    std::error_code ec;
    // fs::remove reports no error for a file that is already gone, so an empty list with no file
    // succeeds.
    fs::remove(file, ec);
    if (ec) return std::unexpected(ec);
  } else {
    for (const MoveLeftover& leftover : leftovers) {
      if (!is_valid_utf8(leftover.folder.string())) {
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
      }
    }
    if (auto written = write_file_atomically(file, encode_leftovers(leftovers)); !written) return written;
  }
  // The folder is synced after a deletion as well as after a write, so either change is durable on
  // return.
  if (auto synced = platform::sync_file_system(file.parent_path()); !synced) return std::unexpected(synced.error());
  return {};
}

void remember_move_leftover(const fs::path& record_file, const MoveLeftover& leftover) {
  if (leftover.mark.empty()) return;  // nothing could ever prove the folder
  const fs::path file = move_leftovers_file(record_file);
  std::vector<MoveLeftover> leftovers = load_move_leftovers(file);
  for (const MoveLeftover& known : leftovers) {
    // Entries are matched by mark alone: the same mark under another folder name is not added
    // again.
    if (known.mark == leftover.mark) return;
  }
  leftovers.push_back(leftover);
  // With 16 entries listed, a 17th erases the first, which is the oldest, since new ones are
  // always appended.
  if (leftovers.size() > kMaxLeftovers) leftovers.erase(leftovers.begin());
  // On failure the list on disk stays as it was, so this folder is never cleared by a later start.
  if (auto saved = save_move_leftovers(leftovers, file); !saved) {
    log_warn("couldn't remember " + leftover.folder.string() +
             " for a later start to clear: " + saved.error().message());
    return;
  }
  log_info("remembered " + leftover.folder.string() + " for a later start to clear what the move left there");
}

}  // namespace vantor
