// The window's costs, rendered with SDL's offscreen driver (on SDL's software renderer): the time
// of one frame of a busy screen, how many frames an idle window draws, and the resident memory
// of the open window. Prints figures against named references; gates nothing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imgui.h"
#include "platform/memory.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/shell/shell.h"

namespace {

using namespace vantor::ui;
using Clock = std::chrono::steady_clock;

// The busy phase ends once 300 frame intervals are recorded; the first busy frame only sets last_,
// so 301 busy frames are drawn.
constexpr int kBusyFrames = 300;
// Frames come a second apart when idle, so 3.5 s gives frames at 0, 1, 2 and 3 s: the four that
// main prints as the reference, ceil(3.5).
constexpr auto kIdleTime = std::chrono::milliseconds(3500);

// A screen about as full as the launcher's busiest page: buttons, fields, a few hundred
// words in several families, and every icon.
void busy_screen() {
  const Painter painter = window_painter();
  button(Rect::from_size(252, 560, 220, 52), "play", "PLAY", {16, 2, ButtonStyle::kPrimary});
  button(Rect::from_size(490, 560, 180, 52), "verify", "VERIFY FILES", {12, 2.5f, ButtonStyle::kSecondary});
  checkbox(700, 575, "Keep me signed in", true, "remember");
  std::string login = "player@example.com";
  text_field(Rect::from_size(252, 480, 300, 44), "login", login, false, 14, 12, std::nullopt, "Name or email", 100);
  // Twelve rows 30 px apart, from y 60 to y 390; row % 4 cycles the line through four font
  // families.
  for (int row = 0; row < 12; ++row) {
    const float y = 60 + 30 * static_cast<float>(row);
    paint_text_at(painter, 252, y, {}, "Patch 1.0.15 — fixes for the ranked queue, the replay viewer and voice", 14,
                  static_cast<Family>(row % 4), text_colour(220), 0);
    paint_caption(painter, 900, y, "Known issue", opaque(palette::kMuted));
  }
  float x = 20;
  for (std::string_view icon : icons::kAll) {
    icons::draw_icon(painter.list, Rect::from_size(x, 640, 24, 24), icon, opaque(palette::kAccent), 1.6f);
    x += 30;
  }
}

// Filled by the creator lambda in main and by BenchApp through a reference, then read once
// run_native has returned; a memory figure stays 0 when resident_memory_bytes gives no value.
struct Results {
  std::vector<double> frame_ms;
  int idle_frames = 0;
  std::uint64_t resident = 0;
  double font_ms = 0;
  std::uint64_t resident_before_fonts = 0;
};

class BenchApp final : public App {
 public:
  explicit BenchApp(Results& results) : results_(results) {}

  // Busy frames are timed from one logic call to the next, each asking for an immediate repaint so
  // that frames run back to back. The frame that records the 300th interval reads the memory,
  // switches to Idle and falls through, so it also counts as the first idle frame, at 0 s.
  void logic(Frame& frame) override {
    const auto now = Clock::now();
    if (phase_ == Phase::Busy) {
      if (last_) {
        results_.frame_ms.push_back(std::chrono::duration<double, std::milli>(now - *last_).count());
      }
      last_ = now;
      if (static_cast<int>(results_.frame_ms.size()) >= kBusyFrames) {
        results_.resident = vantor::platform::resident_memory_bytes().value_or(0);
        phase_ = Phase::Idle;
        idle_start_ = now;
      } else {
        frame.context().request_repaint();
        return;
      }
    }
    // Closing before the count keeps a frame at or after 3.5 s out of idle_frames.
    if (now - idle_start_ >= kIdleTime) {
      frame.send(command::Close{});
      return;
    }
    ++results_.idle_frames;
    frame.request_repaint_after(std::chrono::seconds(1));  // the launcher's idle tick
  }
  void ui(Frame&) override { busy_screen(); }

 private:
  enum class Phase { Busy, Idle };
  Results& results_;
  Phase phase_ = Phase::Busy;
  // Empty until the first busy frame, so no interval is recorded before a previous frame exists.
  std::optional<Clock::time_point> last_;
  Clock::time_point idle_start_;
};

}  // namespace

int main() {
  // An overwrite flag of 0 keeps any video driver the environment already names.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  Results results;
  // The creator runs when the window is open; the memory read before install_fonts and the timed
  // span around the font and style setup separate the fonts' cost from SDL's.
  auto opened = run_native({}, [&](CreationContext&) -> std::unique_ptr<App> {
    results.resident_before_fonts = vantor::platform::resident_memory_bytes().value_or(0);
    const auto start = Clock::now();
    install_fonts(ImGui::GetIO());
    apply_window_style(ImGui::GetStyle());
    results.font_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return std::make_unique<BenchApp>(results);
  });
  if (!opened) {
    std::fprintf(stderr, "the window couldn't be opened: %s\n", opened.error().c_str());
    return 1;
  }
  std::vector<double> sorted = results.frame_ms;
  std::ranges::sort(sorted);
  double total = 0;
  for (double ms : sorted) {
    total += ms;
  }
  const double mean = sorted.empty() ? 0 : total / static_cast<double>(sorted.size());
  // Index size * 95 / 100: for 300 intervals, index 285 of the sorted copy, which stays in range
  // for any non-empty vector.
  const double p95 = sorted.empty() ? 0 : sorted[sorted.size() * 95 / 100];
  constexpr double kFrameBudgetMs = 1000.0 / 60.0;
  const double idle_seconds = std::chrono::duration<double>(kIdleTime).count();
  std::printf("fonts and atlas built:  %.1f ms (once per window)\n", results.font_ms);
  std::printf("one busy frame:         mean %.2f ms, p95 %.2f ms over %zu frames; %.0f%% of a 60 Hz frame (%.1f ms)\n",
              mean, p95, sorted.size(), 100 * mean / kFrameBudgetMs, kFrameBudgetMs);
  std::printf("idle:                   %d frames in %.1f s; reference: the 1 s tick, %.0f frames\n",
              results.idle_frames, idle_seconds, std::ceil(idle_seconds));
  std::printf(
      "resident memory:        %.1f MiB with the window open; %.1f MiB of it before the fonts "
      "(SDL and its software renderer)\n",
      static_cast<double>(results.resident) / (1024.0 * 1024.0),
      static_cast<double>(results.resident_before_fonts) / (1024.0 * 1024.0));
  return 0;
}
