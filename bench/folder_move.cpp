// The folder move across drives: an installed game moved from a folder on the disk to a folder on
// another drive (a tmpfs) by the launcher's own move (`move_install_files` with the real file
// mover), beside `cp -a` + `sync` + `rm -rf` of the same tree, in turn, round after round. Named a
// second build of this program (the code before a change, built from the same file), its move
// runs in each round too.
//
// Each contender runs as a process of its own: the move's process starts as the launcher does
// (its allocator settings first). Before each, the game is copied afresh from a kept original and
// the disk synced, so every contender starts from the same page-cached tree. Printed for each
// build of the game: the wall seconds (min and median), the CPU seconds (median) and the median
// of the round-by-round ratios to cp. Goal: the move within 1.2 x `cp -a` + `sync` + `rm -rf`.
//
//   bench_folder_move [builds, default "12": 1 = 3,012 files of mixed sizes (227 MiB),
//                      2 = 100,000 x 1 KiB] [rounds, default 5]
//                     [folder on another drive, default /dev/shm] [disk folder, default /var/tmp]
//                     [another build of this program, whose move runs beside]
//   bench_folder_move one FROM TO RECORD   (one move, as the launcher's; used by the above)
//   bench_folder_move game {1|2} FOLDER     (writes that build of the game, to time a move alone)

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/install_state.h"
#include "core/install/move.h"
#include "platform/disk.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "support/machine.h"

namespace {

using namespace vantor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

// Files of one size in one folder of the game.
struct FileGroup {
  const char* folder;
  std::uint64_t files;
  std::uint64_t size;
};

struct GameBuild {
  const char* name;
  std::vector<FileGroup> groups;
};

// The "S" build: a few large packs, more middle-sized files, many small ones.
GameBuild small_build() {
  return {
      .name = "3,012 files, 227 MiB",
      .groups = {
          {"paks", 12, 8 * kMiB}, {"media", 300, 256 * kKiB}, {"data", 700, 64 * kKiB}, {"config", 2000, 6 * kKiB}}};
}

GameBuild many_files_build() {
  return {.name = "100,000 x 1 KiB", .groups = {{"data", 100'000, kKiB}}};
}

// Writes the game into `folder` with the install state that records every file, as an install
// leaves it.
void write_game(const GameBuild& build, const fs::path& folder) {
  std::mt19937_64 random(72);
  std::string bytes(8 * kMiB, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  InstallState state{.status = InstallStatus::Ready, .version = "1.0"};
  for (const FileGroup& group : build.groups) {
    for (std::uint64_t i = 0; i < group.files; ++i) {
      char name[96];
      std::snprintf(name, sizeof name, "%s/%03llu/f%06llu.bin", group.folder, static_cast<unsigned long long>(i / 500),
                    static_cast<unsigned long long>(i));
      const fs::path file = folder / name;
      fs::create_directories(file.parent_path());
      // Each file starts elsewhere in the random bytes, so no two are alike.
      const std::uint64_t start = (i * 4099) % (bytes.size() - std::min<std::uint64_t>(group.size, bytes.size() / 2));
      std::ofstream(file, std::ios::binary).write(bytes.data() + start, static_cast<std::streamsize>(group.size));
      const auto info = platform::look_at(file);
      if (!info) throw std::runtime_error("couldn't write " + file.string());
      state.files[name] = Installed{.size = info->size, .mtime = info->mtime};
      state.total_size += info->size;
    }
  }
  if (auto saved = save_install_state(state, folder); !saved) throw std::runtime_error(saved.error().message());
}

// Runs `program` with `args` and waits for it; throws unless it exits with 0.
void run(const fs::path& program, std::vector<std::string> args) {
  auto process = platform::spawn_process(
      {.program = program, .args = std::move(args), .output = platform::OutputStreams::Inherit});
  if (!process) throw std::runtime_error("couldn't start " + program.string() + ": " + process.error().message());
  auto status = process->wait();
  if (!status || !status->has_code || status->code != 0) {
    throw std::runtime_error(program.string() + " ended with " + (status ? status->describe() : "no status"));
  }
}

fs::path program(const char* name) {
  auto found = platform::find_program(name);
  if (!found) throw std::runtime_error(std::string("no ") + name + " here");
  return *found;
}

double children_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timed {
  double seconds = 0;
  double cpu = 0;
};

// Times what `work` runs in child processes: wall seconds and their CPU seconds.
template <class F>
Timed timed(F work) {
  const double cpu_before = children_cpu_seconds();
  const auto start = Clock::now();
  work();
  return {.seconds = std::chrono::duration<double>(Clock::now() - start).count(),
          .cpu = children_cpu_seconds() - cpu_before};
}

// How many files of the game a folder holds and their bytes (the launcher's records, which the
// move rewrites, aside).
std::pair<std::uint64_t, std::uint64_t> count_files(const fs::path& folder) {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const fs::directory_entry& entry = *it;
    if (entry.path().filename() == kLauncherFolderName) {
      it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file()) continue;
    ++files;
    bytes += entry.file_size();
  }
  return {files, bytes};
}

struct Contender {
  std::string name;
  fs::path move_program;  // empty: cp -a + sync + rm -rf
  std::vector<Timed> runs;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

std::vector<double> seconds_of(const std::vector<Timed>& runs, bool cpu) {
  std::vector<double> out;
  for (const Timed& t : runs) out.push_back(cpu ? t.cpu : t.seconds);
  return out;
}

void bench_build(const GameBuild& build, int rounds, const fs::path& other_drive, const fs::path& disk,
                 std::vector<Contender>& contenders) {
  const fs::path cp = program("cp");
  const fs::path sync = program("sync");
  const fs::path rm = program("rm");
  const fs::path original = disk / "original";
  const fs::path game = disk / "game";
  const fs::path record = disk / "move.json";
  const fs::path moved = other_drive / "game";
  write_game(build, original);
  const auto expected = count_files(original);

  for (int round = 0; round < rounds; ++round) {
    for (Contender& c : contenders) {
      run(cp, {"-a", original.string(), game.string()});
      run(sync, {});
      Timed t = timed([&] {
        if (c.move_program.empty()) {
          run(cp, {"-a", game.string(), moved.string()});
          run(sync, {});
          run(rm, {"-rf", game.string()});
        } else {
          run(c.move_program, {"one", game.string(), moved.string(), record.string()});
        }
      });
      if (fs::exists(game)) throw std::runtime_error(c.name + " left the old folder");
      if (const auto got = count_files(moved); got != expected) {
        throw std::runtime_error(c.name + " moved " + std::to_string(got.first) + " files of " +
                                 std::to_string(got.second) + " bytes, not " + std::to_string(expected.first) + " of " +
                                 std::to_string(expected.second));
      }
      c.runs.push_back(t);
      run(rm, {"-rf", moved.string()});
    }
  }
  std::error_code ec;
  fs::remove_all(original, ec);

  const Contender& reference = contenders.front();
  for (const Contender& c : contenders) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < c.runs.size(); ++i) ratios.push_back(c.runs[i].seconds / reference.runs[i].seconds);
    std::printf("%-22s %-22s %7.2f %7.2f %7.2f %7.2f   %s\n", build.name, c.name.c_str(),
                minimum(seconds_of(c.runs, false)), median(seconds_of(c.runs, false)), median(seconds_of(c.runs, true)),
                median(ratios), bench::load_average().c_str());
  }
  for (Contender& c : contenders) c.runs.clear();
}

// One move as the launcher's: the allocator set up as at its start, then the real move.
int move_once(const fs::path& from, const fs::path& to, const fs::path& record) {
  platform::give_back_freed_memory_promptly();
  auto moved = move_install_files(FolderMove{
      .current = from, .target = to, .record = record, .free_space = platform::free_space_at, .headroom = 100 * kMiB});
  if (!moved || moved->result != FolderMoveResult::Moved) {
    std::fprintf(stderr, "the move failed: %s\n", moved ? "not moved" : moved.error().c_str());
    return 1;
  }
  forget_move_record(record);
  return 0;
}

fs::path private_folder_in(const fs::path& parent) {
  std::string pattern = (parent / "vantor-move-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("couldn't make a folder in " + parent.string());
  return pattern;
}

}  // namespace

int main(int argc, char** argv) try {
  const std::string first = argc > 1 ? argv[1] : "12";
  if (first == "one" && argc == 5) return move_once(argv[2], argv[3], argv[4]);
  if (first == "game" && argc == 4) {
    write_game(std::string_view(argv[2]) == "1" ? small_build() : many_files_build(), argv[3]);
    return 0;
  }
  // A run that fails leaves its folders for a look; the next run makes new ones.
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path other_drive = private_folder_in(argc > 3 ? argv[3] : "/dev/shm");
  const fs::path disk = private_folder_in(argc > 4 ? argv[4] : "/var/tmp");
  if (platform::same_file_system(other_drive, disk)) {
    std::printf("%s and %s are on one drive: the move would rename\n", other_drive.c_str(), disk.c_str());
    return 1;
  }
  std::vector<Contender> contenders{{.name = "cp -a + sync + rm -rf"},
                                    {.name = "move", .move_program = fs::canonical("/proc/self/exe")}};
  if (argc > 5) contenders.push_back({.name = "move, other build", .move_program = fs::absolute(argv[5])});

  std::printf("%u processors; %d rounds; from %s to %s\n\n", static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)),
              rounds, disk.c_str(), other_drive.c_str());
  std::printf("%-22s %-22s %7s %7s %7s %7s   %s\n", "build", "who", "min s", "med s", "CPU s", "/ cp", "load");
  for (char chosen : first) {
    if (chosen == '1') bench_build(small_build(), rounds, other_drive, disk, contenders);
    if (chosen == '2') bench_build(many_files_build(), rounds, other_drive, disk, contenders);
  }
  fs::remove_all(other_drive);
  fs::remove_all(disk);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_folder_move: %s\n", e.what());
  return 1;
}
