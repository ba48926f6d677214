// The real shell on a throw-away desktop with a window manager (tests/support/
// with_window_manager.sh): XTest moves and presses the pointer at controls' drawn places on the
// screen, and the window says which control took the click. Skipped outside that desktop.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "imgui_internal.h"
#include "platform/folder_picker.h"
#include "platform/gtk_thread.h"
#include "support/scoped_env.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/shell/shell.h"

// Xlib last: its macros (None, Bool, Status) would change the names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/x11_clipboard_owner.h"
#include "support/x11_close.h"

namespace vantor::ui {
namespace window_manager_test {

using namespace std::chrono_literals;

constexpr char kTitle[] = "Vantor pointer test";
// Two fields one above the other and two buttons side by side: a click that lands beside the
// pointer by a few dozen pixels reaches the other one, or nothing.
const Rect kNameField = Rect::from_size(300, 200, 300, 40);
const Rect kPasswordField = Rect::from_size(300, 250, 300, 40);
const Rect kReportButton = Rect::from_size(300, 320, 160, 40);
const Rect kIssuesButton = Rect::from_size(470, 320, 160, 40);
// In a corner, clear of a dialog that the window manager centres over the window.
const Rect kCornerButton = Rect::from_size(16, 624, 160, 40);
const Rect kTitleBar{{0, 0}, {1120, 40}};

// What the window saw, shared with the test's thread.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  int frames = 0;
  ImVec2 pointer{-1, -1};  // where the toolkit had the pointer in the last frame
  bool down = false;       // and whether the primary button was down
  std::string focused;     // "name", "password" or empty
  std::string clicked;     // the last button clicked
  int clicks = 0;
  std::string name;  // what the name field holds
  std::shared_ptr<WindowContext> window;
  platform::NativeWindow native;

  // Generous: a loaded machine under the software GL driver can take seconds for a frame.
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, done);
  }
};

class PointerApp final : public App {
 public:
  explicit PointerApp(Seen& seen) : seen_(seen) {}

  void logic(Frame& frame) override { frame.set_drag_area(DragArea{kTitleBar, {}}); }

  void ui(Frame&) override {
    const Painter painter = window_painter();
    painter.list->AddRectFilled(kTitleBar.min, kTitleBar.max, opaque(Rgb{5, 7, 8}));
    text_field(kNameField, "name", name_, false, 14, 12, std::nullopt, "Name or email", 100);
    text_field(kPasswordField, "password", password_, true, 14, 12, std::nullopt, "Password", 100);
    std::string clicked;
    if (button(kReportButton, "report", "REPORT A BUG", {12, 2.5f, ButtonStyle::kSecondary})) clicked = "report";
    if (button(kIssuesButton, "issues", "KNOWN ISSUES", {12, 2.5f, ButtonStyle::kSecondary})) clicked = "issues";
    if (button(kCornerButton, "corner", "CHANGE", {12, 2.5f, ButtonStyle::kSecondary})) clicked = "corner";
    const ImGuiID active = ImGui::GetActiveID();
    std::string focused = active == text_field_id("name")       ? "name"
                          : active == text_field_id("password") ? "password"
                                                                : "";
    {
      std::lock_guard lock(seen_.mutex);
      ++seen_.frames;
      seen_.pointer = ImGui::GetIO().MousePos;
      seen_.down = ImGui::GetIO().MouseDown[0];
      if (!focused.empty() || ImGui::IsMouseClicked(0)) seen_.focused = focused;
      seen_.name = name_;
      if (!clicked.empty()) {
        seen_.clicked = clicked;
        ++seen_.clicks;
      }
    }
    seen_.changed.notify_all();
  }

 private:
  Seen& seen_;
  std::string name_;
  std::string password_;
};

// The test's own connection to the display: the window's true place, and XTest's pointer.
class Desktop {
 public:
  Desktop() : display_(XOpenDisplay(nullptr)) {}
  ~Desktop() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool open() const { return display_ != nullptr; }

  // A window manager has said it runs (it sets _NET_SUPPORTING_WM_CHECK on the root).
  bool window_manager_runs() {
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data);
    const bool runs = status == Success && count == 1;
    if (data != nullptr) XFree(data);
    return runs;
  }

  // The window with the title, among the root's children and their children (the window
  // manager's frames).
  std::optional<Window> find_window(const std::string& title = kTitle) {
    return find_in(DefaultRootWindow(display_), title, 3);
  }
  // The window's place and size on the screen, when it is mapped.
  std::optional<Rect> bounds(Window window) {
    XWindowAttributes attributes{};
    const std::optional<ImVec2> at = origin(window);
    if (!at || XGetWindowAttributes(display_, window, &attributes) == 0) {
      return std::nullopt;
    }
    return Rect::from_size(at->x, at->y, static_cast<float>(attributes.width), static_cast<float>(attributes.height));
  }
  // What a window manager sends when the player closes the window.
  void close(Window window) { test::send_close_request(display_, window); }

  // Where the window's top-left corner is on the screen, and whether it is mapped.
  std::optional<ImVec2> origin(Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable) {
      return std::nullopt;
    }
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return ImVec2{static_cast<float>(x), static_cast<float>(y)};
  }

  void move_pointer(ImVec2 screen) {
    XTestFakeMotionEvent(display_, -1, static_cast<int>(screen.x), static_cast<int>(screen.y), CurrentTime);
    XSync(display_, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  // A key pressed or let go, as the keyboard sends it.
  void key(KeySym symbol, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  // As another program (or the window manager's own keyboard move) would move it.
  void move_window(Window window, int x, int y) {
    XMoveWindow(display_, window, x, y);
    XSync(display_, False);
  }
  void resize_window(Window window, int width, int height) {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
  }

 private:
  std::optional<Window> find_in(Window parent, const std::string& title, int depth) {
    Window root = None;
    Window up = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, parent, &root, &up, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
        if (std::string(name) == title) found = children[i];
        XFree(name);
      }
      if (!found && depth > 1) found = find_in(children[i], title, depth - 1);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  Display* display_;
};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class WindowManagerPointer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("VANTOR_TEST_WINDOW_MANAGER") == nullptr) {
      GTEST_SKIP() << "needs the throw-away desktop of with_window_manager.sh";
    }
    // The window must be on the window manager's display: other tests in this program ask SDL
    // for its offscreen driver, which would otherwise still be asked for here.
    env_.set("SDL_VIDEODRIVER", "x11");
    ASSERT_TRUE(desktop_.open());
    ASSERT_TRUE(eventually([&] { return desktop_.window_manager_runs(); }));
  }

  // The window's place now; fails the test when it isn't shown.
  ImVec2 origin() {
    std::optional<ImVec2> at;
    EXPECT_TRUE(eventually([&] { return (at = desktop_.origin(window_)).has_value(); }));
    return at.value_or(ImVec2{0, 0});
  }

  // A frame drawn after now: the window has taken in what happened before it.
  // Two frames asked for one after the other: the second starts after the window's event loop
  // has read what the display server sent before the first.
  void next_frame() {
    for (int round = 0; round < 2; ++round) {
      int after = 0;
      {
        std::lock_guard lock(seen_.mutex);
        after = seen_.frames;
      }
      seen_.window->request_repaint();
      EXPECT_TRUE(seen_.wait([&] { return seen_.frames > after; }));
    }
  }

  // A click at `local` (window coordinates) through the screen as a person makes it: the pointer
  // moves there, is pressed, held while the window draws frames, and released, each step waited
  // for until the window has taken it in.
  void click(ImVec2 local) {
    const ImVec2 at = origin();
    const ImVec2 target{at.x + local.x, at.y + local.y};
    desktop_.move_pointer(target);
    // A window manager that has just ended a move may still hold the pointer for a moment: the
    // pointer steps a pixel aside and back now and then until the window sees it.
    int polls = 0;
    const bool there = eventually(
        [&] {
          if (++polls % 10 == 0) {
            desktop_.move_pointer({target.x - 1, target.y});
            desktop_.move_pointer(target);
          }
          std::lock_guard lock(seen_.mutex);
          return std::abs(seen_.pointer.x - local.x) < 0.5f && std::abs(seen_.pointer.y - local.y) < 0.5f;
        },
        4s);
    if (!there) {
      std::lock_guard lock(seen_.mutex);
      ADD_FAILURE() << "the pointer at " << local.x << "," << local.y << " reached the window at " << seen_.pointer.x
                    << "," << seen_.pointer.y;
      return;
    }
    desktop_.button(true);
    EXPECT_TRUE(seen_.wait([&] { return seen_.down; }));
    next_frame();
    desktop_.button(false);
    EXPECT_TRUE(seen_.wait([&] { return !seen_.down; }));
    next_frame();
  }

  std::string focused() {
    std::lock_guard lock(seen_.mutex);
    return seen_.focused;
  }
  std::pair<std::string, int> clicked() {
    std::lock_guard lock(seen_.mutex);
    return {seen_.clicked, seen_.clicks};
  }

  // Clicks each field and each button at its drawn place; each must take its own click.
  void clicks_land(const std::string& when) {
    SCOPED_TRACE(when);
    click(kPasswordField.centre());
    EXPECT_EQ(focused(), "password");
    click(kNameField.centre());
    EXPECT_EQ(focused(), "name");
    click_button(kIssuesButton, "issues");
    click_button(kReportButton, "report");
  }

  // A button's click must reach that button and no other. Xvfb now and then loses a quick
  // click on its way (no control takes it); that one is tried again, up to three times.
  void click_button(const Rect& button, const std::string& name) {
    const int before = clicked().second;
    for (int attempt = 0; attempt < 3 && clicked().second == before; ++attempt) {
      click(button.centre());
    }
    EXPECT_EQ(clicked(), std::make_pair(name, before + 1));
  }

  // Runs the window on this thread, and `steps` on a thread of their own once the window is
  // shown; the window closes when they end, whatever failed on the way.
  void play(const std::function<void()>& steps) {
    std::thread player([&] {
      struct CloseAtEnd {
        Seen& seen;
        ~CloseAtEnd() {
          if (seen.window) seen.window->send(command::Close{});
        }
      } close_at_end{seen_};
      ASSERT_TRUE(seen_.wait([&] { return seen_.frames > 0; }));
      ASSERT_TRUE(eventually([&] {
        const std::optional<Window> found = desktop_.find_window();
        if (found) window_ = *found;
        return found && desktop_.origin(*found).has_value();
      }));
      next_frame();
      steps();
    });
    const WindowOptions options{.title = kTitle};
    const auto ran = run_native(options, [&](CreationContext& creation) -> std::unique_ptr<App> {
      seen_.window = creation.window;
      seen_.native = creation.native_window;
      install_fonts(ImGui::GetIO());
      apply_window_style(ImGui::GetStyle());
      // GTK on its thread, as the launcher's tray and folder chooser start it: with it, the
      // window manager's notices reach SDL in the order that puts SDL's record of the place off.
      (void)platform::gtk_started();
      return std::make_unique<PointerApp>(seen_);
    });
    player.join();
    ASSERT_TRUE(ran.has_value()) << ran.error();
  }

  test::ScopedEnv env_;
  Desktop desktop_;
  Seen seen_;
  Window window_ = None;
};

TEST_F(WindowManagerPointer, ClicksLandWherePointedAfterPlacingMovingHidingAndDragging) {
  play([&] {
    clicks_land("where the window manager placed the window");

    desktop_.move_window(window_, 140, 90);
    ASSERT_TRUE(eventually([&] {
      const auto at = desktop_.origin(window_);
      return at && at->x == 140 && at->y == 90;
    }));
    next_frame();
    clicks_land("after a move");

    seen_.window->send(command::Visible{false});
    ASSERT_TRUE(eventually([&] { return !desktop_.origin(window_).has_value(); }));
    seen_.window->send(command::Visible{true});
    origin();
    next_frame();
    clicks_land("after hiding and showing");

    // A drag on the title bar moves the window by what the pointer moved, without a jump: the
    // window is where the pointer says after every step.
    const ImVec2 start = origin();
    const ImVec2 grab{start.x + 500, start.y + 20};
    desktop_.move_pointer(grab);
    next_frame();
    desktop_.button(true);
    for (int step = 1; step <= 5; ++step) {
      const ImVec2 moved{-8.0f * step, 4.0f * step};  // away from the screen's edges, which hold windows back
      // The window manager takes the pointer over once the window has read the press; until it
      // follows, the pointer goes on stepping a pixel back and forth to the step's place.
      int nudge = 0;
      const bool followed = eventually(
          [&] {
            desktop_.move_pointer({grab.x + moved.x - static_cast<float>(++nudge % 2), grab.y + moved.y});
            desktop_.move_pointer({grab.x + moved.x, grab.y + moved.y});
            const auto at = desktop_.origin(window_);
            return at && at->x == start.x + moved.x && at->y == start.y + moved.y;
          },
          2s);
      if (!followed) {
        const ImVec2 at = desktop_.origin(window_).value_or(ImVec2{-1, -1});
        ADD_FAILURE() << "dragged from " << start.x << "," << start.y << " by " << moved.x << "," << moved.y
                      << ", the window is at " << at.x << "," << at.y;
        break;
      }
    }
    desktop_.button(false);
    next_frame();
    clicks_land("after dragging the title bar");
  });
}

// The window hidden under the pointer (to the tray) and shown again with the pointer elsewhere:
// nothing in it is under the pointer, although no display server tells a hidden window that the
// pointer left it.
TEST_F(WindowManagerPointer, AWindowShownAgainWithThePointerElsewhereHasNothingUnderIt) {
  play([&] {
    desktop_.move_window(window_, 200, 200);
    ASSERT_TRUE(eventually([&] {
      const auto at = desktop_.origin(window_);
      return at && at->x == 200 && at->y == 200;
    }));
    next_frame();
    click_button(kReportButton, "report");

    seen_.window->send(command::Visible{false});
    ASSERT_TRUE(eventually([&] { return !desktop_.origin(window_).has_value(); }));
    desktop_.move_pointer({20, 20});  // over the screen, away from where the window shows again
    seen_.window->send(command::Visible{true});
    origin();
    next_frame();
    std::lock_guard lock(seen_.mutex);
    const bool inside = seen_.pointer.x >= 0 && seen_.pointer.y >= 0 && seen_.pointer.x < 1120 && seen_.pointer.y < 680;
    EXPECT_FALSE(inside) << "the window still has the pointer at " << seen_.pointer.x << "," << seen_.pointer.y;
  });
}

// Another program holds 2 MB of text, which it hands over in pieces as editors do for a large
// one: Ctrl+V puts its start in the field, as much as the field takes (100 characters, the line
// breaks left out of a single line).
TEST_F(WindowManagerPointer, ALargePasteFromAnotherProgramPutsItsStartInTheField) {
  std::string log = "Ελένη: ";
  while (log.size() < 2'000'000) log += "line of the game's log \u00e9\n";
  std::string one_line = log;
  std::erase(one_line, '\n');
  std::size_t cut = 0;
  for (int chars = 0; chars < 100; ++chars) {
    do ++cut;
    while ((static_cast<unsigned char>(one_line[cut]) & 0xC0) == 0x80);
  }
  play([&] {
    const test::X11ClipboardOwner holder(nullptr, log);
    ASSERT_TRUE(holder.owns());
    click(kNameField.centre());
    ASSERT_EQ(focused(), "name");
    desktop_.key(XK_Control_L, true);
    desktop_.key(XK_v, true);
    next_frame();
    desktop_.key(XK_v, false);
    desktop_.key(XK_Control_L, false);
    EXPECT_TRUE(seen_.wait([&] { return !seen_.name.empty(); }));
    std::lock_guard lock(seen_.mutex);
    EXPECT_EQ(seen_.name, one_line.substr(0, cut));
    EXPECT_EQ(holder.incr_transfers(), 1) << "the holder handed over all of it";
  });
}

// The folder chooser as the launcher opens it: modal to the window, which holds its input from
// the press until the chooser answers. A click on the window meanwhile does nothing; once the
// chooser has closed, the same click lands. (GTK's own chooser: no portal answers on the test's
// bus.)
TEST_F(WindowManagerPointer, AClickOnTheWindowWhileTheFolderChooserIsOpenDoesNothing) {
  static constexpr char kChooserTitle[] = "Where should Vantor be installed?";
  play([&] {
    click_button(kCornerButton, "corner");
    auto made = platform::system_folder_picker(seen_.native);
    ASSERT_TRUE(made) << made.error();
    std::promise<std::optional<std::filesystem::path>> answered;
    auto answer = answered.get_future();
    std::jthread asking([picker = *made, hold = seen_.window->hold_input(), &answered]() mutable {
      answered.set_value(picker->pick_folder(kChooserTitle, "/tmp"));
      hold.reset();
    });
    // Whatever fails below, the chooser closes before the thread asking is joined.
    struct CloseChooser {
      Desktop& desktop;
      std::future<std::optional<std::filesystem::path>>& answer;
      ~CloseChooser() {
        if (!answer.valid() || answer.wait_for(0s) == std::future_status::ready) return;
        std::optional<Window> open;
        if (eventually([&] { return (open = desktop.find_window(kChooserTitle)).has_value(); })) desktop.close(*open);
      }
    } close_chooser{desktop_, answer};
    std::optional<Window> chooser;
    ASSERT_TRUE(eventually([&] {
      chooser = desktop_.find_window(kChooserTitle);
      return chooser && desktop_.origin(*chooser).has_value();
    }));
    // The chooser opens over the middle of the window, as tall as the screen: the player moves
    // it aside, smaller, to click the window beside it.
    desktop_.resize_window(*chooser, 480, 360);
    desktop_.move_window(*chooser, 760, 420);
    const ImVec2 at = origin();
    const ImVec2 corner{at.x + kCornerButton.centre().x, at.y + kCornerButton.centre().y};
    ASSERT_TRUE(eventually([&] {
      const std::optional<Rect> covers = desktop_.bounds(*chooser);
      return covers && !covers->contains(corner);
    })) << "the chooser covers the button";

    const int before = clicked().second;
    desktop_.move_pointer(corner);
    desktop_.button(true);
    desktop_.button(false);
    next_frame();
    EXPECT_EQ(clicked().second, before);
    {
      std::lock_guard lock(seen_.mutex);
      EXPECT_FALSE(seen_.down);
      EXPECT_EQ(seen_.pointer.x, -FLT_MAX);  // to the toolkit, the pointer is away
    }
    EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);

    desktop_.close(*chooser);
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::nullopt);
    asking.join();
    click_button(kCornerButton, "corner");
  });
}

}  // namespace window_manager_test
}  // namespace vantor::ui
