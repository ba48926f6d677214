#pragma once

// The real launcher in a process of its own, started as a player starts it, on the display it is
// given (run the benchmark under tests/support/with_window_manager.sh: Xvfb with openbox), signed
// in from a kept session over the fake service of the tests, with its audio on SDL's dummy
// driver unless told otherwise (`audio_env`: a PulseServer's, support/pulse_server.h) and no
// music. What the benchmarks that measure the whole launcher share: starting and
// ending it, its log, its memory, and xdotool to act on its window as a player does.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/eventually.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"

namespace vantor::bench {

// A size line of /proc/{pid}/status ("VmRSS:", "VmHWM:"), in MiB; 0 once the process is gone.
inline double status_mib(pid_t pid, std::string_view key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) {
      return std::stod(line.substr(key.size())) / 1024.0;
    }
  }
  return 0;
}

// Resident memory now, and the most it has been since the process started.
inline double resident_mib(pid_t pid) {
  return status_mib(pid, "VmRSS:");
}
inline double peak_resident_mib(pid_t pid) {
  return status_mib(pid, "VmHWM:");
}

// What a process has used so far, its ended threads included: CPU seconds (user and system) and
// page faults; zeros once it is gone.
struct ProcessUse {
  double cpu_seconds = 0;
  double page_faults = 0;
};

inline ProcessUse process_use(pid_t pid) {
  std::string text;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), text);
  // The fields after the program's name, which may hold spaces and parentheses: the state, then
  // ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime.
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return {};
  std::istringstream fields(text.substr(name_end + 1));
  std::string state;
  double f[12] = {};
  fields >> state;
  for (double& v : f) fields >> v;
  if (!fields) return {};
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return {.cpu_seconds = (f[10] + f[11]) / ticks, .page_faults = f[6] + f[8]};
}

// Runs xdotool with `args`; the first line it prints (empty when it isn't installed).
inline std::string xdotool(std::vector<std::string> args) {
  const auto program = platform::find_program("xdotool");
  if (!program) {
    return {};
  }
  auto process =
      platform::spawn_process({.program = *program, .args = std::move(args), .output = platform::OutputStreams::Pipes});
  if (!process) {
    return {};
  }
  std::string out = platform::read_until_closed(process->take_stdout().get());
  (void)platform::read_until_closed(process->take_stderr().get());
  (void)process->wait();
  return out.substr(0, out.find('\n'));
}

// A click at (x, y) in the window as a person makes it: the button held 100 ms between press
// and release, so the window draws frames while it is down.
inline void held_click(const std::string& window, int x, int y) {
  (void)xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "mousedown", "1", "sleep",
                 "0.1", "mouseup", "1"});
}

// How often a benchmark looks for what it waits on: coarsely, since that (a line in another
// process's log) costs a read to look at.
inline constexpr std::chrono::milliseconds kLogPoll(100);

// One launcher on `home` (its config and data folders, made when missing) over `service`, with
// `install_dir` as the settings' install folder, opened on `page`. `trust` is the PEM file of the
// authorities it trusts (the fake service's, and any other host's it reaches). Ended (SIGTERM, as
// the desktop's log-out ends it) when dropped. The home outlives it, so a second launcher on the
// same home starts where the first one left off.
class LauncherProcess {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;
  // The folder a launcher on `home` installs into when its settings name none.
  static std::filesystem::path default_install_dir(const std::filesystem::path& home) {
    return home / "xdg-data/Programs/Vantor";
  }
  LauncherProcess(const test::FakeService& service, const std::filesystem::path& trust,
                  const std::filesystem::path& home, const std::filesystem::path& install_dir, const std::string& page,
                  const Env& audio_env = {{"SDL_AUDIODRIVER", "dummy"}})
      : LauncherProcess(VANTOR_LAUNCHER_BINARY, service.base_url(), trust, home, install_dir, page, audio_env) {}
  // Another build's launcher (`program`), over the service at `api_base` (one that doesn't answer,
  // for a start without the service).
  LauncherProcess(const std::filesystem::path& program, const std::string& api_base, const std::filesystem::path& trust,
                  const std::filesystem::path& home, const std::filesystem::path& install_dir, const std::string& page,
                  const Env& audio_env = {{"SDL_AUDIODRIVER", "dummy"}})
      : home_(home) {
    std::filesystem::create_directories(home_ / "config");
    std::filesystem::create_directories(home_ / "data");
    // The launcher's default folder lies under its data home: a first start installs there at
    // once, while a folder only the settings name is met as one that may be a drive that is out.
    const auto data_home = home_ / "xdg-data";
    if (!std::filesystem::exists(home_ / "config/settings.json")) {
      if (install_dir.lexically_normal() == default_install_dir(home_)) {
        std::ofstream(home_ / "config/settings.json") << "{}";
      } else {
        std::ofstream(home_ / "config/settings.json") << R"({"install_dir": ")" << install_dir.string() << R"("})";
      }
    }
    std::ofstream(home_ / "data/session.token") << "road-refresh-token";
    Env env = audio_env;
    env.insert(env.end(), {{"VANTOR_NO_MUSIC", "1"},
                           {"VANTOR_LAUNCHER_HOME", home_.string()},
                           {"VANTOR_API", api_base},
                           {"SSL_CERT_FILE", trust.string()},
                           {"VANTOR_LAUNCHER_NO_SHORTCUTS", "1"},
                           {"XDG_CONFIG_HOME", (home_ / "xdg").string()},
                           {"XDG_DATA_HOME", data_home.string()},
                           // No keyring: the sign-in comes from the fallback file above.
                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus").string()}});
    auto process = platform::spawn_process({.program = program,
                                            .args = {"--page", page},
                                            .extra_env = std::move(env),
                                            .output = platform::OutputStreams::Pipes});
    if (process) {
      process_.emplace(std::move(*process));
      drain_out_ = std::thread([fd = process_->take_stdout()] { (void)platform::read_until_closed(fd.get()); });
      drain_err_ = std::thread([fd = process_->take_stderr()] { (void)platform::read_until_closed(fd.get()); });
    }
  }
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;
  ~LauncherProcess() {
    if (process_) {
      ::kill(process_->pid(), SIGTERM);
      (void)process_->wait();
      drain_out_.join();
      drain_err_.join();
    }
  }

  [[nodiscard]] bool started() const { return process_.has_value(); }
  [[nodiscard]] pid_t pid() const { return process_->pid(); }
  // The log so far (the rotated part first).
  [[nodiscard]] std::string log() const {
    return test::read_file(home_ / "data/logs/launcher.log.1") + test::read_file(home_ / "data/logs/launcher.log");
  }
  [[nodiscard]] bool logged(std::string_view text) const { return log().find(text) != std::string::npos; }
  // Waits (a minute at most) until the launcher has signed in with its window up; `window` is the
  // window's id.
  [[nodiscard]] bool signed_in_with_window(std::string& window) const {
    return test::eventually(
        [&] {
          window = xdotool({"search", "--name", "^Vantor$"});
          return !window.empty() && logged("signed in as rook");
        },
        std::chrono::seconds(60), kLogPoll);
  }

 private:
  std::filesystem::path home_;
  std::optional<platform::Process> process_;
  std::thread drain_out_;
  std::thread drain_err_;
};

}  // namespace vantor::bench
