// The install state's cost during a run of many small files.
//
// Part 1: the time and size of one install-state save (the whole record, written atomically
// with its flush) at 10,000, 100,000 and 200,000 file records.
// Part 2: the launcher's install run of 20,000 small files served over HTTPS on 127.0.0.1 by
// nginx: wall time, the bytes the process wrote and the bytes that reached the storage layer,
// beside an estimate of what the whole-state saves made for each newly started file cost (one
// save per file, each holding the records of the files finished before it).
//
//   bench_install_state [small files, default 20000] [file size in bytes, default 4096]

#include "core/files/install_state.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "support/local_host.h"

namespace {

using namespace vantor;
using namespace vantor::bench;

InstallState state_with(std::size_t records) {
  InstallState state;
  state.status = InstallStatus::Updating;
  state.channel = "live";
  state.target_version = "1.0.0";
  char path[64];
  for (std::size_t i = 0; i < records; ++i) {
    std::snprintf(path, sizeof path, "data/pack%03zu/file%06zu.pak", i / 1000, i);
    state.files.emplace(path, Installed{.size = 4096 + i,
                                        .mtime = {.seconds = 1'700'000'000 + static_cast<std::int64_t>(i), .nanos = 1},
                                        .md5 = std::string(32, 'a'),
                                        .sha256 = std::string(64, 'b')});
  }
  state.parts = {"data/pack000/next1.pak", "data/pack000/next2.pak", "data/pack000/next3.pak"};
  return state;
}

struct SaveCost {
  double seconds = 0;  // best of a few saves
  std::uint64_t bytes = 0;
};

SaveCost measure_save(std::size_t records, const fs::path& folder) {
  const InstallState state = state_with(records);
  SaveCost cost{.seconds = 1e9};
  for (int round = 0; round < 3; ++round) {
    const auto start = Steady::now();
    if (auto saved = save_install_state(state, folder); !saved) throw std::runtime_error(saved.error().message());
    cost.seconds = std::min(cost.seconds, seconds_since(start));
  }
  cost.bytes = fs::file_size(install_state_path(folder));
  return cost;
}

int run(int argc, char** argv) {
  const std::uint64_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20'000;
  const std::uint64_t file_size = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4096;
  ScratchDir scratch;

  std::printf("one install-state save (whole record, atomic, flushed)\n");
  std::printf("  %9s %10s %10s %12s\n", "records", "ms", "MiB", "ms/1k rec");
  std::vector<std::pair<std::size_t, SaveCost>> costs;
  for (std::size_t records : {std::size_t{10'000}, std::size_t{100'000}, std::size_t{200'000}}) {
    const SaveCost cost = measure_save(records, scratch.path() / ("state-" + std::to_string(records)));
    costs.emplace_back(records, cost);
    std::printf("  %9zu %10.1f %10.2f %12.3f\n", records, cost.seconds * 1e3, mib(cost.bytes),
                cost.seconds * 1e3 / (static_cast<double>(records) / 1000));
  }
  // Per record, from the largest state (the fixed part of a save is small beside it).
  const double seconds_per_record = costs.back().second.seconds / static_cast<double>(costs.back().first);
  const double bytes_per_record =
      static_cast<double>(costs.back().second.bytes) / static_cast<double>(costs.back().first);
  const double empty_save_seconds = measure_save(0, scratch.path() / "state-0").seconds;

  std::printf("\ngenerating %llu files of %llu bytes ...\n", static_cast<unsigned long long>(files),
              static_cast<unsigned long long>(file_size));
  GeneratedBuild build{.root = scratch.path() / "www" / "build"};
  build.add_numbered(files, file_size, 1);
  Nginx nginx(scratch.path() / "nginx", scratch.path() / "www");
  build.write_list(nginx.url("/build/"));
  ::setenv("SSL_CERT_FILE", nginx.certificate().c_str(), 1);

  SpeedLimiter unlimited(0);
  const WriteCounts before = write_counts();
  const auto start = Steady::now();
  const InstallOutcome outcome = install_build(nginx.url("/build/list.json"), scratch.path() / "install", 3, unlimited);
  const double wall = seconds_since(start);
  const WriteCounts after = write_counts();
  if (!std::holds_alternative<outcome::Ready>(outcome)) {
    throw std::runtime_error("the install run ended: " + outcome_text(outcome));
  }

  // One save per newly started file; the i-th holds about i records.
  const double n = static_cast<double>(files);
  const double save_bytes = n * (n - 1) / 2 * bytes_per_record;
  const double save_seconds = n * empty_save_seconds + n * (n - 1) / 2 * seconds_per_record;
  const std::uint64_t written = after.written - before.written;
  std::printf("\ninstall run of %llu files (%.1f MiB), 3 workers, HTTPS on loopback (nginx)\n",
              static_cast<unsigned long long>(files), mib(build.total_bytes));
  std::printf("  wall time                      %10.2f s  (%.0f files/s)\n", wall, n / wall);
  std::printf("  bytes written by the process   %10.1f MiB\n", mib(written));
  std::printf("  bytes reaching storage         %10.1f MiB\n", mib(after.stored - before.stored));
  std::printf("  the files themselves           %10.1f MiB\n", mib(build.total_bytes));
  std::printf("  estimate: a whole-state save per started file\n");
  std::printf("    %llu saves, %10.1f MiB  (%.0f %% of the bytes written)\n", static_cast<unsigned long long>(files),
              save_bytes / (1024.0 * 1024.0), 100.0 * save_bytes / static_cast<double>(written));
  std::printf("    %10.2f s  (%.0f %% of the wall time)\n", save_seconds, 100.0 * save_seconds / wall);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return vantor::bench::run_main("bench_install_state", argc, argv, run);
}
