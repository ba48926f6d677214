#include "core/install/known_game_folder.h"

#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include "base/atomic_write.h"
#include "base/json.h"
#include "base/log.h"
#include "core/files/install_state.h"
#include "core/install/folder_mark.h"
#include "platform/disk.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

// Far more than a path takes.
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;

struct KnownFolder {
  fs::path folder;
  std::string mark;
};

std::expected<KnownFolder, std::string> decode_known_folder(const json::Value& value) {
  json::Record r(value, "KnownGameFolder");
  (void)r.required<std::uint32_t>("format");
  KnownFolder known{.folder = r.required<std::string>("folder"), .mark = r.required<std::string>("mark")};
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  if (!known.folder.is_absolute()) return std::unexpected("a folder that isn't a full path");
  if (!is_folder_mark(known.mark)) return std::unexpected("a malformed mark");
  return known;
}

// The record, when there is a readable one: one that can't be read names no folder (the next
// remembering writes it anew), and says why in the log.
std::optional<KnownFolder> read_record(const fs::path& record_file) {
  auto bytes = platform::read_whole_file(record_file, kMaxRecordBytes);
  if (!bytes) {
    if (bytes.error() != std::errc::no_such_file_or_directory) {
      log_warn("the record of the game's folder " + record_file.string() + " can't be read (" +
               bytes.error().message() + "); the launcher goes on as if it had none");
    }
    return std::nullopt;
  }
  auto known = json::read<KnownFolder>(*bytes, decode_known_folder);
  if (!known) {
    log_warn("the record of the game's folder " + record_file.string() + " is unreadable (" + known.error() +
             "); the launcher goes on as if it had none");
    return std::nullopt;
  }
  return std::move(*known);
}

// The mark `folder` holds: none when it holds none (or something else at the mark's name), the
// error when the folder can't be read.
std::expected<std::optional<std::string>, std::error_code> read_mark(const fs::path& folder) {
  return read_folder_mark(folder, kGameMarkName);
}

bool cant_enter(const std::error_code& error) {
  return error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory;
}

std::string encode(const KnownFolder& known) {
  std::string out = R"({"folder":)";
  json::append_string(out, known.folder.string());
  out += R"(,"format":1,"mark":)";
  json::append_string(out, known.mark);
  out += '}';
  return out;
}

}  // namespace

GameFolderFinding find_unknown_game_folder(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (ec) return cant_enter(ec) ? GameFolderFinding::Unreachable : GameFolderFinding::Missing;
  if (status.type() != fs::file_type::directory) return GameFolderFinding::Missing;
  return GameFolderFinding::NotKnown;
}

bool holds_none_of_the_game(const fs::path& folder) {
  bool records = false;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != launcher_folder(folder).filename()) return false;
    records = true;
  }
  if (ec) return false;
  return !records || !records_game(load_install_state(folder));
}

GameFolderFinding find_known_game_folder(const fs::path& record_file, const fs::path& folder) {
  const std::optional<KnownFolder> known = read_record(record_file);
  if (!known || known->folder != folder) return GameFolderFinding::NotKnown;
  if (const GameFolderFinding there = find_unknown_game_folder(folder); there != GameFolderFinding::NotKnown) {
    return there;
  }
  auto mark = read_mark(folder);
  // A link at `.vantor` (the player's, in a folder of the player's) neither proves the folder nor
  // disproves it: the next run replaces the link and reads every file again.
  if (!mark && mark.error() == std::errc::too_many_symbolic_link_levels) return GameFolderFinding::NotKnown;
  if (!mark) return cant_enter(mark.error()) ? GameFolderFinding::Unreachable : GameFolderFinding::Missing;
  return *mark == known->mark ? GameFolderFinding::Same : GameFolderFinding::Different;
}

std::expected<void, std::string> remember_game_folder(const fs::path& record_file, const fs::path& folder) {
  if (!folder.is_absolute()) return std::unexpected("the folder isn't a full path");
  auto held = read_mark(folder);
  if (!held) return std::unexpected("its mark can't be read (" + held.error().message() + ")");
  std::string mark;
  if (*held) {
    mark = std::move(**held);
  } else {
    std::optional<std::string> fresh = new_folder_mark();
    if (!fresh) return std::unexpected("the system gave no random bytes for its mark");
    // The mark is on the disk before the record names it: a cut between leaves a mark that the
    // next remembering takes, never a record of a mark that no folder holds.
    if (auto written = write_folder_mark(folder, kGameMarkName, *fresh); !written) {
      return std::unexpected("its mark can't be written (" + written.error().message() + ")");
    }
    mark = std::move(*fresh);
  }
  const std::optional<KnownFolder> known = read_record(record_file);
  if (known && known->folder == folder && known->mark == mark) return {};
  if (auto written = write_file_atomically(record_file, encode({.folder = folder, .mark = mark})); !written) {
    return std::unexpected("the record can't be written (" + written.error().message() + ")");
  }
  return {};
}

bool records_game(const InstallState& install) {
  return install.status == InstallStatus::Ready || !install.files.empty();
}

void forget_game_folder(const fs::path& record_file) {
  std::error_code ignored;
  fs::remove(record_file, ignored);
}

}  // namespace vantor
