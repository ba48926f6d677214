// The pointer feed between SDL's events and the toolkit: each press and release gets a frame of
// its own, at its own place, however many arrive between two frames.
#include "ui/shell/pointer_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/headless_gui.h"
#include "ui/kit/widgets.h"

namespace vantor::ui {
namespace pointer_feed_test {

const Rect kButton{{100, 100}, {300, 148}};
const ImVec2 kOn{200, 124};
const ImVec2 kOff{600, 400};

PointerEvent press(ImVec2 at, PointerButton button = PointerButton::Primary) {
  return {.pos = at, .button = button, .pressed = true};
}
PointerEvent release(ImVec2 at, PointerButton button = PointerButton::Primary) {
  return {.pos = at, .button = button, .pressed = false};
}
PointerEvent move(ImVec2 at) {
  return {.pos = at};
}

struct Batches {
  std::string name;
  // The events that arrive between one frame and the next, batch by batch.
  std::vector<std::vector<PointerEvent>> batches;
  int clicks;
};

// Runs frames of a kit button the way the window does: a batch arrives, then frames run until
// nothing waits (at least one frame per batch).
int clicks_through_feed(const Batches& c) {
  testing::HeadlessGui gui;
  PointerFeed feed;
  int clicks = 0;
  ImVec2 last{-FLT_MAX, -FLT_MAX};
  const auto run_frame = [&] {
    const PointerFrame pointed = feed.take_frame();
    if (pointed.pos) {
      last = *pointed.pos;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = last;
    for (int b = 0; b < kPointerButtonCount; ++b) {
      io.MouseDown[b] = pointed.down[static_cast<std::size_t>(b)];
    }
    gui.frame([&] { clicks += button(kButton, "feed", "PLAY", {}) ? 1 : 0; });
  };
  run_frame();
  for (const auto& batch : c.batches) {
    for (const PointerEvent& event : batch) {
      feed.push(event);
    }
    do {
      run_frame();
    } while (feed.waiting());
  }
  run_frame();
  return clicks;
}

class PointerFeedClicks : public ::testing::TestWithParam<Batches> {};

TEST_P(PointerFeedClicks, EachPressAndReleaseActsOnce) {
  EXPECT_EQ(clicks_through_feed(GetParam()), GetParam().clicks);
}

INSTANTIATE_TEST_SUITE_P(
    Feed, PointerFeedClicks,
    ::testing::Values(
        Batches{"press_and_release_between_two_frames", {{move(kOn), press(kOn), release(kOn)}}, 1},
        Batches{"press_and_release_in_frames_of_their_own", {{move(kOn), press(kOn)}, {release(kOn)}}, 1},
        Batches{"two_clicks_between_two_frames", {{move(kOn), press(kOn), release(kOn), press(kOn), release(kOn)}}, 2},
        Batches{"a_release_and_a_new_press_in_one_batch",
                {{move(kOn), press(kOn)}, {release(kOn), press(kOn)}, {release(kOn)}},
                2},
        Batches{"released_elsewhere_in_the_same_batch", {{move(kOn), press(kOn), move(kOff), release(kOff)}}, 0},
        Batches{"pressed_elsewhere_released_on_it", {{move(kOff), press(kOff), move(kOn), release(kOn)}}, 0},
        Batches{"a_release_without_its_press", {{move(kOn), release(kOn)}}, 0},
        Batches{"another_button_between",
                {{move(kOn), press(kOn), press(kOn, PointerButton::Secondary), release(kOn, PointerButton::Secondary),
                  release(kOn)}},
                1}),
    [](const ::testing::TestParamInfo<Batches>& info) { return info.param.name; });

TEST(PointerFeed, EachFrameTakesOneChangeAtItsOwnPlace) {
  PointerFeed feed;
  for (const PointerEvent& e : {move({1, 1}), press({2, 2}), move({3, 3}), release({4, 4}), move({5, 5})}) {
    feed.push(e);
  }
  const struct {
    ImVec2 pos;
    bool down;
    bool waiting;
  } frames[] = {{{2, 2}, true, true}, {{4, 4}, false, true}, {{5, 5}, false, false}};
  for (const auto& expected : frames) {
    const PointerFrame frame = feed.take_frame();
    ASSERT_TRUE(frame.pos.has_value());
    EXPECT_EQ(frame.pos->x, expected.pos.x);
    EXPECT_EQ(frame.pos->y, expected.pos.y);
    EXPECT_EQ(frame.down[0], expected.down);
    EXPECT_EQ(feed.waiting(), expected.waiting);
  }
  const PointerFrame idle = feed.take_frame();
  EXPECT_FALSE(idle.pos.has_value());
  EXPECT_FALSE(idle.down[0]);
}

TEST(PointerFeed, AResetDropsWhatWaitsAndLetsTheButtonsGo) {
  PointerFeed feed;
  feed.push(press(kOn));
  feed.push(release(kOn));
  feed.push(press(kOn));
  EXPECT_TRUE(feed.take_frame().down[0]);
  feed.reset();
  EXPECT_FALSE(feed.waiting());
  EXPECT_FALSE(feed.take_frame().down[0]);
  feed.push(release(kOn));  // the release of the press the reset let go changes nothing
  EXPECT_FALSE(feed.waiting());
}

}  // namespace pointer_feed_test
}  // namespace vantor::ui
