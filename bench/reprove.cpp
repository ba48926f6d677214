// Exact files that aren't as recorded: a build of many small files, installed, then every file's
// last-write time changed (a restore, a sync tool, a copy), then the install run of a REPAIR
// (mode 0) beside VERIFY FILES (mode 1) of the same folder, in turn, each run on the same state:
// every file byte for byte right, none with the time its record names. The page cache is warm for
// both (the files are read once before the first timed run).
//
// Printed for each run: wall and CPU seconds, and the files and bytes the run fetched (its
// outcome's own count, which is what the download host served). Goals: the REPAIR fetches nothing,
// and its median time is no longer than VERIFY FILES'.
//
// Built from a tree whose REPAIR downloads whatever isn't as recorded, it prints what that cost.
//
//   bench_reprove [files, default 100000] [bytes per file, default 1024] [rounds, default 5]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/local_host.h"

namespace {

using namespace vantor;
using namespace vantor::bench;

constexpr std::uint64_t kWorkers = 3;

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Every file's last-write time set to `seconds` (since 1970), as a restore or a sync tool leaves
// them: the content is untouched.
void set_times(const fs::path& folder, const std::vector<GeneratedFile>& files, std::int64_t seconds) {
  const timespec times[2] = {{.tv_sec = seconds, .tv_nsec = 0}, {.tv_sec = seconds, .tv_nsec = 0}};
  for (const auto& f : files) {
    if (::utimensat(AT_FDCWD, (folder / f.path).c_str(), times, 0) != 0) {
      throw std::runtime_error("can't set the time of " + f.path);
    }
  }
}

struct Measured {
  double seconds = 0;
  double cpu = 0;
  std::uint64_t files_fetched = 0;
  std::uint64_t bytes_fetched = 0;
};

Measured run_once(const Nginx& nginx, const fs::path& folder, InstallMode mode) {
  SpeedLimiter unlimited(0);
  const double cpu_before = cpu_seconds();
  const auto start = Steady::now();
  const InstallOutcome outcome = install_build(nginx.url("/build/list.json"), folder, kWorkers, unlimited, mode);
  Measured m{.seconds = seconds_since(start), .cpu = cpu_seconds() - cpu_before};
  const auto* ready = std::get_if<outcome::Ready>(&outcome);
  if (ready == nullptr) throw std::runtime_error("the run ended: " + outcome_text(outcome));
  m.files_fetched = ready->files_fetched;
  m.bytes_fetched = ready->bytes_fetched;
  return m;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

void print_run(const char* name, int round, const Measured& m) {
  double load[1] = {0};
  (void)::getloadavg(load, 1);
  std::printf("%-14s %5d %9.2f %9.2f %10llu %12llu %6.1f\n", name, round, m.seconds, m.cpu,
              static_cast<unsigned long long>(m.files_fetched), static_cast<unsigned long long>(m.bytes_fetched),
              load[0]);
  std::fflush(stdout);
}

int run(int argc, char** argv) {
  const std::uint64_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
  const std::uint64_t size = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

  ScratchDir scratch;
  GeneratedBuild build{.root = scratch.path() / "www" / "build"};
  build.add_numbered(files, size, 2);
  Nginx nginx(scratch.path() / "nginx", scratch.path() / "www");
  build.write_list(nginx.url("/build/"));
  ::setenv("SSL_CERT_FILE", nginx.certificate().c_str(), 1);

  const fs::path folder = scratch.path() / "Vantor";
  std::printf("%u processors; %llu files of %llu bytes in %s; %d rounds\n\n",
              static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)), static_cast<unsigned long long>(files),
              static_cast<unsigned long long>(size), folder.c_str(), rounds);
  const Measured installed = run_once(nginx, folder, InstallMode::Install);
  std::printf("installed: %llu files fetched in %.2f s\n\n", static_cast<unsigned long long>(installed.files_fetched),
              installed.seconds);
  // Read once, so that the first timed run finds the cache as warm as the others.
  (void)run_once(nginx, folder, InstallMode::Verify);

  std::printf("%-14s %5s %9s %9s %10s %12s %6s\n", "run", "round", "wall s", "CPU s", "fetched", "bytes", "load");
  std::vector<double> repair_seconds;
  std::vector<double> verify_seconds;
  std::uint64_t repair_fetched = 0;
  std::int64_t time = 1'500'000'000;
  for (int round = 1; round <= rounds; ++round) {
    // In turn, so that neither always runs first.
    for (int i = 0; i < 2; ++i) {
      const bool repair = (round + i) % 2 == 0;
      set_times(folder, build.files, time += 3600);
      const Measured m = run_once(nginx, folder, repair ? InstallMode::Install : InstallMode::Verify);
      print_run(repair ? "REPAIR" : "VERIFY FILES", round, m);
      (repair ? repair_seconds : verify_seconds).push_back(m.seconds);
      if (repair) repair_fetched += m.files_fetched;
    }
  }
  const double repair = median(repair_seconds);
  const double verify = median(verify_seconds);
  std::printf(
      "\nmedian wall s: REPAIR %.2f, VERIFY FILES %.2f (REPAIR / VERIFY %.3f; goal <= 1); files REPAIR fetched in "
      "all rounds: %llu (goal 0)\n",
      repair, verify, verify > 0 ? repair / verify : 0.0, static_cast<unsigned long long>(repair_fetched));
  std::printf(
      "\nEach run is the launcher's install run of the whole build in this process (%llu download workers, no speed "
      "limit), after every file's time was moved by an hour; the build is served by nginx over HTTPS on 127.0.0.1. "
      "fetched = the run's own count of files it downloaded. load = the 1-minute load average as the run ends.\n",
      static_cast<unsigned long long>(kWorkers));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return vantor::bench::run_main("bench_reprove", argc, argv, run);
}
