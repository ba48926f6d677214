// The shell on SDL2 and Dear ImGui, drawn by a WindowRenderer. Frames run on demand: after
// input, after a wake-up from any thread, or when a requested delay runs out; nothing is drawn
// otherwise.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "backends/imgui_impl_sdl.h"
#include "imgui.h"
#include "platform/clipboard.h"
#include "platform/memory.h"
#include "platform/window_place.h"
#include "ui/kit/text.h"
#include "ui/kit/text_edit.h"
#include "ui/shell/damage.h"
#include "ui/shell/pointer_feed.h"
#include "ui/shell/renderer.h"
#include "ui/shell/shell.h"

namespace vantor::ui {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The thread-safe side of the window: commands and repaint requests queue here and wake
// the event loop with an SDL user event.
class SdlWindowContext final : public WindowContext {
 public:
  explicit SdlWindowContext(Uint32 wake_event) : wake_event_(wake_event) {}

  void request_repaint() override { request_repaint_after(std::chrono::milliseconds(0)); }

  void request_repaint_after(std::chrono::milliseconds delay) override {
    const std::int64_t at = now_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
    std::int64_t current = deadline_.load();
    while (at < current && !deadline_.compare_exchange_weak(current, at)) {
    }
    if (at < current) {
      wake();
    }
  }

  void request_check_after(std::chrono::milliseconds delay) override {
    const std::int64_t at = now_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
    std::int64_t current = check_deadline_.load();
    while (at < current && !check_deadline_.compare_exchange_weak(current, at)) {
    }
  }

  void send(WindowCommand command) override {
    {
      std::lock_guard lock(mutex_);
      if (!open_) {
        return;
      }
      commands_.push_back(std::move(command));
    }
    wake();
  }

  std::deque<WindowCommand> peek_commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  std::deque<WindowCommand> take_commands() {
    std::lock_guard lock(mutex_);
    return std::exchange(commands_, {});
  }
  // Starts a new frame's scheduling: requests made from now on decide the next frame.
  void clear_deadline() {
    deadline_.store(kNoDeadline);
    check_deadline_.store(kNoDeadline);
  }
  std::int64_t deadline() const { return deadline_.load(); }
  std::int64_t check_deadline() const { return check_deadline_.load(); }
  // A check that is due: its deadline is cleared, since the check asks for the next one.
  bool take_due_check() {
    std::int64_t current = check_deadline_.load();
    return current <= now_ns() && check_deadline_.compare_exchange_strong(current, kNoDeadline);
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    commands_.clear();
  }

  InputHold hold_input() override {
    holds_->fetch_add(1);
    return {holds_.get(), [holds = holds_](const void*) { holds->fetch_sub(1); }};
  }
  bool input_held() const { return holds_->load() > 0; }

 private:
  void wake() {
    std::lock_guard lock(mutex_);
    if (!open_) {
      return;
    }
    SDL_Event event{};
    event.type = wake_event_;
    SDL_PushEvent(&event);
  }

  const Uint32 wake_event_;
  std::atomic<std::int64_t> deadline_{0};
  std::atomic<std::int64_t> check_deadline_{kNoDeadline};  // set only from the frame thread
  std::mutex mutex_;
  std::deque<WindowCommand> commands_;
  bool open_ = true;
  // The holds on the input; shared with them, since one may end after the window.
  std::shared_ptr<std::atomic<int>> holds_ = std::make_shared<std::atomic<int>>(0);
};

std::optional<Key> key_from_sdl(SDL_Keycode code) {
  if (code >= SDLK_a && code <= SDLK_z) {
    return static_cast<Key>(static_cast<int>(Key::A) + (code - SDLK_a));
  }
  if (code >= SDLK_0 && code <= SDLK_9) {
    return static_cast<Key>(static_cast<int>(Key::Num0) + (code - SDLK_0));
  }
  if (code >= SDLK_F1 && code <= SDLK_F12) {
    return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDLK_F1));
  }
  if (code >= SDLK_F13 && code <= SDLK_F20) {
    return static_cast<Key>(static_cast<int>(Key::F13) + (code - SDLK_F13));
  }
  switch (code) {
    case SDLK_DOWN:
      return Key::ArrowDown;
    case SDLK_LEFT:
      return Key::ArrowLeft;
    case SDLK_RIGHT:
      return Key::ArrowRight;
    case SDLK_UP:
      return Key::ArrowUp;
    case SDLK_ESCAPE:
      return Key::Escape;
    case SDLK_TAB:
      return Key::Tab;
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Enter;
    case SDLK_SPACE:
      return Key::Space;
    case SDLK_INSERT:
      return Key::Insert;
    case SDLK_DELETE:
      return Key::Delete;
    case SDLK_HOME:
      return Key::Home;
    case SDLK_END:
      return Key::End;
    case SDLK_PAGEUP:
      return Key::PageUp;
    case SDLK_PAGEDOWN:
      return Key::PageDown;
    case SDLK_COMMA:
      return Key::Comma;
    case SDLK_BACKSLASH:
      return Key::Backslash;
    case SDLK_SLASH:
      return Key::Slash;
    case SDLK_LEFTBRACKET:
      return Key::LeftBracket;
    case SDLK_RIGHTBRACKET:
      return Key::RightBracket;
    case SDLK_BACKQUOTE:
      return Key::Backtick;
    case SDLK_MINUS:
      return Key::Minus;
    case SDLK_PERIOD:
      return Key::Period;
    case SDLK_EQUALS:
      return Key::Equals;
    case SDLK_SEMICOLON:
      return Key::Semicolon;
    case SDLK_QUOTE:
      return Key::Quote;
    default:
      return std::nullopt;
  }
}

std::optional<PointerButton> button_from_sdl(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return PointerButton::Primary;
    case SDL_BUTTON_RIGHT:
      return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE:
      return PointerButton::Middle;
    case SDL_BUTTON_X1:
      return PointerButton::Extra1;
    case SDL_BUTTON_X2:
      return PointerButton::Extra2;
    default:
      return std::nullopt;
  }
}

Modifiers modifiers_of(Uint16 mod) {
  return {(mod & KMOD_ALT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_GUI) != 0};
}

Modifiers modifiers_now() {
  return modifiers_of(static_cast<Uint16>(SDL_GetModState()));
}

// The key a text edit acts on. A layout whose letter keys give no Latin letter (Cyrillic, Greek,
// Arabic) still has Ctrl+C, Ctrl+V and Ctrl+Z where the keys stand on a US keyboard.
std::optional<Key> edit_key_from_sdl(const SDL_Keysym& keysym) {
  if (auto key = key_from_sdl(keysym.sym)) {
    return key;
  }
  if (keysym.scancode >= SDL_SCANCODE_A && keysym.scancode <= SDL_SCANCODE_Z) {
    return static_cast<Key>(static_cast<int>(Key::A) + (keysym.scancode - SDL_SCANCODE_A));
  }
  return std::nullopt;
}

// The offscreen and dummy drivers open a window without a display. SDL falls back to them
// when nothing else works, so they are only accepted when SDL_VIDEODRIVER asks for one.
bool headless_driver_not_asked_for(const char* driver) {
  if (driver == nullptr) {
    return true;
  }
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) {
    return false;
  }
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked == nullptr || std::strstr(asked, driver) == nullptr;
}

// SDL keeps its own record of the window's place from the window manager's notices, and a
// notice that arrives after the manager has put the window in its frame is read against the
// frame: the record can be off by the whole place. Asked of the display server, the record is
// set right again (the window stays where it is).
void correct_window_place(SDL_Window* window) {
  const std::optional<platform::ScreenPoint> origin = platform::window_screen_origin(window);
  if (!origin) {
    return;
  }
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  if (platform::ScreenPoint{x, y} != *origin) {
    SDL_SetWindowPosition(window, origin->x, origin->y);
  }
}

// What the hit test needs: the drag area, whether SDL's record of the window's place has been
// checked since the window last showed or moved, and the context that says when the input is
// held.
struct HitTestData {
  DragArea drag;
  bool place_checked = false;
  const SdlWindowContext* context = nullptr;
};

SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* point, void* data) {
  auto* hit = static_cast<HitTestData*>(data);
  if ((hit->context != nullptr && hit->context->input_held()) ||
      !hit->drag.drags({static_cast<float>(point->x), static_cast<float>(point->y)})) {
    return SDL_HITTEST_NORMAL;
  }
  // The window manager moves the window from the screen point SDL gives it, reckoned from that
  // record: a wrong record makes the window jump when the drag starts.
  if (!hit->place_checked) {
    hit->place_checked = true;
    correct_window_place(window);
  }
  return SDL_HITTEST_DRAGGABLE;
}

// The toolkit's backend reckons the pointer from the screen position minus SDL's record of the
// window's place; the window's own pointer events carry it relative to the window, which holds
// whatever that record says. Those events say where the pointer was last seen over the window:
// once it is away (a window hidden to the tray hears nothing of where it went), and no drag
// holds it, the pointer is over none of the window's controls.
void pointer_from_window_events(ImGuiIO& io, SDL_Window* window) {
  if (io.MousePos.x == -FLT_MAX || io.MousePos.y == -FLT_MAX) {
    return;  // the pointer is over no window of ours
  }
  int x = 0;
  int y = 0;
  const Uint32 buttons = SDL_GetMouseState(&x, &y);
  if (SDL_GetMouseFocus() != window && buttons == 0) {
    io.MousePos = {-FLT_MAX, -FLT_MAX};
    return;
  }
  io.MousePos = {static_cast<float>(x), static_cast<float>(y)};
}

// The events that are the player's input to the window, which a hold keeps from it.
bool is_input_event(Uint32 type) {
  switch (type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTEDITING:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      return true;
    default:
      return false;
  }
}

// While the input is held the toolkit's backend still reads the pointer and its buttons from
// SDL's state: the toolkit sees the pointer away from the window, and nothing pressed.
void withhold_input(ImGuiIO& io) {
  io.MousePos = {-FLT_MAX, -FLT_MAX};
  std::fill(std::begin(io.MouseDown), std::end(io.MouseDown), false);
  io.MouseWheel = 0;
  io.MouseWheelH = 0;
  std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
  io.KeyCtrl = false;
  io.KeyShift = false;
  io.KeyAlt = false;
  io.KeySuper = false;
  io.InputQueueCharacters.resize(0);
}

// SDL, the window, the toolkit and its renderer, released in reverse order.
struct Session {
  bool sdl = false;
  SDL_Window* window = nullptr;
  ImGuiContext* gui = nullptr;
  bool platform_backend = false;
  std::unique_ptr<WindowRenderer> renderer;
  platform::NativeWindow native;
  std::string pasted;  // the clipboard's text last read, which the toolkit holds until the next read

  ~Session() {
    renderer.reset();
    if (platform_backend) {
      ImGui_ImplSDL2_Shutdown();
    }
    if (gui != nullptr) {
      forget_fonts(gui);
      ImGui::DestroyContext(gui);
    }
    if (window != nullptr) {
      SDL_DestroyWindow(window);
    }
    if (sdl) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
  }
};

std::string sdl_error(const char* what) {
  return std::string(what) + ": " + SDL_GetError();
}

bool window_event_needs_redraw(Uint8 event) {
  switch (event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      return true;
    default:
      return false;
  }
}

// The most of a paste that any edit takes: the longest text the window edits is 4,000
// characters (16,000 bytes at most), and the edit keeps the start of what is pasted.
constexpr std::size_t kPasteBytes = std::size_t{1} << 20;

// The toolkit's clipboard read: under X11 the launcher's own, which also takes a large text that
// comes in pieces; SDL's otherwise, and for what the window itself put there.
const char* clipboard_text(void* data) {
  Session& s = *static_cast<Session*>(data);
  if (auto text = platform::x11_clipboard_text(s.native, kPasteBytes)) {
    s.pasted = std::move(*text);
    return s.pasted.c_str();
  }
  char* text = SDL_GetClipboardText();
  s.pasted = text != nullptr ? text : "";
  SDL_free(text);
  return s.pasted.c_str();
}

// The rectangle last given to the input method; the window's thread only.
std::optional<Rect>& placed_text_input() {
  thread_local std::optional<Rect> placed;
  return placed;
}

// The input method's candidate window follows the caret of the field being edited. SDL hands
// the rectangle on to the input method (over D-Bus with IBus), so it is sent only when it
// changed, or when the window moved (the input method places it on the screen).
void place_text_input(std::optional<Rect> caret, bool window_moved) {
  std::optional<Rect>& placed = placed_text_input();
  if (!caret || (placed == caret && !window_moved)) {
    return;
  }
  SDL_Rect r{static_cast<int>(std::floor(caret->min.x)), static_cast<int>(std::floor(caret->min.y)),
             static_cast<int>(std::ceil(caret->width())), static_cast<int>(std::ceil(caret->height()))};
  SDL_SetTextInputRect(&r);
  placed = caret;
}

// Start-up: SDL, the window (hidden until the application is made), the toolkit and the
// renderer. Gives the event that wakes the loop. The toolkit starts once `fonts_builder` is
// done: until then it alone may use the toolkit.
std::expected<Uint32, std::string> open_window(const WindowOptions& options, Session& s, std::jthread& fonts_builder) {
  // The application id names the window for the desktop (X11 class, Wayland app id). SDL reads
  // these only from the environment; they are set before the window's threads start.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 0);
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 0);
  SDL_SetHint(SDL_HINT_APP_NAME, options.title.c_str());
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // SDL keeps the screen awake by default, as a game wants: on X it suspends the saver and resets
  // it every 30 s, on the session bus it holds an inhibit. The launcher may sit in the tray for
  // days, so the screen blanks and locks as the desktop decides; the game decides for itself.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return std::unexpected(sdl_error("no video device"));
  }
  s.sdl = true;
  if (headless_driver_not_asked_for(SDL_GetCurrentVideoDriver())) {
    return std::unexpected(std::string("no display is available"));
  }
  const Uint32 wake_event = SDL_RegisterEvents(1);
  if (wake_event == static_cast<Uint32>(-1)) {
    return std::unexpected(sdl_error("no user event"));
  }

  WindowRenderer::choose_driver();
  const Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  s.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                              options.height, flags);
  if (s.window == nullptr) {
    return std::unexpected(sdl_error("no window"));
  }
  SDL_SetWindowResizable(s.window, SDL_FALSE);
  SDL_SetWindowMinimumSize(s.window, options.width, options.height);
  SDL_SetWindowMaximumSize(s.window, options.width, options.height);
  if (!options.icon_rgba.empty() && options.icon_size > 0) {
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(options.icon_rgba.data()), options.icon_size,
                                           options.icon_size, 32, options.icon_size * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
      SDL_SetWindowIcon(s.window, icon);
      SDL_FreeSurface(icon);
    }
  }
  if (fonts_builder.joinable()) {
    fonts_builder.join();
  }
  IMGUI_CHECKVERSION();
  s.gui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the layout is fixed; nothing of the toolkit is kept on disk
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  s.platform_backend = ImGui_ImplSDL2_InitForSDLRenderer(s.window);
  if (!s.platform_backend) {
    return std::unexpected(std::string("the toolkit couldn't start on the window"));
  }
  s.native = platform::native_window_of(s.window);
  io.GetClipboardTextFn = clipboard_text;
  io.ClipboardUserData = &s;
  auto renderer = WindowRenderer::create(s.window);
  if (!renderer) {
    return std::unexpected(renderer.error());
  }
  s.renderer = std::move(*renderer);
  return wake_event;
}

// The atlas goes up once the application has built its fonts. What building them and the
// renderer left over is given back now, unless more fonts are still to be built: then it is
// given back after them (the return walks the whole heap, which the first frame need not wait
// for).
void swap_in_font_texture(ImGuiIO& io, WindowRenderer& renderer) {
  renderer.update_fonts(io);
  if (!fonts_waiting()) {
    platform::release_free_memory();
  }
}

// The event and frame loop: frames run on demand, after input, after a wake-up from any thread,
// or when a requested delay runs out; nothing is drawn otherwise.
struct EventLoop {
  Session& s;
  ImGuiIO& io;
  std::shared_ptr<SdlWindowContext> context;
  HitTestData& hit;
  DragArea& drag;
  std::unique_ptr<App>& app;
  const Uint32 wake_event;
  WindowRenderer& renderer;
  FrameInput input;
  PointerFeed pointer;
  DamageTracker damage;
  bool redraw_whole = true;
  std::optional<Screenshot> pending_shot;
  bool close_pending = false;
  bool text_input_moved = false;  // the input method's rectangle is sent again
  bool drawn_once = false;
  bool running = true;
  int settle_frames = 1;
  // Shown after the creator ran, so a start minimised or hidden never flashes.
  bool shown = false;

  void run() {
    while (running) {
      const bool had_input = handle_events() || pointer.waiting();
      apply_commands();
      if (!frame_due(had_input)) {
        continue;
      }
      settle_frames = had_input ? 1 : std::max(0, settle_frames - 1);
      run_frame();
    }
  }

  // Waits for an event or the next requested frame, then takes every event there is; true when
  // any was input (anything but a wake-up).
  bool handle_events() {
    // Wait for an event or the next requested frame.
    SDL_Event event;
    bool have_event = false;
    const std::int64_t deadline = std::min(context->deadline(), context->check_deadline());
    if (settle_frames == 0 && deadline > now_ns() && !pointer.waiting()) {
      const std::int64_t wait_ms =
          deadline == kNoDeadline ? -1 : std::max<std::int64_t>(1, (deadline - now_ns() + 999'999) / 1'000'000);
      have_event = wait_ms < 0
                       ? SDL_WaitEvent(&event) == 1
                       : SDL_WaitEventTimeout(&event, static_cast<int>(std::min<std::int64_t>(wait_ms, 1 << 30))) == 1;
    } else {
      have_event = SDL_PollEvent(&event) == 1;
    }
    bool had_input = false;
    while (have_event) {
      if (context->input_held() && is_input_event(event.type)) {
        have_event = SDL_PollEvent(&event) == 1;  // a modal dialog of the window has it
        continue;
      }
      if (event.type != wake_event) {
        // The buttons reach the toolkit through the pointer feed alone.
        if (event.type != SDL_MOUSEBUTTONDOWN && event.type != SDL_MOUSEBUTTONUP) {
          ImGui_ImplSDL2_ProcessEvent(&event);
        }
        had_input = true;
      }
      switch (event.type) {
        case SDL_QUIT:
          input.close_requested = true;
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            input.close_requested = true;
          }
          redraw_whole = redraw_whole || window_event_needs_redraw(event.window.event);
          if (event.window.event == SDL_WINDOWEVENT_SHOWN || event.window.event == SDL_WINDOWEVENT_MOVED) {
            hit.place_checked = false;
            text_input_moved = true;
          }
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          // Each press with the modifiers held then: a press and its release may come in one
          // batch, after the modifiers were let go too.
          if (auto key = key_from_sdl(event.key.keysym.sym)) {
            input.keys.push_back(
                {*key, event.type == SDL_KEYDOWN, event.key.repeat != 0, modifiers_of(event.key.keysym.mod)});
          }
          if (event.type == SDL_KEYDOWN) {
            if (auto key = edit_key_from_sdl(event.key.keysym)) {
              queue_key_press(*key, modifiers_of(event.key.keysym.mod), event.key.repeat != 0);
            }
          }
          break;
        case SDL_TEXTINPUT:
          // Whole UTF-8 for the kit's edits: the toolkit's own queue keeps 16-bit characters.
          queue_typed_text(event.text.text);
          break;
        case SDL_TEXTEDITING:
          set_composition(event.edit.text);
          break;
        case SDL_MOUSEMOTION:
          pointer.push({.pos = {static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)}});
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (auto button = button_from_sdl(event.button.button)) {
            const ImVec2 at{static_cast<float>(event.button.x), static_cast<float>(event.button.y)};
            const bool pressed = event.type == SDL_MOUSEBUTTONDOWN;
            input.pointer_buttons.push_back({*button, pressed, at, modifiers_now()});
            pointer.push({.pos = at, .button = button, .pressed = pressed});
          }
          break;
        default:
          break;
      }
      have_event = SDL_PollEvent(&event) == 1;
    }
    return had_input;
  }

  void apply_commands() {
    // Commands sent from other threads (and from the last frame) take effect now.
    for (WindowCommand& command : context->take_commands()) {
      std::visit(
          [&](auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, command::Close>) {
              close_pending = true;
            } else if constexpr (std::is_same_v<T, command::CancelClose>) {
              // Only meaningful inside the frame that saw the request; handled below.
            } else if constexpr (std::is_same_v<T, command::Visible>) {
              shown = true;
              c.visible ? SDL_ShowWindow(s.window) : SDL_HideWindow(s.window);
            } else if constexpr (std::is_same_v<T, command::Minimized>) {
              shown = true;
              SDL_ShowWindow(s.window);
              c.minimized ? SDL_MinimizeWindow(s.window) : SDL_RestoreWindow(s.window);
            } else if constexpr (std::is_same_v<T, command::Focus>) {
              SDL_RaiseWindow(s.window);
            } else if constexpr (std::is_same_v<T, command::Screenshot>) {
              pending_shot = Screenshot{0, 0, {}, std::move(c.path)};
            }
          },
          command);
    }
    if (!shown) {
      SDL_ShowWindow(s.window);
      shown = true;
    }
    if (close_pending) {
      input.close_requested = true;
      close_pending = false;
    }

    // Checked once the window is shown or moved, with no button held (the window manager may
    // be moving the window).
    if (!hit.place_checked && shown && SDL_GetGlobalMouseState(nullptr, nullptr) == 0) {
      hit.place_checked = true;
      correct_window_place(s.window);
    }
  }

  // Runs a check that is due when no frame is; whether a frame is due now.
  bool frame_due(bool had_input) {
    if (!had_input && !input.close_requested && settle_frames == 0 && context->deadline() > now_ns() &&
        context->take_due_check()) {
      app->check(*context);
    }
    const bool due = context->deadline() <= now_ns();
    return had_input || due || input.close_requested || settle_frames != 0;
  }

  void run_frame() {
    context->clear_deadline();
    const Uint32 window_flags = SDL_GetWindowFlags(s.window);
    input.minimized = (window_flags & SDL_WINDOW_MINIMIZED) != 0;
    input.focused = (window_flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    input.visible = (window_flags & SDL_WINDOW_SHOWN) != 0 && (window_flags & SDL_WINDOW_HIDDEN) == 0;
    input.modifiers = modifiers_now();
    int key_count = 0;
    const Uint8* keyboard = SDL_GetKeyboardState(&key_count);
    input.keys_down.fill(false);
    for (int sc = 0; sc < key_count; ++sc) {
      if (keyboard[sc] != 0) {
        if (auto key = key_from_sdl(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc)))) {
          input.keys_down[static_cast<int>(*key)] = true;
        }
      }
    }
    const Uint32 mouse = SDL_GetMouseState(nullptr, nullptr);
    input.buttons_down = {(mouse & SDL_BUTTON_LMASK) != 0, (mouse & SDL_BUTTON_RMASK) != 0,
                          (mouse & SDL_BUTTON_MMASK) != 0, (mouse & SDL_BUTTON_X1MASK) != 0,
                          (mouse & SDL_BUTTON_X2MASK) != 0};
    input.widget_has_keyboard = io.WantTextInput;
    const bool held = context->input_held();
    if (held) {
      input.modifiers = {};
      input.keys_down.fill(false);
      input.buttons_down.fill(false);
    }

    Frame frame(input, *context, drag);
    app->logic(frame);
    // A close request stands unless the logic cancelled it in this frame.
    bool cancelled = false;
    std::deque<WindowCommand> sent = context->take_commands();
    for (auto it = sent.begin(); it != sent.end();) {
      if (std::holds_alternative<command::CancelClose>(*it)) {
        cancelled = true;
        it = sent.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& c : sent) {
      context->send(std::move(c));
    }
    if (input.close_requested && !cancelled) {
      running = false;
    }

    // Characters met in the last frame that the atlas lacked join it now.
    if (refresh_fonts(io)) {
      redraw_whole = true;
      renderer.update_fonts(io);
      platform::release_free_memory();
    }
    renderer.update_fonts(io);
    ImGui_ImplSDL2_NewFrame();
    pointer_from_window_events(io, s.window);
    const PointerFrame pointed = pointer.take_frame();
    static_assert(sizeof(io.MouseDown) / sizeof(io.MouseDown[0]) == kPointerButtonCount);
    std::copy(pointed.down.begin(), pointed.down.end(), std::begin(io.MouseDown));
    if (pointer.waiting() && pointed.pos) {
      io.MousePos = *pointed.pos;  // SDL's pointer is already past the events still waiting
    }
    if (held) {
      pointer.reset();
      withhold_input(io);
    }
    // Tab is the widget kit's (it moves through every control, not only the text edits).
    io.KeysDown[io.KeyMap[ImGuiKey_Tab]] = false;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##window", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground);
    app->ui(frame);
    ImGui::End();
    ImGui::Render();
    // The caret doesn't blink, so a field being edited asks for no frames of its own.
    if (io.WantTextInput) {
      place_text_input(keyboard_caret_rect(), std::exchange(text_input_moved, false));
    }
    if (fonts_waiting()) {
      context->request_repaint();
    }

    // Only what changed is drawn again; a frame whose picture equals the previous one's is
    // neither drawn nor swapped (the window keeps showing it).
    int width = 0;
    int height = 0;
    renderer.drawable_size(width, height);
    // The first frame goes straight to the window: the canvas, a picture's worth of memory
    // touched for the first time, is made with the next frame, which draws the canvas whole.
    bool fresh = false;
    const bool on_canvas = drawn_once && renderer.bind_canvas(width, height, fresh);
    drawn_once = true;
    ImDrawData& draw_data = *ImGui::GetDrawData();
    std::vector<Rect> changed = damage.update(draw_data, redraw_whole || fresh);
    redraw_whole = false;
    if (!on_canvas && !changed.empty()) {
      // Straight to the window, whose back buffer holds nothing certain: all of it.
      changed = {
          Rect{draw_data.DisplayPos,
               {draw_data.DisplayPos.x + draw_data.DisplaySize.x, draw_data.DisplayPos.y + draw_data.DisplaySize.y}}};
    }
    const bool shot_wanted =
        pending_shot.has_value() || std::ranges::any_of(context->peek_commands(), [](const WindowCommand& c) {
          return std::holds_alternative<command::Screenshot>(c);
        });
    if (!changed.empty()) {
      restrict_draw_data(draw_data, changed);
      renderer.clear(changed, app->clear_colour(), draw_data.FramebufferScale);
      renderer.render(draw_data);
    }
    const bool present = !changed.empty() || shot_wanted;
    if (on_canvas && present) {
      renderer.present_canvas();
    }

    input = FrameInput{};
    // A picture asked for in this frame's commands is taken from what was just drawn and
    // reaches the application in the next frame.
    for (WindowCommand& c : context->take_commands()) {
      if (auto* shot = std::get_if<command::Screenshot>(&c)) {
        input.screenshot = read_pixels(std::move(shot->path));
        context->request_repaint();
      } else {
        context->send(std::move(c));
      }
    }
    if (pending_shot) {
      input.screenshot = read_pixels(std::move(pending_shot->path));
      pending_shot.reset();
      context->request_repaint();
    }
    if (present) {
      renderer.present();
    }
  }

  Screenshot read_pixels(std::optional<std::string> path) {
    Screenshot shot;
    renderer.read_pixels(shot);
    shot.path = std::move(path);
    return shot;
  }
};

}  // namespace

std::optional<Rect> text_input_rect() {
  return placed_text_input();
}

bool FrameInput::button_pressed(PointerButton b) const {
  return std::ranges::any_of(pointer_buttons, [&](const PointerButtonEvent& e) { return e.button == b && e.pressed; });
}

bool DragArea::drags(ImVec2 p) const {
  return area.contains(p) && std::ranges::none_of(holes, [&](const Rect& r) { return r.contains(p); });
}

std::expected<void, std::string> run_native(const WindowOptions& options, const AppCreator& creator) {
  Session s;
  // Building the fonts needs nothing of the window, and opening the window is mostly waiting
  // for the display server: the two go on side by side. Joined before the toolkit starts, and
  // on every way out before the session ends.
  std::optional<PreparedFonts> prepared;
  std::jthread fonts_builder;
  if (options.fonts) {
    fonts_builder = std::jthread([&prepared, set = *options.fonts] {
      try {
        prepared = prepare_fonts(set);
      } catch (...) {
        prepared.reset();  // built again on the window's thread below
      }
    });
  }
  const auto wake_event = open_window(options, s, fonts_builder);
  if (!wake_event) {
    return std::unexpected(wake_event.error());
  }
  ImGuiIO& io = ImGui::GetIO();
  if (prepared) {
    install_fonts(io, std::move(*prepared));
  } else if (options.fonts) {
    install_fonts(io, *options.fonts);
  }
  auto context = std::make_shared<SdlWindowContext>(*wake_event);
  HitTestData hit{.context = context.get()};
  SDL_SetWindowHitTest(s.window, hit_test, &hit);

  CreationContext creation{context, s.gui, s.native};
  std::unique_ptr<App> app = creator(creation);
  if (!app) {
    context->close();
    return std::unexpected(std::string("the application couldn't be created"));
  }
  swap_in_font_texture(io, *s.renderer);
  placed_text_input().reset();  // a new window's input method has none yet
  EventLoop loop{.s = s,
                 .io = io,
                 .context = context,
                 .hit = hit,
                 .drag = hit.drag,
                 .app = app,
                 .wake_event = *wake_event,
                 .renderer = *s.renderer};
  loop.run();
  context->close();
  app.reset();
  SDL_SetWindowHitTest(s.window, nullptr, nullptr);
  return {};
}

}  // namespace vantor::ui
