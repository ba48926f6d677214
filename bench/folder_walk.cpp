// The walks of the game's folders over an install of 100,000 files in 2,000 folders, warm cache,
// round after round: every folder judged (`check_every_folder_not_shared`, as a run judges them),
// a run's walk of the entries it doesn't judge itself (`check_game_folders`: every folder, and every
// entry but the listed files), a start's walk of every entry, and a later walk of the same start with
// the stamps of the first (as the status check and PLAY walk), each with its wall and CPU time, beside the
// named reference, a file walk of the same tree that looks at every entry (std::filesystem's
// recursive listing with each entry's own status). Goal: a later walk under 1 % of PLAY's
// press-to-start.
//
// Printed: the tree; for each walk the wall and CPU milliseconds (min, median, max over the
// rounds) and the median per 1,000 folders; the ratio of the file walk's median to the folder
// walk's. On ext4, XFS and tmpfs a folder whose link count shows no subfolder isn't listed; on a
// drive of another kind (btrfs, exFAT, FUSE: name a folder on it) every folder is.
//
//   bench_folder_walk [files, default 100000] [folders, default 2000] [rounds, default 20]
//                     [folder to build the install in, default the system's temporary folder]

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "support/machine.h"

namespace {

using namespace vantor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A folder of its own for the run, removed with what it holds.
class Scratch {
 public:
  explicit Scratch(const fs::path& under) {
    std::string pattern = (under / "vantor-walk-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("can't make a folder in " + under.string());
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The game: `folders` folders in two levels below `data` (about the square root of them at the
// top, the rest spread below), the files spread evenly over all of them; every folder 0755, as an
// install leaves them.
std::vector<fs::path> write_game(const fs::path& game, std::uint64_t files, std::uint64_t folders,
                                 std::vector<std::string>& listed) {
  std::vector<fs::path> made;
  std::uint64_t top = 1;
  while (top * top < folders) ++top;
  for (std::uint64_t t = 0; t < top && made.size() < folders; ++t) {
    const fs::path upper = game / "data" / ("pack" + std::to_string(t));
    made.push_back(upper);
    for (std::uint64_t s = 0; s + 1 < top && made.size() < folders; ++s)
      made.push_back(upper / ("s" + std::to_string(s)));
  }
  for (const fs::path& folder : made) fs::create_directories(folder);
  for (std::uint64_t i = 0; i < files; ++i) {
    const fs::path& folder = made[i % made.size()];
    const fs::path file = folder / ("f" + std::to_string(i) + ".pak");
    std::ofstream(file) << 'x';
    listed.push_back(file.lexically_relative(game).generic_string());
  }
  fs::permissions(game, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  return made;
}

// The process's: a walk judges on several threads.
double cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timings {
  std::vector<double> wall;  // seconds, one per round
  std::vector<double> cpu;
};

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

template <class Walk>
Timings time_rounds(int rounds, Walk walk) {
  walk();  // the cache warmed, and the walk's own first allocations made
  Timings timings;
  for (int round = 0; round < rounds; ++round) {
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    walk();
    timings.wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    timings.cpu.push_back(cpu_seconds() - cpu_start);
  }
  return timings;
}

void print(const char* name, const Timings& timings, std::uint64_t folders) {
  const auto [wall_min, wall_max] = std::ranges::minmax(timings.wall);
  const auto [cpu_min, cpu_max] = std::ranges::minmax(timings.cpu);
  std::printf("  %-34s wall %7.2f %7.2f %7.2f   cpu %7.2f %7.2f %7.2f   %6.3f ms / 1,000 folders\n", name,
              wall_min * 1e3, median(timings.wall) * 1e3, wall_max * 1e3, cpu_min * 1e3, median(timings.cpu) * 1e3,
              cpu_max * 1e3, median(timings.wall) * 1e3 / (static_cast<double>(folders) / 1000));
}

int run(int argc, char** argv) {
  const std::uint64_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
  const std::uint64_t wanted_folders = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2'000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;
  const fs::path under = argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path();
  if (files == 0 || wanted_folders == 0 || rounds <= 0)
    throw std::runtime_error("files, folders and rounds must be > 0");

  Scratch scratch(under);
  const fs::path game = scratch.path() / "game";
  std::printf("writing %llu files in %llu folders under %s ...\n", static_cast<unsigned long long>(files),
              static_cast<unsigned long long>(wanted_folders), scratch.path().c_str());
  std::vector<std::string> listed;
  const std::uint64_t folders = write_game(game, files, wanted_folders, listed).size() + 2;  // the game's and data
  auto held = platform::hold_private_folder(game);
  if (!held) throw std::runtime_error("the game folder was refused: " + held.error().folder.string());
  // The files of the build's list, which a run judges itself: its walk passes them over.
  const std::unordered_set<std::string_view> listed_places(listed.begin(), listed.end());
  const auto judged_elsewhere = [&](std::string_view place) { return listed_places.contains(place); };
  const auto game_walk = [&](const platform::GameWalk& walk) {
    if (auto judged = platform::check_game_folders(*held, walk); !judged) {
      throw std::runtime_error("an entry was refused: " + judged.error().folder.string());
    }
  };
  // A folder is stamped once its times lie two seconds behind the walk.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  std::uint64_t entries = 0;
  const Timings folder_walk = time_rounds(rounds, [&] {
    if (auto judged = platform::check_every_folder_not_shared(*held); !judged) {
      throw std::runtime_error("a folder was refused: " + judged.error().folder.string());
    }
  });
  const Timings run_walk = time_rounds(rounds, [&] { game_walk({.judged_elsewhere = judged_elsewhere}); });
  const Timings entry_walk = time_rounds(rounds, [&] { game_walk({}); });
  platform::FolderStamps stamps;
  game_walk({.stamps = &stamps});
  if (stamps.folders.size() != folders) throw std::runtime_error("not every folder was stamped");
  const Timings stamped_walk = time_rounds(rounds, [&] { game_walk({.stamps = &stamps}); });
  const Timings file_walk = time_rounds(rounds, [&] {
    entries = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(game, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->symlink_status(ec).type() != fs::file_type::unknown) ++entries;
    }
    if (ec) throw std::runtime_error("the file walk failed: " + ec.message());
  });

  std::printf("\nthe install: %llu folders, %llu entries; warm cache, %d rounds; load average %s\n",
              static_cast<unsigned long long>(folders), static_cast<unsigned long long>(entries), rounds,
              bench::load_average().c_str());
  std::printf("  %-34s      %7s %7s %7s         %7s %7s %7s   (ms)\n", "", "min", "median", "max", "min", "median",
              "max");
  print("every folder judged", folder_walk, folders);
  print("a run's walk (unlisted entries)", run_walk, folders);
  print("a start's walk (every entry)", entry_walk, folders);
  print("a later walk, with the stamps", stamped_walk, folders);
  print("every entry's status (reference)", file_walk, folders);
  std::printf(
      "\nthe reference takes %.1f x the folder walk's wall time, %.1f x a start's walk's, %.1f x a later "
      "walk's (medians)\n",
      median(file_walk.wall) / median(folder_walk.wall), median(file_walk.wall) / median(entry_walk.wall),
      median(file_walk.wall) / median(stamped_walk.wall));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_folder_walk: %s\n", e.what());
    return 1;
  }
}
