#include "core/launcher/removal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>

#include "base/atomic_write.h"
#include "base/log.h"
#include "core/files/install_state.h"
#include "core/files/manifest.h"
#include "core/files/signed.h"
#include "core/install/download.h"
#include "core/install/install.h"
#include "platform/cleanup.h"
#include "platform/disk.h"
#include "platform/system.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

// The launcher's home folders, once each.
std::vector<fs::path> home_folders(const LauncherDirs& dirs) {
  if (dirs.data == dirs.config) return {dirs.config};
  return {dirs.config, dirs.data};
}

// A directory entry that is neither a folder nor a link: the only kind ever deleted here.
bool is_regular_entry(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

void remove_regular_file(const fs::path& path) {
  std::error_code ignored;
  if (is_regular_entry(path)) fs::remove(path, ignored);
}

// Removes `folder` when it is a real, empty folder.
void remove_empty_folder(const fs::path& folder) {
  std::error_code ignored;
  if (is_real_folder(folder)) fs::remove(folder, ignored);  // refuses a folder that isn't empty
}

// Deletes every regular file directly in `folder` (sub-folders are not entered), then the folder
// when that left it empty.
void empty_flat_folder(const fs::path& folder) {
  if (!is_real_folder(folder)) return;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    files.push_back(it->path());
  }
  for (const fs::path& file : files) remove_regular_file(file);
  remove_empty_folder(folder);
}

// The launcher's home files in `folder`, by name.
std::vector<std::string> home_names_in(const LauncherDirs& dirs, const fs::path& folder, SignInFiles sign_in) {
  std::vector<std::string> names;
  for (const LauncherDirs::HomeFile& file : dirs.home_files()) {
    if (file.path.parent_path() != folder || (file.sign_in && sign_in == SignInFiles::Spare)) continue;
    names.push_back(file.path.filename().string());
  }
  return names;
}

// The temporary files directly in `folder` that atomic writes of a file named in `names` left, for
// `doomed` to say which of them go (by the process id in their name).
template <class Doomed>
std::vector<fs::path> leftover_temporaries(const fs::path& folder, const std::vector<std::string>& names,
                                           const Doomed& doomed) {
  std::vector<fs::path> found;
  if (!is_real_folder(folder)) return found;
  std::set<std::string, std::less<>> stems;
  for (const std::string& name : names) {
    for (std::string& stem : atomic_write_temp_stems(name)) stems.insert(std::move(stem));
  }
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto stem = atomic_write_temp_stem(name);
    if (!stem || !stems.contains(*stem)) continue;
    std::uint64_t pid = 0;
    const std::string_view digits = std::string_view(name).substr(stem->size() + 4);  // after ".tmp"
    const auto [end_of_number, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    const bool a_pid = error == std::errc() && end_of_number == digits.data() + digits.size() && pid <= UINT32_MAX;
    if (doomed(a_pid ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(pid)) : std::nullopt) &&
        is_regular_entry(it->path())) {
      found.push_back(it->path());
    }
  }
  return found;
}

// More entries than this are not counted.
constexpr std::uint64_t kMaxCountedEntries = 100'000;

// The entry a listed path names inside the install folder (`root`, its real path), reached
// through no link; the entry itself may be anything, a link included. None for a path that
// breaks the list's rules or leads through a link.
std::optional<fs::path> listed_entry(const fs::path& install_folder, const fs::path& root, std::string_view listed) {
  if (!check_file_list_path(listed)) return std::nullopt;
  const auto slash = listed.rfind('/');
  if (slash == std::string_view::npos) return root / listed;
  auto parent = check_inside_install_folder(install_folder, listed.substr(0, slash));
  if (!parent) return std::nullopt;
  return *parent / listed.substr(slash + 1);
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Whether the entry at `path` (not followed) belongs to another user than this one and root.
bool others_own(const fs::path& path) {
  const auto info = platform::look_at(path);
  return info && info->others_own;
}

// Files and links anywhere below `root`, not entering linked folders, at most kMaxCountedEntries,
// by whose they are and whether they lie in the launcher's folder of what it set aside; those that
// `skip` names aren't counted.
template <class Skip>
std::vector<OthersLeft> count_entries_below(const fs::path& root, const Skip& skip) {
  const fs::path aside = set_aside_folder(root);
  std::map<std::tuple<bool, std::string, bool>, std::uint64_t> counts;  // (another's, owner, set aside)
  std::map<std::uint32_t, std::string> names;
  std::uint64_t count = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const auto info = platform::look_at(it->path());
    if (!info || info->kind == platform::EntryKind::Folder || skip(it->path(), *info)) continue;
    std::string owner;
    if (!info->mine) {
      auto [named, fresh] = names.try_emplace(info->owner);
      if (fresh) named->second = platform::account_name(info->owner);
      owner = named->second;
    }
    const fs::path relative = it->path().lexically_relative(aside);
    const bool set_aside = !relative.empty() && *relative.begin() != "..";
    ++counts[{!info->mine, owner, set_aside}];
    if (++count >= kMaxCountedEntries) break;
  }
  std::vector<OthersLeft> out;
  out.reserve(counts.size());
  for (const auto& [key, files] : counts) {
    out.push_back(OthersLeft{.owner = std::get<1>(key), .set_aside = std::get<2>(key), .files = files});
  }
  return out;
}

}  // namespace

GameFilesRemoval remove_game_files(const fs::path& install_folder) {
  GameFilesRemoval out;
  const InstallState state = load_install_state(install_folder);
  if (auto root = platform::canonical_path(install_folder)) {
    for (const auto& [path, record] : state.files) {
      auto entry = listed_entry(install_folder, *root, path);
      if (!entry || !is_regular_entry(*entry) || others_own(*entry)) continue;
      std::error_code ec;
      if (fs::remove(*entry, ec)) ++out.removed;
      remove_empty_parents(*entry, install_folder);
    }
    // A download under way may be recorded, listed, or both.
    std::vector<std::string_view> with_parts(state.parts.begin(), state.parts.end());
    for (const auto& [path, record] : state.files) with_parts.push_back(path);
    for (std::string_view path : with_parts) {
      auto entry = listed_entry(install_folder, *root, path);
      if (!entry) continue;
      remove_part_files(*entry);
      remove_empty_parents(*entry, install_folder);
    }
    empty_flat_folder(launcher_folder(*root));

    std::set<fs::path> listed_left;
    for (const auto& [path, record] : state.files) {
      auto entry = listed_entry(install_folder, *root, path);
      if (entry && entry_exists(*entry) && !others_own(*entry)) listed_left.insert(*entry);
    }
    out.listed_left = listed_left.size();
    out.others = count_entries_below(*root, [&](const fs::path& path, const platform::EntryInfo& info) {
      return !info.others_own && listed_left.contains(path);
    });
    for (const OthersLeft& left : out.others) out.others_left += left.files;
  }
  remove_empty_folder(install_folder);
  out.folder_removed = !entry_exists(install_folder);
  return out;
}

std::optional<fs::path> game_settings_dir(const platform::EnvLookup& env) {
  auto config = platform::user_folder_bases(env).roaming;
  if (!config) return std::nullopt;
  fs::path folder = *config / "Vantor";
  if (!is_real_folder(folder)) return std::nullopt;
  return folder;
}

std::optional<fs::path> game_settings_dir() {
  return game_settings_dir(platform::process_environment());
}

std::vector<fs::path> remove_launcher_data(const LauncherDirs& dirs, SignInFiles sign_in) {
  // The game's records kept in the launcher's home go with it: the folder that held the game,
  // what others could change of it, a move's record and the folders moves left behind.
  for (const LauncherDirs::HomeFile& file : dirs.home_files()) {
    if (!file.sign_in || sign_in == SignInFiles::Remove) remove_regular_file(file.path);
  }
  for (const fs::path& folder : home_folders(dirs)) {
    const auto every = [](std::optional<std::uint32_t>) { return true; };
    for (const fs::path& file : leftover_temporaries(folder, home_names_in(dirs, folder, sign_in), every)) {
      remove_regular_file(file);
    }
  }

  empty_flat_folder(dirs.data / "logs");
  empty_flat_folder(dirs.data / "tmp");

  remove_empty_folder(dirs.data);
  remove_empty_folder(dirs.config);

  std::vector<fs::path> left;
  for (const fs::path& folder : {dirs.data, dirs.config}) {
    std::error_code ec;
    const bool exists = fs::symlink_status(folder, ec).type() != fs::file_type::not_found;
    if (exists && std::find(left.begin(), left.end(), folder) == left.end()) left.push_back(folder);
  }
  return left;
}

std::size_t remove_dead_writes_in(const fs::path& folder, const std::vector<std::string>& names) {
  const std::uint32_t own = platform::current_process_id();
  // A file whose name holds no process id is no write's: it stays.
  const auto dead = [own](std::optional<std::uint32_t> pid) {
    return pid && *pid != own && !platform::process_runs(*pid);
  };
  std::size_t removed = 0;
  for (const fs::path& file : leftover_temporaries(folder, names, dead)) {
    std::error_code ec;
    if (fs::remove(file, ec)) ++removed;
  }
  return removed;
}

std::size_t remove_dead_writes(const LauncherDirs& dirs) {
  std::size_t removed = 0;
  for (const fs::path& folder : home_folders(dirs)) {
    removed += remove_dead_writes_in(folder, home_names_in(dirs, folder, SignInFiles::Remove));
  }
  if (removed > 0) {
    log_info("removed " + std::to_string(removed) +
             " temporary file(s) that a launcher which ended in the middle of "
             "a write left in its home folders");
  }
  return removed;
}

std::expected<void, std::string> schedule_self_delete(const fs::path& program, const std::optional<fs::path>& folder) {
  std::error_code ec;
  const auto type = program.empty() ? fs::file_type::not_found : fs::status(program, ec).type();
  if (type == fs::file_type::not_found || type == fs::file_type::directory) {
    return std::unexpected("the launcher's own file wasn't found");
  }
  fs::path old = program;
  old += ".old";
  remove_regular_file(old);

  if (auto started = platform::start_cleanup_after_exit(program, folder); !started) {
    return std::unexpected("the clean-up after closing couldn't be started (" + started.error().message() + ")");
  }
  return {};
}

}  // namespace vantor
