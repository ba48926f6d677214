#include "core/engine/state.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

TEST(ScreenForPhase, EachJobPhaseShowsItsScreen) {
  struct Case {
    JobPhase phase;
    Screen screen;
  };
  const Case cases[] = {
      {JobPhase::preparing, Screen::preparing}, {JobPhase::downloading, Screen::downloading},
      {JobPhase::paused, Screen::paused},       {JobPhase::verifying, Screen::verifying},
      {JobPhase::repairing, Screen::repairing}, {JobPhase::waiting_to_retry, Screen::error_server},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    EXPECT_EQ(screen_for_phase(c.phase), c.screen);
  }
}

}  // namespace
}  // namespace vantor
