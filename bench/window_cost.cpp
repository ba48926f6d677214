// What the launcher's window costs a player's machine: resident memory at rest on the PLAY
// page, CPU while idle (with the wake-ups a second: frames, and checks that built none), the
// same on the sign-in page with the keyboard in the name field (with the requests a second to
// the X server), CPU at 10 frames a second while a download's figures change every frame, the
// cost of one whole frame of a busy page, and the time from start to the first drawn frame. The peers: a bare window on
// SDL's software renderer, which the launcher draws with, and a bare SDL2 + OpenGL window. The
// window is the preview on sample data.
//
// Runs under a real X server: without a display it starts itself again under `xvfb-run` when
// that is installed (SDL's offscreen driver inflates both memory and CPU, so its figures are
// only printed as such). Prints figures against the goals; gates nothing. With `--start` it
// measures the starts alone (more of them), with the time each step of the launcher's start
// takes.
#include <GL/gl.h>
#include <SDL.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "platform/memory.h"
#include "ui/app/keyboard.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/preview/preview_app.h"
#include "ui/shell/shell.h"

// Xlib last: its macros (None, Bool, Status) would change the names of the headers above.
#include <SDL_syswm.h>

namespace {

using namespace vantor::ui;
using Clock = std::chrono::steady_clock;

constexpr auto kSettle = std::chrono::seconds(2);
constexpr auto kIdle = std::chrono::seconds(20);
constexpr auto kDownloading = std::chrono::seconds(10);
constexpr std::uint8_t kReadyScreen = 13;
constexpr std::uint8_t kDownloadingScreen = 9;
constexpr std::uint8_t kSignInScreen = 1;

double mib(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Figures {
  double resident_mib = 0;
  double before_fonts_mib = 0;
  double after_fonts_mib = 0;
  double cpu_percent = 0;
  int frames = 0;
  int checks = 0;        // looks between frames that built no frame
  long x_requests = -1;  // sent to the X server while measuring; -1: not on X
  double seconds = 0;
};

// The X connection of the window this process has open (SDL numbers its windows from 1; the
// measures open one at a time); none off X.
Display* x_display() {
  for (Uint32 id = 1; id < 256; ++id) {
    if (SDL_Window* window = SDL_GetWindowFromID(id)) {
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        return info.info.x11.display;
      }
      return nullptr;
    }
  }
  return nullptr;
}

// The number the X connection will give its next request: the requests sent so far.
long x_requests_sent() {
  Display* display = x_display();
  return display == nullptr ? -1 : static_cast<long>(XNextRequest(display));
}

// What the window is measured in: the page's fields at rest, or the name field holding the
// keyboard (its caret shown).
enum class Keyboard : std::uint8_t { Free, InNameField };

// Runs the preview of one screen: settles, reads the resident memory, then measures CPU over
// `span`. With `moving`, the download's byte count changes every frame, as a real download's
// figures do, so no frame looks like the one before.
class CostApp final : public App {
 public:
  CostApp(std::unique_ptr<LauncherApp> inner, Figures& figures, Clock::duration span, bool moving,
          Keyboard keyboard = Keyboard::Free)
      : inner_(std::move(inner)),
        figures_(figures),
        span_(span),
        moving_(moving),
        keyboard_(keyboard),
        opened_(Clock::now()) {}
  LauncherApp& inner() { return *inner_; }

  void logic(Frame& frame) override {
    if (moving_ && inner_->preview_state) {
      inner_->preview_state->job.done_bytes += 1'048'576;
      inner_->preview_state->job.sample_bytes += 1'048'576;
    }
    inner_->logic(frame);
    if (measuring_ && !done_) {
      ++frames_;
    }
    step(frame.context());
    if (done_) {
      frame.send(command::Close{});
    }
  }
  void ui(Frame& frame) override {
    if (keyboard_ == Keyboard::InNameField && !asked_focus_) {
      asked_focus_ = true;
      request_text_focus(kLoginField);
    }
    inner_->ui(frame);
  }
  void check(WindowContext& context) override {
    if (measuring_ && !done_) {
      ++figures_.checks;
    }
    inner_->check(context);
    step(context);
  }
  Rgb clear_colour() const override { return inner_->clear_colour(); }

 private:
  // The measurement begins and ends at whichever comes first after its moment: a frame or a
  // check between frames (at rest only checks come, and a frame of its own would be measured).
  // It asks for a wake-up at each moment, and for the frame that closes the window.
  void step(WindowContext& context) {
    const auto now = Clock::now();
    const auto wake_at = [&](Clock::time_point at) {
      context.request_check_after(std::chrono::ceil<std::chrono::milliseconds>(std::max(at - now, Clock::duration{})));
    };
    if (!measuring_ && now - opened_ >= kSettle) {
      measuring_ = true;
      figures_.resident_mib =
          static_cast<double>(vantor::platform::resident_memory_bytes().value_or(0)) / (1024.0 * 1024.0);
      start_ = now;
      cpu_start_ = cpu_seconds();
      x_start_ = x_requests_sent();
      frames_ = 0;
      figures_.checks = 0;
    } else if (measuring_ && !done_ && now - start_ >= span_) {
      figures_.seconds = std::chrono::duration<double>(now - start_).count();
      figures_.cpu_percent = 100 * (cpu_seconds() - cpu_start_) / figures_.seconds;
      const long x_end = x_requests_sent();
      figures_.x_requests = x_start_ < 0 || x_end < 0 ? -1 : x_end - x_start_;
      figures_.frames = frames_;
      done_ = true;
      context.request_repaint();
    }
    if (!done_) {
      wake_at(measuring_ ? start_ + span_ : opened_ + kSettle);
    }
  }

  std::unique_ptr<LauncherApp> inner_;
  Figures& figures_;
  Clock::duration span_;
  bool moving_;
  Keyboard keyboard_;
  bool asked_focus_ = false;
  Clock::time_point opened_;
  long x_start_ = -1;
  bool measuring_ = false;
  bool done_ = false;
  Clock::time_point start_;
  double cpu_start_ = 0;
  int frames_ = 0;
};

// The window as the launcher opens it: its fonts built beside the opening, the first frame's
// glyphs first.
WindowOptions launcher_options() {
  WindowOptions options;
  options.fonts = FontSet::FirstFrameFirst;
  return options;
}

std::optional<Figures> measure(std::uint8_t screen, Clock::duration span, bool moving, std::string login = {},
                               Keyboard keyboard = Keyboard::Free) {
  Figures figures;
  // The fonts are installed here rather than beside the opening, so that the memory they take
  // shows by itself.
  auto opened = run_native({}, [&](CreationContext& context) -> std::unique_ptr<App> {
    figures.before_fonts_mib = mib(vantor::platform::resident_memory_bytes().value_or(0));
    install_fonts(ImGui::GetIO(), FontSet::FirstFrameFirst);
    apply_window_style(ImGui::GetStyle());
    figures.after_fonts_mib = mib(vantor::platform::resident_memory_bytes().value_or(0));
    auto preview = create_preview_app(context, {.state = screen});
    preview->after_first_frame = [](LauncherApp&) { open_fallback_fonts(); };  // as the preview's start does
    auto app = std::make_unique<CostApp>(std::move(preview), figures, span, moving, keyboard);
    app->inner().login_text = login;
    return app;
  });
  if (!opened) {
    std::fprintf(stderr, "the window couldn't be opened: %s\n", opened.error().c_str());
    return std::nullopt;
  }
  return figures;
}

// The moments of a start, in ms from the process's start of it: the window is open and its
// fonts built beside it (the creator is called), the colours are set, the application is made, the first frame's logic
// begins (the atlas is uploaded before it), its drawing is built, and the second frame's logic
// begins (the first was drawn and swapped before it). -1 where the start failed.
struct Steps {
  double opened = -1;
  double fonts = -1;
  double made = -1;
  double first_logic = -1;
  double first_built = -1;
  double drawn = -1;
};

// Start to first drawn frame: the launcher's window on the PLAY page. The first frame asks
// for a second one at once; that one's logic runs after the first was drawn and swapped.
class StartApp final : public App {
 public:
  StartApp(std::unique_ptr<LauncherApp> inner, Clock::time_point started, Steps& steps)
      : inner_(std::move(inner)), started_(started), steps_(steps) {}
  void logic(Frame& frame) override {
    ++frames_;
    if (frames_ == 1) {
      steps_.first_logic = since_start();
    } else if (frames_ == 2) {
      steps_.drawn = since_start();
      frame.send(command::Close{});
    }
    inner_->logic(frame);
  }
  void ui(Frame& frame) override {
    inner_->ui(frame);
    if (frames_ == 1) {
      steps_.first_built = since_start();
    }
    frame.request_repaint_after(std::chrono::milliseconds(0));
  }
  void check(WindowContext& context) override { inner_->check(context); }
  Rgb clear_colour() const override { return inner_->clear_colour(); }

 private:
  double since_start() const { return std::chrono::duration<double, std::milli>(Clock::now() - started_).count(); }

  std::unique_ptr<LauncherApp> inner_;
  Clock::time_point started_;
  Steps& steps_;
  int frames_ = 0;
};

// Whole frames of a busy page back to back: the download's figures change every frame, and a
// faint veil over the window that changes with each frame makes every part of it drawn again.
class FullFrameApp final : public App {
 public:
  static constexpr int kWarm = 10;
  static constexpr int kFrames = 60;
  FullFrameApp(std::unique_ptr<LauncherApp> inner, double& wall_ms, double& cpu_ms)
      : inner_(std::move(inner)), wall_ms_(wall_ms), cpu_ms_(cpu_ms) {}
  void logic(Frame& frame) override {
    if (inner_->preview_state) {
      inner_->preview_state->job.done_bytes += 1'048'576;
      inner_->preview_state->job.sample_bytes += 1'048'576;
    }
    ++frames_;
    if (frames_ == kWarm) {
      start_ = Clock::now();
      cpu_start_ = cpu_seconds();
    } else if (frames_ == kWarm + kFrames) {
      wall_ms_ = std::chrono::duration<double, std::milli>(Clock::now() - start_).count() / kFrames;
      cpu_ms_ = 1000 * (cpu_seconds() - cpu_start_) / kFrames;
      frame.send(command::Close{});
    }
    inner_->logic(frame);
  }
  void ui(Frame& frame) override {
    inner_->ui(frame);
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::GetForegroundDrawList()->AddRectFilled({0, 0}, size, IM_COL32(0, 0, 0, 1 + frames_ % 2));
    frame.request_repaint_after(std::chrono::milliseconds(0));
  }
  Rgb clear_colour() const override { return inner_->clear_colour(); }

 private:
  std::unique_ptr<LauncherApp> inner_;
  double& wall_ms_;
  double& cpu_ms_;
  int frames_ = 0;
  Clock::time_point start_;
  double cpu_start_ = 0;
};

struct FrameCost {
  double wall_ms = -1;
  double cpu_ms = -1;
};

FrameCost whole_frame_cost() {
  FrameCost cost;
  auto opened = run_native(launcher_options(), [&](CreationContext& context) -> std::unique_ptr<App> {
    apply_window_style(ImGui::GetStyle());
    auto preview = create_preview_app(context, {.state = kDownloadingScreen});
    preview->after_first_frame = [](LauncherApp&) { open_fallback_fonts(); };
    return std::make_unique<FullFrameApp>(std::move(preview), cost.wall_ms, cost.cpu_ms);
  });
  return opened ? cost : FrameCost{};
}

struct Start {
  double ms = -1;
  double resident_mib = -1;  // right after the first frame
  Steps steps;
};

Start launcher_start() {
  const auto started = Clock::now();
  const auto since_start = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
  Steps steps;
  auto opened = run_native(launcher_options(), [&](CreationContext& context) -> std::unique_ptr<App> {
    steps.opened = since_start();
    apply_window_style(ImGui::GetStyle());
    steps.fonts = since_start();
    auto preview = create_preview_app(context, {.state = kReadyScreen});
    preview->after_first_frame = [](LauncherApp&) { open_fallback_fonts(); };
    steps.made = since_start();
    return std::make_unique<StartApp>(std::move(preview), started, steps);
  });
  return {opened ? steps.drawn : -1, mib(vantor::platform::resident_memory_bytes().value_or(0)), steps};
}

// The peers: a bare window made as the launcher makes its own, showing one cleared frame.
// Drawn by SDL's software renderer over SDL's own window pixels (as the launcher's unless the
// environment names another driver), or by an OpenGL context.
Start bare_start(bool opengl) {
  const auto started = Clock::now();
  if (!opengl) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return {};
  }
  if (opengl) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  }
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1120, 680,
                                        (opengl ? SDL_WINDOW_OPENGL : 0) | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    return {};
  }
  SDL_Renderer* renderer = nullptr;
  if (opengl) {
    if (SDL_GL_CreateContext(window) == nullptr) {
      return {};
    }
    SDL_GL_SetSwapInterval(1);
  } else {
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) {
      return {};
    }
  }
  SDL_ShowWindow(window);
  SDL_Event event;
  while (SDL_PollEvent(&event) == 1) {
  }
  if (opengl) {
    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
  } else {
    SDL_SetRenderDrawColor(renderer, 26, 26, 26, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
  }
  while (SDL_PollEvent(&event) == 1) {
  }
  return {std::chrono::duration<double, std::milli>(Clock::now() - started).count(),
          mib(vantor::platform::resident_memory_bytes().value_or(0))};
}

Start bare_software_start() {
  return bare_start(false);
}
Start bare_gl_start() {
  return bare_start(true);
}

// Runs `run` in a fresh process, so that each start pays for its libraries' first use as a
// player's does, and each measure finds no other's libraries and memory; gives its answer, or
// the answer's defaults when the child fails.
template <typename T>
T in_child(T (*run)()) {
  int fds[2];
  if (pipe(fds) != 0) {
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const T answer = run();
    const ssize_t ignored = write(fds[1], &answer, sizeof answer);
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  T answer{};
  if (child < 0 || read(fds[0], &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) {
    answer = {};
  }
  close(fds[0]);
  if (child > 0) {
    waitpid(child, nullptr, 0);
  }
  return answer;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? -1 : values[values.size() / 2];
}

std::string load_average() {
  std::string text = "unknown\n";
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, file) != nullptr) {
      text = line;
    }
    std::fclose(file);
  }
  return text;
}

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t end = std::min(rest.find(':', start), rest.size());
    const std::string candidate = rest.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool has_display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  if (!has_display && std::getenv("SDL_VIDEODRIVER") == nullptr && on_path("xvfb-run")) {
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                            const_cast<char*>("-screen 0 1280x800x24")};
    for (int i = 0; i < argc; ++i) {
      args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::fprintf(stderr, "xvfb-run couldn't start: %s\n", std::strerror(errno));
  }
  if (std::getenv("DISPLAY") == nullptr) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::printf("no X server: SDL's offscreen driver, whose memory and CPU figures run high\n");
  }
  // Before this process touches SDL: each start runs in a child of its own, the kinds in turn.
  const bool start_only = argc > 1 && std::strcmp(argv[argc - 1], "--start") == 0;
  const int starts = start_only ? 11 : 5;
  std::vector<double> launcher_starts;
  std::vector<double> software_starts;
  std::vector<double> software_resident;
  std::vector<double> gl_starts;
  std::vector<double> gl_resident;
  std::vector<Steps> launcher_steps;
  for (int i = 0; i < starts; ++i) {
    const Start software = in_child(bare_software_start);
    software_starts.push_back(software.ms);
    software_resident.push_back(software.resident_mib);
    const Start gl = in_child(bare_gl_start);
    gl_starts.push_back(gl.ms);
    gl_resident.push_back(gl.resident_mib);
    const Start launcher = in_child(launcher_start);
    launcher_starts.push_back(launcher.ms);
    launcher_steps.push_back(launcher.steps);
  }
  const double launcher_ms = median(launcher_starts);
  const double software_ms = median(software_starts);
  const double gl_ms = median(gl_starts);
  const auto step_ms = [&](double Steps::*from, double Steps::*to) {
    std::vector<double> spans;
    for (const Steps& s : launcher_steps) {
      spans.push_back(s.*to - s.*from);
    }
    return median(spans);
  };
  std::printf("load average: %s", load_average().c_str());
  std::printf(
      "start to first drawn frame:        %.0f ms (median of %d) against %.0f ms for a bare window on SDL's "
      "software renderer: %.2f x; goal at most 1.3 x\n",
      launcher_ms, starts, software_ms, software_ms > 0 ? launcher_ms / software_ms : 0.0);
  std::printf("  a bare SDL2 + OpenGL window:     %.0f ms (the launcher: %.2f x)\n", gl_ms,
              gl_ms > 0 ? launcher_ms / gl_ms : 0.0);
  std::vector<double> opened;
  for (const Steps& s : launcher_steps) {
    opened.push_back(s.opened);
  }
  std::printf(
      "  its steps (medians): window open with the fonts built beside it %.1f ms, colours %.1f, application %.1f, "
      "atlas upload %.1f, first frame "
      "built %.1f, drawn and shown %.1f\n",
      median(opened), step_ms(&Steps::opened, &Steps::fonts), step_ms(&Steps::fonts, &Steps::made),
      step_ms(&Steps::made, &Steps::first_logic), step_ms(&Steps::first_logic, &Steps::first_built),
      step_ms(&Steps::first_built, &Steps::drawn));
  if (start_only) {
    return 0;
  }
  const FrameCost whole = in_child(whole_frame_cost);
  const auto idle = measure(kReadyScreen, kIdle, false);
  const auto typing = measure(kSignInScreen, kIdle, false, "rook", Keyboard::InNameField);
  const auto busy = measure(kDownloadingScreen, kDownloading, true);
  // A name in three more scripts on the sign-in form: their glyphs join the atlas from the
  // embedded and the fallback faces.
  const auto scripts = measure(kSignInScreen, std::chrono::seconds(1), false,
                               "\xC5\x81\xC3\xB3\x64\xC5\xBA \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                               "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1");
  const auto plain = measure(kSignInScreen, std::chrono::seconds(1), false, "rook");
  if (!idle || !typing || !busy || !scripts || !plain) {
    return 1;
  }
  std::printf("resident memory at rest on PLAY:  %.1f MiB; goal under 100 MB (95.4 MiB)\n", idle->resident_mib);
  std::printf("  bare windows:                    %.1f MiB on SDL's software renderer, %.1f MiB with OpenGL\n",
              median(software_resident), median(gl_resident));
  std::printf("  of it: %.1f MiB before the fonts (SDL, the X connection, the renderer), %.1f MiB after them\n",
              idle->before_fonts_mib, idle->after_fonts_mib);
  std::printf("idle CPU over %.0f s:              %.3f %% of a core (%d frames); goal under 0.1 %%\n", idle->seconds,
              idle->cpu_percent, idle->frames);
  std::printf("  wake-ups at rest:                %.2f frames and %.2f checks without a frame a second\n",
              idle->frames / idle->seconds, idle->checks / idle->seconds);
  if (idle->x_requests >= 0) {
    std::printf("  requests to the X server:        %.2f a second (%ld)\n", idle->x_requests / idle->seconds,
                idle->x_requests);
  }
  std::printf("sign-in at rest, the keyboard in the name field: %.3f %% of a core over %.0f s; goal under 0.1 %%\n",
              typing->cpu_percent, typing->seconds);
  std::printf("  wake-ups:                        %.2f frames and %.2f checks without a frame a second\n",
              typing->frames / typing->seconds, typing->checks / typing->seconds);
  if (typing->x_requests >= 0) {
    std::printf("  requests to the X server:        %.2f a second (%ld); goal none at rest\n",
                typing->x_requests / typing->seconds, typing->x_requests);
  }
  std::printf("one whole frame of the download:   %.2f ms (%.2f ms of CPU, every thread)\n", whole.wall_ms,
              whole.cpu_ms);
  std::printf("sign-in with a name in Polish, Russian and Greek: %.1f MiB resident (%.1f MiB with a Latin name)\n",
              scripts->resident_mib, plain->resident_mib);
  std::printf("downloading at 10 frames a second: %.2f %% of a core (%d frames in %.0f s); goal under 3 %%\n",
              busy->cpu_percent, busy->frames, busy->seconds);
  return 0;
}
