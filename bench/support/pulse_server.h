#pragma once

// A PulseAudio server of the benchmark's own, so that the voice benchmarks measure the launcher
// on a real sound server (SDL's PulseAudio driver, the server's timing and its wake-ups) rather
// than SDL's dummy driver: a private daemon on a runtime folder and socket of its own, never
// leaving while idle, loading only what it is told: the native protocol on that socket, two null
// sinks at 48 kHz ("speakers", which the launcher plays to, and "room") and a mono remap source
// over the room's monitor ("mic"), which the launcher records as its microphone. A benchmark
// plays into the room through the device SDL names "Room" and listens to the speakers through
// "Ear", a mono remap source over their monitor (SDL lists no monitors).
//
// PulseAudio warns when started by root in its per-user mode but runs; its per-user mode is the
// one wanted here (the system mode shares one server with every user), so the benchmark runs it
// so, with its home, runtime and state folders in the benchmark's temporary folder, away from
// any server of the machine's users.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vantor::bench {

class PulseServer {
 public:
  PulseServer() {
    const auto program = platform::find_program("pulseaudio");
    if (!program) {
      why_ = "pulseaudio isn't installed (scripts/install-deps.sh installs it)";
      return;
    }
    const std::filesystem::path socket = dir_ / "native";
    auto process = platform::spawn_process(
        {.program = *program,
         .args =
             {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no", "--disallow-exit",
              "--log-target=stderr", "--log-level=error", "-L",
              "module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1", "-L",
              "module-null-sink sink_name=speakers rate=48000 channels=2 sink_properties=device.description=Speakers",
              "-L", "module-null-sink sink_name=room rate=48000 channels=1 sink_properties=device.description=Room",
              "-L",
              "module-remap-source source_name=mic master=room.monitor channels=1 "
              "source_properties=device.description=Microphone",
              "-L",
              "module-remap-source source_name=ear master=speakers.monitor channels=1 "
              "source_properties=device.description=Ear"},
         .extra_env = {{"HOME", dir_.path().string()},
                       {"XDG_RUNTIME_DIR", dir_.path().string()},
                       {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                       {"PULSE_RUNTIME_PATH", (dir_ / "runtime").string()},
                       {"PULSE_STATE_PATH", (dir_ / "state").string()},
                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()}},
         .output = platform::OutputStreams::Pipes});
    if (!process) {
      why_ = "pulseaudio didn't start: " + process.error().message();
      return;
    }
    process_.emplace(std::move(*process));
    drain_out_ = std::thread([fd = process_->take_stdout()] { (void)platform::read_until_closed(fd.get()); });
    drain_err_ = std::thread([this, fd = process_->take_stderr()] { errors_ = platform::read_until_closed(fd.get()); });
    if (!test::eventually([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(20))) {
      why_ = "pulseaudio didn't open its socket";
      return;
    }
    server_ = "unix:" + socket.string();
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  ~PulseServer() {
    if (process_) {
      ::kill(process_->pid(), SIGTERM);
      (void)process_->wait();
      drain_out_.join();
      drain_err_.join();
    }
  }

  // Empty when the server runs; else why not.
  [[nodiscard]] const std::string& problem() const { return why_; }
  [[nodiscard]] bool running() const { return why_.empty(); }
  [[nodiscard]] pid_t pid() const { return process_ ? process_->pid() : 0; }

  // The environment that points SDL at this server, its speakers and its microphone.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> sdl_env() const {
    return {{"SDL_AUDIODRIVER", "pulseaudio"},
            {"PULSE_SERVER", server_},
            {"PULSE_SINK", "speakers"},
            {"PULSE_SOURCE", "mic"},
            {"PULSE_RUNTIME_PATH", (dir_ / "runtime").string()},
            {"PULSE_CLIENTCONFIG", (dir_ / "client.conf").string()}};
  }
  [[nodiscard]] const std::string& server() const { return server_; }

 private:
  test::TempDir dir_;
  std::optional<platform::Process> process_;
  std::thread drain_out_;
  std::thread drain_err_;
  std::string errors_;
  std::string server_;
  std::string why_;
};

}  // namespace vantor::bench
