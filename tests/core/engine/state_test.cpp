/*
 * Checks that screen_for_phase maps each listed job phase to its own screen, with WaitingToRetry
 * mapped to the server-error screen.
 */
#include "core/engine/state.h"

#include <gtest/gtest.h>

namespace vantor {
namespace state_test {

TEST(ScreenForPhase, EachJobPhaseShowsItsScreen) {
  struct Case {
    JobPhase phase;
    Screen screen;
  };
  const Case cases[] = {
      {JobPhase::Preparing, Screen::Preparing}, {JobPhase::Downloading, Screen::Downloading},
      {JobPhase::Paused, Screen::Paused},       {JobPhase::Verifying, Screen::Verifying},
      {JobPhase::Repairing, Screen::Repairing}, {JobPhase::WaitingToRetry, Screen::ErrorServer},
  };
  for (const Case& c : cases) {
    // A failing case is reported with the phase's numeric value.
    SCOPED_TRACE(static_cast<int>(c.phase));
    EXPECT_EQ(screen_for_phase(c.phase), c.screen);
  }
}

}  // namespace state_test
}  // namespace vantor
