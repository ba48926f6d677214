#include "core/engine/kept_finding.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/atomic_write.h"
#include "base/guarded.h"
#include "base/json.h"
#include "base/log.h"
#include "platform/disk.h"

namespace vantor {
namespace {

// Far beyond a finding's sentence and names.
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;

// Says what is wrong with the kept record, once for each record and each reason: the start, the
// install-status refresh and every PLAY read it, and it stays as it is until the next finding, or
// its end, writes it again. The last one said is remembered (as a hash, so that the record
// isn't kept).
void say_once(const std::filesystem::path& file, std::string_view record, const std::string& what) {
  static Guarded<std::optional<std::size_t>> last_said;
  const std::size_t key = std::hash<std::string>{}(file.string() + '\n' + what + '\n' + std::string(record));
  if (std::exchange(*last_said.lock(), key) != key) {
    log_warn("what others can change of the game, kept in " + file.string() + ", " + what);
  }
}

}  // namespace

std::filesystem::path kept_finding_file(const LauncherDirs& dirs) {
  return dirs.data / "game-finding.json";
}

void keep_finding_at_home(const LauncherDirs& dirs, const std::filesystem::path& install_dir,
                          const OpenFinding& found) {
  const std::filesystem::path file = kept_finding_file(dirs);
  if (found.empty()) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return;
  }
  const json::Value record{{"install_dir", install_dir.string()},
                           {"kind", std::string(open_kind_name(found.kind))},
                           {"text", found.text},
                           {"place", found.place},
                           {"owner", found.owner},
                           {"can_set_aside", found.can_set_aside},
                           {"repair_removes", found.repair_removes}};
  if (auto written = write_file_atomically(file, json::dump_compact(record)); !written) {
    log_warn("what others can change of the game couldn't be kept in " + file.string() + ": " +
             written.error().message());
  }
}

OpenFinding finding_kept_at_home(const LauncherDirs& dirs, const std::filesystem::path& install_dir) {
  const std::filesystem::path file = kept_finding_file(dirs);
  auto bytes = platform::read_whole_file(file, kMaxRecordBytes);
  if (!bytes) {
    // None is kept: nothing stood in the game's way when the launcher last looked.
    if (bytes.error() != std::errc::no_such_file_or_directory) {
      say_once(file, {}, "can't be read (" + bytes.error().message() + "); the checks of the game find it again");
    }
    return {};
  }
  // The file stays as it is until the next finding, or its end, writes it again.
  const auto unreadable = [&](const std::string& why) {
    say_once(file, *bytes, "is unreadable (" + why + "); the checks of the game find it again");
    return OpenFinding{};
  };
  auto value = json::parse_strict(*bytes);
  if (!value) return unreadable(value.error());
  json::Record r(*value, "GameFinding");
  const auto folder = r.required<std::string>("install_dir");
  const auto kind = r.required<std::string>("kind");
  OpenFinding found{.kind = open_kind_named(kind),
                    .text = r.required<std::string>("text"),
                    .place = r.optional<std::string>("place"),
                    .owner = r.optional<std::string>("owner"),
                    .can_set_aside = r.optional<bool>("can_set_aside", false),
                    .repair_removes = r.optional<bool>("repair_removes", false)};
  if (auto done = r.finish(); !done) return unreadable(done.error());
  if (found.text.empty()) return unreadable("a finding without its sentence");
  // Kept for one folder: any other the launcher points at is judged on its own.
  if (std::filesystem::path(folder) != install_dir) return {};
  if (open_kind_name(found.kind) != kind) {
    // Read as the player's own folder, whose way out (a check) is always safe to offer.
    say_once(file, *bytes,
             "names a kind of finding this launcher doesn't know; it stands as a folder of the player's own until "
             "the checks of the game look again");
  }
  return found;
}

}  // namespace vantor
