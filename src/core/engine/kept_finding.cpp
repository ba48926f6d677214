#include "core/engine/kept_finding.h"

#include <string>
#include <system_error>

#include "base/atomic_write.h"
#include "base/json.h"
#include "base/log.h"
#include "platform/disk.h"

namespace vantor {
namespace {

// Far beyond a finding's sentence and names.
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;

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
                           {"can_set_aside", found.can_set_aside}};
  if (auto written = write_file_atomically(file, json::dump_compact(record)); !written) {
    log_warn("what others can change of the game couldn't be kept in " + file.string() + ": " +
             written.error().message());
  }
}

OpenFinding finding_kept_at_home(const LauncherDirs& dirs, const std::filesystem::path& install_dir) {
  auto bytes = platform::read_whole_file(kept_finding_file(dirs), kMaxRecordBytes);
  if (!bytes) return {};
  auto value = json::parse_strict(*bytes);
  if (!value) return {};
  json::Record r(*value, "GameFinding");
  const auto folder = r.required<std::string>("install_dir");
  OpenFinding found{.kind = open_kind_named(r.required<std::string>("kind")),
                    .text = r.required<std::string>("text"),
                    .place = r.optional<std::string>("place"),
                    .owner = r.optional<std::string>("owner"),
                    .can_set_aside = r.optional<bool>("can_set_aside", false)};
  if (!r.finish() || found.text.empty() || std::filesystem::path(folder) != install_dir) return {};
  return found;
}

}  // namespace vantor
