#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "imgui.h"
#include "platform/native_window.h"
#include "ui/kit/geometry.h"
#include "ui/kit/keys.h"
#include "ui/kit/palette.h"
#include "ui/kit/text.h"

// The desktop application shell: one window, its event loop, and what the application object
// gets from it each frame. The SDL implementation is shell_sdl.cpp; tests drive the
// application object with a recording fake of WindowContext.
namespace vantor::ui {

struct KeyEvent {
  Key key{};
  bool pressed = false;  // false: released
  bool repeat = false;
  Modifiers modifiers;
};

enum class PointerButton : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2, Extra1 = 3, Extra2 = 4 };
inline constexpr int kPointerButtonCount = 5;

struct PointerButtonEvent {
  PointerButton button{};
  bool pressed = false;
  ImVec2 pos{0, 0};
  Modifiers modifiers;
};

// The window's picture, as asked for with WindowCommand::Screenshot.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;   // 8-bit RGBA, rows from the top down
  std::optional<std::string> path;  // the text attached to the request, if any
};

// What happened since the previous frame, as the application's logic sees it.
struct FrameInput {
  bool close_requested = false;
  std::vector<KeyEvent> keys;
  std::vector<PointerButtonEvent> pointer_buttons;
  Modifiers modifiers;                                   // now
  std::array<bool, kKeyCount> keys_down{};               // now
  std::array<bool, kPointerButtonCount> buttons_down{};  // now
  std::optional<Screenshot> screenshot;
  bool minimized = false;
  bool focused = true;
  bool visible = true;
  // Whether a widget of the toolkit holds the keyboard (typing in a field).
  bool widget_has_keyboard = false;

  bool key_down(Key key) const { return keys_down[static_cast<int>(key)]; }
  bool button_down(PointerButton b) const { return buttons_down[static_cast<int>(b)]; }
  bool button_pressed(PointerButton b) const;
};

namespace command {
struct Close {};        // asks to close; the next frame sees it as a close request
struct CancelClose {};  // keeps the window open after this frame's close request
struct Visible {
  bool visible = true;
};
struct Minimized {
  bool minimized = true;
};
struct Focus {};
struct Screenshot {
  std::optional<std::string> path;  // carried back with the picture
};
}  // namespace command
using WindowCommand = std::variant<command::Close, command::CancelClose, command::Visible, command::Minimized,
                                   command::Focus, command::Screenshot>;

// Kept while the window takes no input (WindowContext::hold_input). Copies share the hold; it
// ends when the last one goes, on whichever thread.
using InputHold = std::shared_ptr<const void>;

// A handle on the window that any thread may use.
class WindowContext {
 public:
  virtual ~WindowContext() = default;
  // Runs the next frame as soon as possible.
  virtual void request_repaint() = 0;
  // Runs a frame within `delay` at the latest; the shortest request wins.
  virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
  // Runs the application's `check` within `delay` at the latest, and a frame only when the check
  // asks for one: for a picture that may change with nobody telling the window (a level, a
  // countdown), which a frame would otherwise have to be built to find out. A context that
  // can't check runs a frame instead.
  virtual void request_check_after(std::chrono::milliseconds delay) { request_repaint_after(delay); }
  virtual void send(WindowCommand command) = 0;
  // Keeps the pointer, the keys and typed text from the window until the hold ends, as a modal
  // dialog of the window does while it is open: clicks and keys go nowhere, the title bar
  // doesn't drag, and the window goes on drawing and taking commands. Holds may overlap. A
  // context without input of its own has nothing to hold.
  [[nodiscard]] virtual InputHold hold_input() { return {}; }
};

// The region of the window that drags it (the application's own title bar), minus the
// controls inside it. Empty: nothing drags.
struct DragArea {
  Rect area{{0, 0}, {0, 0}};
  std::vector<Rect> holes;
  bool drags(ImVec2 p) const;
};

// One frame, as the shell hands it to the application on the main thread.
class Frame {
 public:
  Frame(const FrameInput& input, WindowContext& context, DragArea& drag)
      : input_(input), context_(context), drag_(drag) {}
  const FrameInput& input() const { return input_; }
  WindowContext& context() { return context_; }
  void send(WindowCommand command) { context_.send(std::move(command)); }
  void request_repaint_after(std::chrono::milliseconds delay) { context_.request_repaint_after(delay); }
  void request_check_after(std::chrono::milliseconds delay) { context_.request_check_after(delay); }
  void set_drag_area(DragArea area) { drag_ = std::move(area); }

 private:
  const FrameInput& input_;
  WindowContext& context_;
  DragArea& drag_;
};

// The application object the shell owns for the life of the window.
class App {
 public:
  virtual ~App() = default;
  // Per-frame logic, before any drawing.
  virtual void logic(Frame& frame) = 0;
  // Per-frame drawing, inside the toolkit's frame.
  virtual void ui(Frame& frame) = 0;
  // A check asked for with `request_check_after`, between frames and with no input: asks the
  // context for a repaint when something shown has changed, and for the next check.
  virtual void check(WindowContext& /*context*/) {}
  virtual Rgb clear_colour() const { return palette::kBackground; }
};

struct WindowOptions {
  std::string title = "Vantor";
  std::string app_id = "vantor-launcher";
  int width = 1120;
  int height = 680;
  // RGBA, 4 bytes per pixel, rows from the top down; empty: no icon.
  std::vector<std::uint8_t> icon_rgba;
  int icon_size = 0;
  // The fonts, built on a thread of their own while the window opens and installed before the
  // creator runs; none: the creator installs them itself.
  std::optional<FontSet> fonts;
};

struct CreationContext {
  std::shared_ptr<WindowContext> window;
  ImGuiContext* gui = nullptr;
  platform::NativeWindow native_window;  // for dialogs that belong to the window
};
using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

// Opens the window and runs its event loop on this thread until the window closes for good.
// Fails, with the reason, when no window can be opened (no display, no renderer).
[[nodiscard]] std::expected<void, std::string> run_native(const WindowOptions& options, const AppCreator& creator);

// The rectangle the window last gave the input method for its candidate window (the caret of
// the field being edited, in window points); nothing before a field was edited. The window's
// thread only.
std::optional<Rect> text_input_rect();

// Decodes an image file's bytes (PNG among others) into RGBA with rows from the top down.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};
[[nodiscard]] std::expected<DecodedImage, std::string> decode_image(std::span<const unsigned char> bytes);
// Writes 8-bit RGBA (rows from the top down) in the format the file name's extension names:
// .png, .bmp, .tga or .jpg/.jpeg.
[[nodiscard]] std::expected<void, std::string> write_image(const std::string& path, int width, int height,
                                                           std::span<const std::uint8_t> rgba);

}  // namespace vantor::ui
