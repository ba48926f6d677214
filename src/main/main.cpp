#include "main/main.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "base/build_config.h"
#include "base/crash.h"
#include "base/log.h"
#include "base/ui_wake.h"
#include "core/engine/engine.h"
#include "core/launcher/instance.h"
#include "core/launcher/launcher_env.h"
#include "core/launcher/selfupdate.h"
#include "main/start_options.h"
#include "main/window.h"
#include "platform/audio_output.h"
#include "platform/environment.h"
#include "platform/gtk_thread.h"
#include "platform/key_state.h"
#include "platform/memory.h"
#include "platform/process_safety.h"
#include "platform/termination.h"
#include "ui/shell/message_window.h"
#include "voice/panel_link.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

constexpr auto kWaitForOldLauncher = 15s;
// The new launcher waits up to kWaitForOldLauncher for this one to let go, then opens its window
// before it takes the program's name; more than enough on a busy computer.
constexpr auto kWaitForNewLauncher = 60s;

void print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// A start refused before the window could open, told on stderr and, since a start from the
// desktop's menu has no terminal, in a message window too.
int refuse_start(const std::string& text) {
  print(stderr, text + "\n");
  // Nothing is left to save and no watcher will take a request: a logout or Ctrl+C ends the
  // launcher at once rather than waiting for the player to close the message window.
  platform::end_on_termination_signals();
  // SDL draws the message window from a copy of this process, which the request might not reach.
  platform::end_forked_children_with_this_process();
  ui::show_message_window("Vantor Launcher", text);
  return 1;
}

int run_preview(StartOptions options, const std::string& state_name) {
  if (options.state == ui::kNoScreen) {
    print(stderr, "unknown state " + state_name + "\n");
    return 2;
  }
  if (auto shown = run_preview_window(std::move(options)); !shown) {
    print(stderr, "the window couldn't be opened: " + shown.error() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace

int launcher_main(const std::vector<std::string>& args) {
  // The launcher rests for long after each job: what the job's threads freed goes back to the
  // system, not into their heaps.
  platform::give_back_freed_memory_promptly();
  const CommandLine command_line(args);
  if (command_line.has("--version") || command_line.has("-V")) {
    print(stdout, "vantor-launcher " + std::string(build::kVersion) + "\n");
    return 0;
  }
  if (command_line.has("--help") || command_line.has("-h")) {
    print(stdout, help_text());
    return 0;
  }

  // Before any library starts a helper program.
  platform::default_signals_in_forked_children();

  StartOptions options = read_start_options(command_line);
  if (auto state = command_line.value("--state")) {
    options.state = ui::parse_ui_state(*state);
    return run_preview(std::move(options), *state);
  }

  // Before the first secret (the saved sign-in, a typed password) is in memory: a crash leaves no
  // core holding them.
  const bool memory_private = platform::keep_memory_private();

  // Caught from here on and taken by the watcher started below, so a logout or shutdown closes
  // the launcher as its own close does.
  platform::catch_termination_signals();
  platform::keep_gtk_off_opengl();
  const auto close_requested = std::make_shared<std::atomic<bool>>(false);

  const auto env_lookup = platform::process_environment();
  const auto found = launcher_home_dir(env_lookup);
  if (!found) return refuse_start(found.error());
  const LauncherDirs& dirs = *found;
  // Before the first file is written: a folder other users could change is never used.
  if (auto prepared = prepare_launcher_home(env_lookup, dirs); !prepared) return refuse_start(prepared.error());
  open_log_file(dirs.log_file(), env_lookup("VANTOR_LAUNCHER_LOG_STDERR") ? LogEcho::ToStderr : LogEcho::Off);
  install_crash_hook();
  if (!memory_private) log_warn("the system refused to keep the launcher's memory private: a crash may leave a core");

  // Watched before the guard is taken: a self-updated launcher may wait for the old one for a
  // while, and a request to close must end that wait rather than come after it.
  if (!platform::watch_termination_signals([close_requested] {
        close_requested->store(true);
        wake_ui();
      })) {
    log_warn("no thread to watch the system's requests to close");
  }

  // Held until the launcher has closed: a self-updated launcher waits for it to go.
  auto guard = command_line.has("--updated")
                   ? acquire_single_instance_after_update(dirs.port_file(), kWaitForOldLauncher, *close_requested)
                   : acquire_single_instance(dirs.port_file());
  // Nothing has started yet that would need stopping or saving: the launcher just ends.
  if (close_requested->load()) {
    log_info("the system asked the launcher to close");
    return 0;
  }
  if (!guard) {
    log_info("another launcher is running; asked it to come to the front");
    return 0;
  }
  options.focus_requested = guard->focus_requested;
  options.close_requested = close_requested;

  LauncherEnv env = make_launcher_env(env_lookup, dirs);
  env.notifier = wake_ui;
  std::shared_ptr<Engine> engine =
      new_engine(std::move(env), {.panel_link = voice::start_game_panel_link, .walk_at_start = true});
  // Team voice reaches the sound devices and the key state only through what it is handed here.
  (void)voice::set_voice_devices(*engine, {.audio = platform::system_audio_backend, .keys = platform::open_key_reader});

  if (auto shown = run_launcher_window(engine, std::move(options)); !shown) {
    log_error("the window couldn't be opened: " + shown.error());
    print(stderr, "The launcher's window couldn't be opened: " + shown.error() + "\n");
    return 1;
  }
  // The window closed for the new launcher that an update put beside this one.
  if (engine->state.with([](EngineState& s) { return std::holds_alternative<launcher_update::Installed>(s.update); })) {
    const std::filesystem::path program = engine->env.exe_path;
    const std::filesystem::path record = engine->env.dirs.update_record_file();
    engine.reset();
    (void)hand_over_to_new_launcher(
        program, record, [&] { guard->let_go(); }, *close_requested, kWaitForNewLauncher);
  }
  return 0;
}

int process_entry(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return launcher_main(args);
}

}  // namespace vantor
