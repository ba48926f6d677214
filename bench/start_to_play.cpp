// From a launcher's start to PLAY pressable, as a player waits for it: the whole launcher, started as
// a player starts it on a ready install of many files, timed until its window draws the PLAY (or PLAY
// OFFLINE) button as one to press, and its process's peak resident memory. Online (signed in from a
// kept session over the fake service of the tests, the channel's list served by nginx) and offline
// (the service doesn't answer), round after round, with two or more launchers interleaved in one run:
// this build's and another build's (the previous landing's), on the same install.
//
// "Pressable" is read from the window itself, so that a launcher of any build is timed the same way:
// the primary button of the PLAY page in the accent colour (its idle or its hovered fill) at two
// points beside its label. While the engine is busy the button reads CHECKING... and is drawn faded.
// Each run is also checked against the launcher's log: online, it signed in; offline, it didn't.
//
// Printed for each start: the seconds from the process's start to its window and to PLAY pressable,
// the launcher's CPU seconds to then, its peak resident memory at that moment and after a rest (the
// start's peak: what the start's jobs left running still count), and the 1-minute load; then the
// medians of each launcher and each way beside the first launcher's, with the goals: PLAY pressable
// no later than the previous build's, and the start's peak within 2 MiB of it.
//
// The install lies under the folder given (a mounted drive: ext4, exFAT through FUSE); each launcher
// has a home of its own. The lists are signed with each launcher's build's first test key (the
// builds must be configured with -DVANTOR_TEST_KEYS=ON); a key is found in the `test-keys` folder of
// the build folder above the launcher, or named with --key. Run it under
// tests/support/with_window_manager.sh, as the account whose starts are measured.
//
//   with_window_manager.sh bench_start_to_play
//       [--launcher PATH [--name TEXT] [--key PEM]]...   (default: this build's launcher)
//       [--under FOLDER, default the temporary folder] [--files N, default 100000]
//       [--folders N, default 2000] [--rounds N, default 5] [--rest SECONDS, default 5]
//       [--ways online,offline] [--keep]
//
// The install is made afresh in a new folder under --under and removed at the end; with --keep it
// stays, and its path is printed: a later run given the same --under, --files and --folders starts
// the launchers on it instead of installing again (on exFAT through FUSE an install of 100,000
// files takes most of an hour).

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/files/install_state.h"
#include "support/fake_service.h"
#include "support/launcher_process.h"
#include "support/local_host.h"
#include "support/machine.h"
#include "support/main_road.h"
#include "support/signing.h"

// Last: Xlib's macros (None, Bool, Status) would change the project's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace vantor;
using namespace vantor::bench;
using namespace std::chrono_literals;

// Where the PLAY page draws its primary button (the window is 1120 x 680): 52 high from y 606.5, at
// least 200 wide, ending at x 1092, its label in the middle. Two points of its fill beside the label.
constexpr int kFillPoints[2][2] = {{902, 620}, {1082, 645}};
// How often the window is looked at, and how long a start may take.
constexpr auto kLook = 10ms;
constexpr auto kLongestStart = 300s;

enum class Way { Online, Offline };

const char* way_name(Way way) {
  return way == Way::Online ? "online" : "offline";
}

// X errors (a window gone or not yet viewable between two looks) are expected here: ignored, so
// that Xlib's default handler doesn't end the benchmark.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

// The display the launchers draw on, read as a player sees it.
class LauncherWindows {
 public:
  LauncherWindows() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("no X display (run it under with_window_manager.sh)");
    XSetErrorHandler(ignore_x_error);
    name_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
  }
  ~LauncherWindows() { XCloseDisplay(display_); }
  LauncherWindows(const LauncherWindows&) = delete;
  LauncherWindows& operator=(const LauncherWindows&) = delete;

  // The window named "Vantor" of process `pid`, or 0 while it has none.
  Window launcher_window(pid_t pid) { return find(DefaultRootWindow(display_), pid, 0); }

  // Whether the window draws its primary button as one to press.
  bool pressable(Window window) {
    for (const auto& point : kFillPoints) {
      if (!accent_at(window, point[0], point[1])) return false;
    }
    return true;
  }

 private:
  Window find(Window at, pid_t pid, int depth) {
    char* name = nullptr;
    if (XFetchName(display_, at, &name) != 0 && name != nullptr) {
      const bool named = std::string_view(name) == "Vantor";
      XFree(name);
      if (named && pid_of(at) == pid) return at;
    }
    if (depth >= 3) return 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, at, &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) found = find(children[i], pid, depth + 1);
    if (children != nullptr) XFree(children);
    return found;
  }

  pid_t pid_of(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display_, window, name_atom_, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
      if (format == 32 && items == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
      XFree(data);
    }
    return pid;
  }

  // The accent (92, 200, 255) or its hovered shade (125, 212, 255), not the faded fill of a button
  // that can't be pressed, nor the page's dark background.
  bool accent_at(Window window, int x, int y) {
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const auto channel = [&](unsigned long mask) {
      int shift = 0;
      while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
      }
      return static_cast<int>((pixel >> shift) & mask);
    };
    const int r = channel(image->red_mask);
    const int g = channel(image->green_mask);
    const int b = channel(image->blue_mask);
    XDestroyImage(image);
    return r >= 70 && r <= 150 && g >= 180 && b >= 230;
  }

  Display* display_;
  Atom name_atom_ = 0;
};

// One launcher to measure: its program, its name in the tables, the key its build trusts, its own
// home and the fake service it signs in over, whose road lists the channel's build from nginx.
struct Target {
  fs::path program;
  std::string name;
  fs::path key;
  fs::path home;
  std::unique_ptr<test::FakeService> service;
  std::unique_ptr<test::MainRoad> road;
};

// The first key of the test keys of the build folder above `program`.
fs::path key_of(const fs::path& program) {
  for (fs::path at = fs::absolute(program).parent_path(); at.has_relative_path(); at = at.parent_path()) {
    if (fs::exists(at / "test-keys/key1.pem")) return at / "test-keys/key1.pem";
  }
  throw std::runtime_error("no test-keys/key1.pem in a folder above " + program.string() + ": name it with --key");
}

struct Options {
  std::vector<Target> targets;
  fs::path under = fs::temp_directory_path();
  std::size_t files = 100'000;
  std::size_t folders = 2000;
  int rounds = 5;
  int rest = 5;
  std::vector<Way> ways = {Way::Online, Way::Offline};
  bool keep = false;
};

Options read_options(int argc, char** argv) {
  Options o;
  const auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) throw std::runtime_error(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--launcher") {
      o.targets.push_back({.program = value(i)});
    } else if (arg == "--name" || arg == "--key") {
      if (o.targets.empty()) throw std::runtime_error(arg + " follows the --launcher it names");
      if (arg == "--name") {
        o.targets.back().name = value(i);
      } else {
        o.targets.back().key = value(i);
      }
    } else if (arg == "--under") {
      o.under = value(i);
    } else if (arg == "--keep") {
      o.keep = true;
    } else if (arg == "--files") {
      o.files = std::max<std::size_t>(2, std::strtoull(value(i).c_str(), nullptr, 10));
    } else if (arg == "--folders") {
      o.folders = std::max<std::size_t>(1, std::strtoull(value(i).c_str(), nullptr, 10));
    } else if (arg == "--rounds") {
      o.rounds = std::max(1, std::atoi(value(i).c_str()));
    } else if (arg == "--rest") {
      o.rest = std::max(0, std::atoi(value(i).c_str()));
    } else if (arg == "--ways") {
      const std::string ways = value(i);
      o.ways.clear();
      if (ways.find("online") != std::string::npos) o.ways.push_back(Way::Online);
      if (ways.find("offline") != std::string::npos) o.ways.push_back(Way::Offline);
      if (o.ways.empty()) throw std::runtime_error("--ways takes online, offline or both");
    } else {
      throw std::runtime_error("unknown argument " + arg);
    }
  }
  if (o.targets.empty()) o.targets.push_back({.program = VANTOR_LAUNCHER_BINARY});
  for (std::size_t i = 0; i < o.targets.size(); ++i) {
    Target& t = o.targets[i];
    if (t.name.empty()) t.name = "launcher " + std::to_string(i + 1);
    if (t.key.empty()) t.key = key_of(t.program);
  }
  return o;
}

// The mount that holds `folder` (the longest mount point above it): "device type options".
std::string mount_of(const fs::path& folder) {
  const std::string path = fs::weakly_canonical(folder).string();
  std::ifstream mounts("/proc/self/mounts");
  std::string best;
  std::size_t best_length = 0;
  for (std::string device, point, type, options, rest; mounts >> device >> point >> type >> options;) {
    std::getline(mounts, rest);
    const bool above = path == point || point == "/" || path.starts_with(point + "/");
    if (above && point.size() >= best_length) {
      best_length = point.size();
      best = device + " on " + point + " (" + type + ", " + options + ")";
    }
  }
  return best;
}

// The sizes and times of the install's records, to tell whether a start changed them (a launcher
// that rewrites them would change what the next one starts on).
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> records_of(const fs::path& install) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(install / ".vantor", ec)) {
    if (entry.is_regular_file(ec)) out[entry.path().string()] = {entry.file_size(ec), entry.last_write_time(ec)};
  }
  return out;
}

struct Start {
  double window = 0;     // seconds from the process's start to its window
  double pressable = 0;  // to PLAY pressable
  double cpu = 0;        // the launcher's CPU seconds until then
  double peak_at_play = 0;
  double peak = 0;  // after the rest
  double resident = 0;
  std::string load;
  std::string log;  // what the launcher logged from its start to PLAY
};

// The warnings and errors of `log`, each line indented.
std::string warnings_of(const std::string& log) {
  std::string out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" WARN ") != std::string::npos || line.find(" ERROR ") != std::string::npos)
      out += "    " + line + "\n";
  }
  return out;
}

// Whether `pid` has ended (gone, or a zombie its parent hasn't waited for yet).
bool ended(pid_t pid) {
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
  const auto name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] == 'Z';
}

std::runtime_error start_failed(const Target& t, Way way, const LauncherProcess& launcher, const std::string& what) {
  std::string log = launcher.log();
  if (log.size() > 4000) log = "..." + log.substr(log.size() - 4000);
  return std::runtime_error(t.name + " (" + way_name(way) + ") " + what + "; its log:\n" + log);
}

Start start_once(LauncherWindows& screen, const Target& t, Way way, const std::string& dead_api, const fs::path& trust,
                 const fs::path& install, int rest) {
  const std::string api = way == Way::Online ? t.service->base_url() : dead_api;
  // Only this start's part of the log counts (the home's log runs on from start to start).
  const std::size_t logged_before = test::read_file(t.home / "data/logs/launcher.log.1").size() +
                                    test::read_file(t.home / "data/logs/launcher.log").size();
  const auto began = Steady::now();
  LauncherProcess launcher(t.program, api, trust, t.home, install, "play");
  if (!launcher.started()) throw std::runtime_error(t.name + " didn't start");
  Start s;
  Window window = 0;
  for (;;) {
    if (window == 0 && (window = screen.launcher_window(launcher.pid())) != 0) s.window = seconds_since(began);
    if (window != 0 && screen.pressable(window)) break;
    if (ended(launcher.pid())) throw start_failed(t, way, launcher, "ended before PLAY could be pressed");
    if (Steady::now() - began > kLongestStart) throw start_failed(t, way, launcher, "never offered PLAY");
    std::this_thread::sleep_for(kLook);
  }
  s.pressable = seconds_since(began);
  s.cpu = process_use(launcher.pid()).cpu_seconds;
  s.peak_at_play = peak_resident_mib(launcher.pid());
  const std::string full = launcher.log();
  s.log = full.size() >= logged_before ? full.substr(logged_before) : full;
  const bool signed_in = s.log.find("signed in as rook") != std::string::npos;
  if (signed_in != (way == Way::Online)) {
    throw start_failed(t, way, launcher, signed_in ? "signed in with no service" : "offered PLAY without signing in");
  }
  std::this_thread::sleep_for(std::chrono::seconds(rest));
  s.peak = peak_resident_mib(launcher.pid());
  s.resident = resident_mib(launcher.pid());
  s.load = load_average();
  return s;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A port on 127.0.0.1 that refuses every connection for as long as this holds it (bound, never
// listening): the service of a start without the service.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      throw std::runtime_error("can't hold a port");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  [[nodiscard]] std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

int run(int argc, char** argv) {
  Options o = read_options(argc, argv);
  std::string command;
  for (int i = 0; i < argc; ++i) command += (i > 0 ? " " : "") + std::string(argv[i]);
  const passwd* user = ::getpwuid(::geteuid());
  std::printf("command: %s\naccount: %s (uid %d)\nload average at the start: %s\n", command.c_str(),
              user != nullptr ? user->pw_name : "?", static_cast<int>(::geteuid()), load_average().c_str());
  for (const Target& t : o.targets) {
    std::printf("%s: %s (key %s)\n", t.name.c_str(), t.program.c_str(), t.key.c_str());
  }
  LauncherWindows screen;

  // The build: the start file, then the files spread evenly over the folders, 50 folders under each
  // folder of data.
  ScratchDir scratch;
  const auto made = Steady::now();
  std::vector<test::TestSigner> signers;
  for (const Target& t : o.targets) signers.push_back(test::TestSigner::from_file(t.key));
  Nginx nginx(scratch.path() / "nginx", scratch.path() / "www");
  {
    GeneratedBuild build{.root = scratch.path() / "www" / "build"};
    build.add("bin/vantor-game", 4096, 1);
    for (std::size_t i = 0; i + 1 < o.files; ++i) {
      const std::size_t folder = i % o.folders;
      char name[96];
      std::snprintf(name, sizeof name, "data/d%02zu/f%02zu/file-%06zu.pak", folder / 50, folder % 50, i);
      build.add(name, 1024 + i % 512, i + 2);
    }
    build.write_list(nginx.url("/build/"), "1.0.0", signers.front());
  }
  const std::string list = test::read_file(scratch.path() / "www/build/list.json");
  for (std::size_t i = 0; i < o.targets.size(); ++i) {
    const fs::path own = scratch.path() / "www" / ("l" + std::to_string(i));
    fs::create_directories(own);
    std::ofstream(own / "list.json", std::ios::binary) << list;
    std::ofstream(own / "list.json.sig", std::ios::binary) << signers[i].sign_base64(list);
  }

  // The install, made by this build's install run into a folder of its own on the drive, or one
  // kept by an earlier run of the same build.
  const fs::path kept_at = o.under / ("vantor-start-kept-" + std::to_string(o.files) + "-" + std::to_string(o.folders));
  // Only one an install run finished: a run cut short leaves it updating, and it is made again.
  const bool reused = o.keep && load_install_state(kept_at / "Vantor").status == InstallStatus::Ready;
  std::string pattern = (o.under / "vantor-start-XXXXXX").string();
  if (o.keep) {
    fs::create_directories(kept_at);
  } else if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("can't make a folder in " + o.under.string());
  }
  const fs::path holder = o.keep ? kept_at : fs::path(pattern);
  struct Removed {
    fs::path path;
    ~Removed() {
      std::error_code ec;
      if (!path.empty()) fs::remove_all(path, ec);
    }
  } removed{o.keep ? fs::path() : holder};
  fs::permissions(holder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const fs::path install = holder / "Vantor";
  ::setenv("SSL_CERT_FILE", nginx.certificate().c_str(), 1);
  if (reused) {
    std::printf("the install: %zu files in %zu folders of data, kept by an earlier run at %s\n  on %s\n", o.files,
                o.folders, install.c_str(), mount_of(install).c_str());
  } else {
    SpeedLimiter unlimited(0);
    const auto installed = Steady::now();
    const InstallOutcome outcome = install_build(nginx.url("/build/list.json"), install, 3, unlimited,
                                                 InstallMode::Install, {signers.front().public_key()});
    if (!std::holds_alternative<outcome::Ready>(outcome)) {
      throw std::runtime_error("the install run ended: " + outcome_text(outcome));
    }
    std::printf("the install: %zu files in %zu folders of data, at %s\n  on %s\n  made in %.0f s (the build %.0f s)\n",
                o.files, o.folders, install.c_str(), mount_of(install).c_str(), seconds_since(installed),
                seconds_since(made) - seconds_since(installed));
    if (o.keep) std::printf("  kept for later runs with --keep\n");
  }

  const fs::path trust = scratch.path() / "roots.pem";
  std::ofstream(trust) << test::test_authority_pem() << test::read_file(nginx.certificate());
  for (std::size_t i = 0; i < o.targets.size(); ++i) {
    Target& t = o.targets[i];
    t.home = scratch.path() / ("home-" + std::to_string(i));
    t.service = std::make_unique<test::FakeService>();
    const std::string own = nginx.url("/l" + std::to_string(i) + "/list.json");
    t.road = std::make_unique<test::MainRoad>(*t.service,
                                              test::MainRoadOptions{.list_url = own, .signature_url = own + ".sig"});
  }
  const RefusingPort dead;
  // What the first starts leave in the records (each home remembers the game's folder) stays.
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> records_after_warming;

  std::printf(
      "\nround 0 warms the caches and isn't counted; the launchers take turns, in the other order each round\n");
  std::printf("%-5s %-18s %-8s %9s %9s %7s %11s %9s %9s  %s\n", "round", "launcher", "way", "window s", "PLAY s",
              "CPU s", "peak@PLAY", "peak MiB", "rest MiB", "load");
  std::map<std::pair<std::size_t, Way>, std::vector<Start>> starts;
  for (int round = 0; round <= o.rounds; ++round) {
    for (const Way way : o.ways) {
      for (std::size_t k = 0; k < o.targets.size(); ++k) {
        const std::size_t i = round % 2 == 0 ? k : o.targets.size() - 1 - k;
        const Target& t = o.targets[i];
        const Start s = start_once(screen, t, way, dead.url(), trust, install, o.rest);
        std::printf("%-5s %-18s %-8s %9.2f %9.2f %7.2f %11.1f %9.1f %9.1f  %s\n",
                    round == 0 ? "(0)" : std::to_string(round).c_str(), t.name.c_str(), way_name(way), s.window,
                    s.pressable, s.cpu, s.peak_at_play, s.peak, s.resident, s.load.c_str());
        std::fflush(stdout);
        if (round == 0) std::printf("%s", warnings_of(s.log).c_str());
        if (round > 0) starts[{i, way}].push_back(s);
      }
    }
    if (round == 0) records_after_warming = records_of(install);
  }

  std::printf("\nmedians of %d rounds (first: %s)\n", o.rounds, o.targets.front().name.c_str());
  std::printf("%-18s %-8s %9s %9s %9s %7s %9s %9s\n", "launcher", "way", "window s", "PLAY s", "vs first", "CPU s",
              "peak MiB", "vs first");
  for (const Way way : o.ways) {
    double first_play = 0;
    double first_peak = 0;
    for (std::size_t i = 0; i < o.targets.size(); ++i) {
      const auto& runs = starts[{i, way}];
      const auto field = [&](double Start::*f) {
        std::vector<double> v;
        for (const Start& s : runs) v.push_back(s.*f);
        return median(v);
      };
      const double play = field(&Start::pressable);
      const double peak = field(&Start::peak);
      if (i == 0) {
        first_play = play;
        first_peak = peak;
      }
      std::printf("%-18s %-8s %9.2f %9.2f %+9.2f %7.2f %9.1f %+9.1f\n", o.targets[i].name.c_str(), way_name(way),
                  field(&Start::window), play, play - first_play, field(&Start::cpu), peak, peak - first_peak);
    }
  }
  const bool kept = records_of(install) == records_after_warming;
  std::printf(
      "\nwindow s = from the process's start to its window; PLAY s = to the window drawing PLAY (PLAY OFFLINE) as one\n"
      "to press; CPU s = the launcher's CPU seconds until then; peak@PLAY = its peak resident memory (VmHWM) then;\n"
      "peak MiB = the same %d s later (the start's peak); rest MiB = resident then. Goals beside the previous build:\n"
      "PLAY s no later, peak within 2 MiB.\n"
      "the install's records were %s by the counted starts\nload average at the end: %s\n",
      o.rest, kept ? "left as they were" : "CHANGED", load_average().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return vantor::bench::run_main("bench_start_to_play", argc, argv, run);
}
