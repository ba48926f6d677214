// Installs at game scale: the launcher's install run beside aria2c on the same files and the
// same connections, row by row in one go, served over HTTPS on 127.0.0.1 by nginx.
//
// For each build: wall time (the disk synced before each timed phase), the bytes each side
// wrote (the launcher's from /proc/self/io, aria2c's from its block output counts), the
// launcher's peak resident memory during its run and the CPU seconds per GiB of files.
//
// Goals: the launcher at least 1.5 x as fast as aria2c on every row; the bytes it writes at most
// 1.2 x the build's size + 10 MiB; its peak resident memory under 200 MB on the largest list.
//
// With "window" the whole launcher installs each build instead, as a player does: the real
// launcher, signed in over the fake service of the tests, is clicked on INSTALL in its window
// (xdotool; run it under tests/support/with_window_manager.sh). Printed for each build: the time
// from the click to the job's end beside aria2c's, the launcher process's peak resident memory
// (its start included), its resident memory on PLAY a rest after the install, and the same
// launcher's a rest after a fresh start on the installed build. Goals: the peak under 200 MB on
// the largest list, and at rest within 10 MiB of the fresh start.
//
// With "jobs" the whole launcher installs each build through its window, then (a second launcher
// on the installed build) updates it to a build with a tenth of its files changed and runs VERIFY
// FILES three times: printed are its resident memory at rest after the update and after each
// verification beside a fresh start's on the updated build, and each verification's time, CPU and
// page faults. Goal: each within 10 MiB of it.
//
//   bench_install_scale [divisor, default 1: every row's files and sizes divided by it]
//                       [rows, default "1234": which rows of the table to run]
//                       ["ours": the launcher alone, without aria2c beside it;
//                        "window": the whole launcher through its window; "window-ours": that alone;
//                        "jobs": the jobs after an install through the window]
//                       [rest, seconds at rest before the window's memory is read; default 60]

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/eventually.h"
#include "support/fake_service.h"
#include "support/launcher_process.h"
#include "support/local_host.h"
#include "support/main_road.h"
#include "support/temp_dir.h"

namespace {

using namespace vantor;
using namespace vantor::bench;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
constexpr std::uint64_t kWorkers = 3;

struct Row {
  const char* name;
  std::uint64_t big_bytes;  // one large file first, or 0
  std::uint64_t files;      // small files
  std::uint64_t size;       // of each small file
};

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uint64_t children_blocks_out() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<std::uint64_t>(usage.ru_oublock) * 512;
}

struct Measured {
  double seconds = 0;
  double cpu = 0;
  std::uint64_t written = 0;
  std::uint64_t records = 0;     // what the launcher keeps in `.vantor` at the end
  std::uint64_t peak_rss = 0;    // bytes, of this process during the launcher's run
  std::uint64_t rss_before = 0;  // bytes resident as the run starts (the peak includes them)
};

// A size line of /proc/self/status ("VmHWM:", "VmRSS:"), in bytes.
std::uint64_t status_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::strtoull(line.c_str() + key.size(), nullptr, 10) * 1024;
  }
  return 0;
}

// Peak resident memory of this process since the last `reset_peak_rss`, in bytes.
std::uint64_t peak_rss() {
  return status_bytes("VmHWM:");
}

// The peak starts again from what is resident now (the generated build's bookkeeping stays).
void reset_peak_rss() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::uint64_t folder_bytes(const fs::path& folder) {
  std::uint64_t sum = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec)) sum += entry.file_size(ec);
  }
  return sum;
}

Measured run_launcher(const Nginx& nginx, const fs::path& out) {
  SpeedLimiter unlimited(0);
  ::sync();
  reset_peak_rss();
  const std::uint64_t rss_before = status_bytes("VmRSS:");
  const WriteCounts before = write_counts();
  const double cpu_before = cpu_seconds(RUSAGE_SELF);
  const auto start = Steady::now();
  const InstallOutcome outcome = install_build(nginx.url("/build/list.json"), out, kWorkers, unlimited);
  Measured m{.seconds = seconds_since(start), .cpu = cpu_seconds(RUSAGE_SELF) - cpu_before};
  m.written = write_counts().written - before.written;
  m.peak_rss = peak_rss();
  m.rss_before = rss_before;
  if (!std::holds_alternative<outcome::Ready>(outcome)) {
    throw std::runtime_error("the install run ended: " + outcome_text(outcome));
  }
  m.records = folder_bytes(out / ".vantor");
  std::error_code ec;
  fs::remove_all(out, ec);
  return m;
}

// aria2c's input: every file's address and where it goes.
fs::path write_aria2c_input(const Nginx& nginx, const GeneratedBuild& build, const fs::path& folder) {
  const fs::path input = folder / "aria2c-input.txt";
  std::ofstream list(input);
  for (const auto& f : build.files) list << nginx.url("/build/" + f.path) << "\n  out=" << f.path << "\n";
  return input;
}

Measured run_aria2c(const Nginx& nginx, const fs::path& input, const fs::path& out) {
  ::sync();
  const std::uint64_t blocks_before = children_blocks_out();
  const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
  const auto start = Steady::now();
  run_aria2c(nginx, input, out, kWorkers);
  Measured m{.seconds = seconds_since(start), .cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu_before};
  ::sync();  // aria2c's writes are counted as they reach the storage layer
  m.written = children_blocks_out() - blocks_before;
  std::error_code ec;
  fs::remove_all(out, ec);
  return m;
}

// What the whole launcher cost to install one build through its window.
struct WindowMeasured {
  double seconds = 0;    // from the INSTALL click to the job's end
  double peak_mib = 0;   // the launcher process's peak resident memory, its start included
  double rest_mib = 0;   // resident on PLAY, the rest after the job's end
  double fresh_mib = 0;  // resident on PLAY, the rest after a fresh start on the installed build
};

// How many times `text` stands in the launcher's log.
std::size_t times_logged(const LauncherProcess& launcher, std::string_view text) {
  const std::string log = launcher.log();
  std::size_t n = 0;
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// What every launcher run through the window starts from: the fake service on the road to nginx's
// build, the authority the launcher trusts for both, and its home and install folders.
// The primary button at the right end of the foot bar (INSTALL, UPDATE), and the bar's line.
constexpr int kPrimaryX = 1000;
constexpr int kFootY = 632;

struct WindowRig {
  explicit WindowRig(const Nginx& nginx)
      : road(service, {.list_url = nginx.url("/build/list.json"), .signature_url = nginx.url("/build/list.json.sig")}) {
    std::ofstream(trust) << test::test_authority_pem() << test::read_file(nginx.certificate());
  }

  test::FakeService service;
  const test::MainRoad road;
  const test::TempDir scratch;
  const fs::path trust = scratch / "roots.pem";
  const fs::path home = scratch / "home";
  // The default folder: the first install goes there as a player's first start does.
  const fs::path install = LauncherProcess::default_install_dir(home);
};

std::runtime_error launcher_failed(const LauncherProcess& launcher, const std::string& what) {
  return std::runtime_error("the launcher " + what + "; its log:\n" + launcher.log());
}

// Clicks the window at (`x`, `y`) until the launcher reads the channel's list once more (a job
// began); a click that lands before the page takes it is clicked again. False after a minute.
bool click_to_start_job(const LauncherProcess& launcher, const std::string& window, int x, int y) {
  using namespace std::chrono_literals;
  return test::eventually(
      [&] {
        const std::size_t before = times_logged(launcher, "manifest live");
        held_click(window, x, y);
        return test::eventually([&] { return times_logged(launcher, "manifest live") > before; }, 20s, 200ms);
      },
      60s, 0ms);
}

// Waits for the job that began to end, as `ready`: the first job's end logged after the
// `ended_before` counted before the click. A small build's job may have ended by the time this
// looks, so its own line is read, not a count taken now.
bool job_ended_ready(const LauncherProcess& launcher, std::size_t ended_before) {
  using namespace std::chrono_literals;
  constexpr std::string_view kEnded = "job ended: ";
  if (!test::eventually([&] { return times_logged(launcher, kEnded) > ended_before; }, 3600s, kLogPoll)) return false;
  const std::string log = launcher.log();
  std::size_t at = log.find(kEnded);
  for (std::size_t n = 0; n < ended_before && at != std::string::npos; ++n) at = log.find(kEnded, at + 1);
  return at != std::string::npos && log.compare(at + kEnded.size(), 5, "ready") == 0;
}

// A launcher on `home` signed in with its window up and its start's read of the list done.
bool launcher_ready(const LauncherProcess& launcher, std::string& window) {
  using namespace std::chrono_literals;
  const std::size_t lists_before = times_logged(launcher, "manifest live");
  return launcher.started() && launcher.signed_in_with_window(window) &&
         test::eventually([&] { return times_logged(launcher, "manifest live") > lists_before; }, 60s, kLogPoll);
}

// What the whole launcher keeps after the jobs that follow an install.
WindowMeasured run_window(const Nginx& nginx, std::chrono::seconds rest) {
  using namespace std::chrono_literals;
  WindowRig rig(nginx);

  WindowMeasured m;
  {
    LauncherProcess launcher(rig.service, rig.trust, rig.home, rig.install, "play");
    std::string window;
    if (!launcher.started() || !launcher.signed_in_with_window(window))
      throw launcher_failed(launcher, "didn't sign in");
    // The start's look at the channel's list ends on INSTALL.
    if (!test::eventually([&] { return launcher.logged("manifest live"); }, 60s, kLogPoll)) {
      throw launcher_failed(launcher, "didn't read the file list");
    }
    // INSTALL is the primary button at the right end of the foot bar.
    const auto start = Steady::now();
    if (!click_to_start_job(launcher, window, kPrimaryX, kFootY))
      throw launcher_failed(launcher, "didn't start the install");
    if (!test::eventually([&] { return launcher.logged("job ended: "); }, 3600s, kLogPoll))
      throw launcher_failed(launcher, "didn't end the job");
    m.seconds = seconds_since(start);
    if (!launcher.logged("job ended: ready")) throw launcher_failed(launcher, "didn't install the build");
    std::this_thread::sleep_for(rest);
    m.peak_mib = peak_resident_mib(launcher.pid());
    m.rest_mib = resident_mib(launcher.pid());
  }
  LauncherProcess launcher(rig.service, rig.trust, rig.home, rig.install, "play");
  std::string window;
  if (!launcher.started() || !launcher.signed_in_with_window(window))
    throw launcher_failed(launcher, "didn't sign in again");
  if (!test::eventually([&] { return launcher.logged("manifest live"); }, 60s, kLogPoll)) {
    throw launcher_failed(launcher, "didn't read the file list again");
  }
  std::this_thread::sleep_for(rest);
  m.fresh_mib = resident_mib(launcher.pid());
  return m;
}

struct JobsMeasured {
  double fresh_mib = 0;       // resident on PLAY, the rest after a fresh start on the updated build
  double update_mib = 0;      // resident on PLAY, the rest after the update
  double verify_mib[3] = {};  // the same after each VERIFY FILES
  // Each VERIFY FILES from its click to the job's end: wall seconds, and the launcher process's
  // CPU seconds and page faults meanwhile.
  double verify_seconds[3] = {};
  ProcessUse verify_use[3] = {};
};

JobsMeasured run_jobs(const Nginx& nginx, GeneratedBuild& build, std::chrono::seconds rest) {
  using namespace std::chrono_literals;
  WindowRig rig(nginx);

  JobsMeasured m;
  {
    const LauncherProcess launcher(rig.service, rig.trust, rig.home, rig.install, "play");
    std::string window;
    if (!launcher_ready(launcher, window)) throw launcher_failed(launcher, "didn't sign in and read the file list");
    const std::size_t ended = times_logged(launcher, "job ended: ");
    if (!click_to_start_job(launcher, window, kPrimaryX, kFootY))
      throw launcher_failed(launcher, "didn't start the install");
    if (!job_ended_ready(launcher, ended)) throw launcher_failed(launcher, "didn't install the build");
  }

  // A tenth of the files change (not the start file).
  for (std::size_t i = 1; i < build.files.size(); i += 10) build.rewrite(i, 7'000'000 + i);
  build.write_list(nginx.url("/build/"), "1.0.1");
  {
    const LauncherProcess launcher(rig.service, rig.trust, rig.home, rig.install, "play");
    std::string window;
    if (!launcher_ready(launcher, window)) throw launcher_failed(launcher, "didn't sign in again");
    std::size_t ended = times_logged(launcher, "job ended: ");
    if (!click_to_start_job(launcher, window, kPrimaryX, kFootY))
      throw launcher_failed(launcher, "didn't start the update");
    if (!job_ended_ready(launcher, ended)) throw launcher_failed(launcher, "didn't update the build");
    std::this_thread::sleep_for(rest);
    m.update_mib = resident_mib(launcher.pid());

    // VERIFY FILES is the link after the install's line on the foot bar, whose width depends on
    // the folder's name: the first click along the line that starts a job finds it.
    int link_x = 0;
    for (std::size_t i = 0; i < std::size(m.verify_mib); ++i) {
      ended = times_logged(launcher, "job ended: ");
      // From the click that starts the job; the search for the link clicks where no job starts.
      auto start = Steady::now();
      ProcessUse before_job = process_use(launcher.pid());
      if (link_x == 0) {
        for (int x = 300; x < 900 && link_x == 0; x += 12) {
          const std::size_t before = times_logged(launcher, "manifest live");
          start = Steady::now();
          before_job = process_use(launcher.pid());
          held_click(window, x, kFootY);
          if (test::eventually([&] { return times_logged(launcher, "manifest live") > before; }, 1500ms, kLogPoll)) {
            link_x = x;
          }
        }
        if (link_x == 0) throw launcher_failed(launcher, "didn't start a verification from a click along the foot bar");
      } else if (!click_to_start_job(launcher, window, link_x, kFootY)) {
        throw launcher_failed(launcher, "didn't start a verification again");
      }
      if (!job_ended_ready(launcher, ended)) throw launcher_failed(launcher, "didn't verify the build");
      m.verify_seconds[i] = seconds_since(start);
      const ProcessUse after_job = process_use(launcher.pid());
      m.verify_use[i] = {.cpu_seconds = after_job.cpu_seconds - before_job.cpu_seconds,
                         .page_faults = after_job.page_faults - before_job.page_faults};
      std::this_thread::sleep_for(rest);
      m.verify_mib[i] = resident_mib(launcher.pid());
    }
  }
  const LauncherProcess launcher(rig.service, rig.trust, rig.home, rig.install, "play");
  std::string window;
  if (!launcher_ready(launcher, window)) throw launcher_failed(launcher, "didn't sign in for the fresh start");
  std::this_thread::sleep_for(rest);
  m.fresh_mib = resident_mib(launcher.pid());
  return m;
}

void print_jobs_row(const Row& row, const JobsMeasured& m) {
  double load[1] = {0};
  (void)::getloadavg(load, 1);
  std::printf("%-26s %9.1f %9.1f %+8.1f", row.name, m.fresh_mib, m.update_mib, m.update_mib - m.fresh_mib);
  for (const double v : m.verify_mib) std::printf(" %9.1f %+8.1f", v, v - m.fresh_mib);
  std::printf(" %9s %6.1f\n", "< 10", load[0]);
  std::printf("%-26s", "  VERIFY FILES");
  for (std::size_t i = 0; i < std::size(m.verify_seconds); ++i) {
    std::printf("  %d: %.1f s, CPU %.1f s, %.0f faults", static_cast<int>(i + 1), m.verify_seconds[i],
                m.verify_use[i].cpu_seconds, m.verify_use[i].page_faults);
  }
  std::printf("\n");
  std::fflush(stdout);
}

void print_window_row(const Row& row, std::size_t i, std::size_t rows, const Measured& aria,
                      const WindowMeasured& ours) {
  double load[1] = {0};
  (void)::getloadavg(load, 1);
  std::printf("%-26s %9.2f %9.2f %7.2f %9.1f %9s %9.1f %9.1f %9.1f %9s %6.1f\n", row.name, aria.seconds, ours.seconds,
              aria.seconds / ours.seconds, ours.peak_mib * 1.048576, i + 1 == rows ? "< 200" : "-", ours.rest_mib,
              ours.fresh_mib, ours.rest_mib - ours.fresh_mib, "< 10", load[0]);
  std::fflush(stdout);
}

int run(int argc, char** argv) {
  const std::uint64_t divisor = std::max<std::uint64_t>(1, argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1);
  const std::string chosen = argc > 2 ? argv[2] : "1234";
  const std::string mode = argc > 3 ? argv[3] : "";
  const bool with_aria2c = mode.find("ours") == std::string::npos;
  const bool jobs = mode == "jobs";
  const bool through_window = jobs || mode.find("window") != std::string::npos;
  const std::chrono::seconds rest(argc > 4 ? std::strtoll(argv[4], nullptr, 10) : 60);
  if (through_window && (std::getenv("DISPLAY") == nullptr || !platform::find_program("xdotool"))) {
    std::printf(
        "the window's run needs a display with a window manager (tests/support/with_window_manager.sh) and "
        "xdotool\n");
    return 1;
  }
  const Row table[] = {
      {"1,274 MiB in 4,001 files", 1024 * kMiB, 4000, 64 * kKiB},
      {"5,000 x 4 KiB", 0, 5000, 4 * kKiB},
      {"20,000 x 4 KiB", 0, 20'000, 4 * kKiB},
      {"100,000 x 1 KiB", 0, 100'000, kKiB},
  };

  std::printf("%u processors; %llu connections each side; divisor %llu\n\n",
              static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)), static_cast<unsigned long long>(kWorkers),
              static_cast<unsigned long long>(divisor));
  if (jobs) {
    std::printf("%-26s %9s %9s %8s %9s %8s %9s %8s %9s %8s %9s %6s\n", "build", "fresh MiB", "update", "+ MiB",
                "verify 1", "+ MiB", "verify 2", "+ MiB", "verify 3", "+ MiB", "goal MiB", "load");
  } else if (through_window) {
    std::printf("%-26s %9s %9s %7s %9s %9s %9s %9s %9s %9s %6s\n", "build", "aria2c s", "window s", "ratio", "peak MB",
                "goal MB", "rest MiB", "fresh MiB", "+ MiB", "goal MiB", "load");
  } else {
    std::printf("%-26s %9s %9s %7s %12s %12s %12s %13s %9s %9s %9s %10s %10s %6s\n", "build", "aria2c s", "ours s",
                "ratio", "ours wrote", "goal", "aria2c wrote", "x (build+rec)", "peak MB", "goal MB", "before MB",
                "ours s/GiB", "aria s/GiB", "load");
  }
  for (std::size_t i = 0; i < std::size(table); ++i) {
    if (chosen.find(static_cast<char>('1' + i)) == std::string::npos) continue;
    const Row& row = table[i];
    ScratchDir scratch;
    GeneratedBuild build{.root = scratch.path() / "www" / "build"};
    if (row.big_bytes != 0) build.add("big.bin", row.big_bytes / divisor, 1);
    const std::uint64_t files = row.files / divisor;
    for (std::uint64_t f = 0; f < files; ++f) {
      char name[64];
      std::snprintf(name, sizeof name, "data/%03llu/f%06llu.bin", static_cast<unsigned long long>(f / 500),
                    static_cast<unsigned long long>(f));
      build.add(name, row.size, f + 2);
    }
    Nginx nginx(scratch.path() / "nginx", scratch.path() / "www");
    build.write_list(nginx.url("/build/"));
    const fs::path aria2c_input = write_aria2c_input(nginx, build, scratch.path());
    ::setenv("SSL_CERT_FILE", nginx.certificate().c_str(), 1);
    if (jobs) {
      // The launcher is another process: the entries stay for the update's build.
      print_jobs_row(row, run_jobs(nginx, build, rest));
      continue;
    }
    // The generated build's entries (tens of megabytes at 100,000 files) are the benchmark's, not
    // the launcher's: they go before the launcher's peak is measured.
    build.files = {};

    if (through_window) {
      const WindowMeasured ours = run_window(nginx, rest);
      const Measured aria = with_aria2c ? run_aria2c(nginx, aria2c_input, scratch.path() / "aria2c") : Measured{};
      print_window_row(row, i, std::size(table), aria, ours);
      continue;
    }
    const Measured ours = run_launcher(nginx, scratch.path() / "launcher");
    const Measured aria = with_aria2c ? run_aria2c(nginx, aria2c_input, scratch.path() / "aria2c") : Measured{};
    const double gib = static_cast<double>(build.total_bytes) / kGiB;
    const double goal = 1.2 * static_cast<double>(build.total_bytes) + 10.0 * kMiB;
    double load[1] = {0};
    (void)::getloadavg(load, 1);
    std::printf("%-26s %9.2f %9.2f %7.2f %8.1f MiB %8.1f MiB %8.1f MiB %13.2f %9.1f %9s %9.1f %10.1f %10.1f %6.1f\n",
                row.name, aria.seconds, ours.seconds, aria.seconds / ours.seconds, mib(ours.written), goal / kMiB,
                mib(aria.written),
                static_cast<double>(ours.written) / static_cast<double>(build.total_bytes + ours.records),
                static_cast<double>(ours.peak_rss) / 1e6, i + 1 == std::size(table) ? "< 200" : "-",
                static_cast<double>(ours.rss_before) / 1e6, ours.cpu / gib, aria.cpu / gib, load[0]);
    std::fflush(stdout);
  }
  if (jobs) {
    std::printf(
        "\nfresh MiB = the launcher's resident memory on PLAY %lld s after a fresh start on the updated build; "
        "update = the same %lld s after an update of a tenth of the files (the launcher that installed the build "
        "ended); verify n = the same launcher %lld s after its n-th VERIFY FILES; + MiB = each minus fresh (goal < 10 "
        "MiB); load = the 1-minute load average as the row ends; VERIFY FILES n = the n-th from its click to the "
        "job's end, with the launcher process's CPU seconds and page faults meanwhile\n",
        static_cast<long long>(rest.count()), static_cast<long long>(rest.count()),
        static_cast<long long>(rest.count()));
    return 0;
  }
  if (through_window) {
    std::printf(
        "\nratio = aria2c's time / the window's (from the INSTALL click to the job's end); peak MB = the launcher "
        "process's peak resident memory, its start included (goal < 200 MB on the largest list); rest MiB = its "
        "resident memory on PLAY %lld s after the install; fresh MiB = the same %lld s after a fresh start on the "
        "installed build; + MiB = rest - fresh (goal < 10 MiB); load = the 1-minute load average as the row ends\n",
        static_cast<long long>(rest.count()), static_cast<long long>(rest.count()));
    return 0;
  }
  std::printf(
      "\nratio = aria2c's time / ours (goal >= 1.50); goal = the most our install may write (1.2 x the build + 10 "
      "MiB); x (build+rec) = our bytes written / (the build's bytes + the records kept in .vantor); peak MB = the "
      "peak resident memory of this process during the install run: the run with its list and records, plus what "
      "was resident before it (the program, its libraries, the heap left after the benchmark dropped its own "
      "generated list; before MB shows that part); nginx and aria2c are other processes (goal < 200 MB on the "
      "largest list); load = the 1-minute load "
      "average as the row ends\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return vantor::bench::run_main("bench_install_scale", argc, argv, run);
}
