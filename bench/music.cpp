// The music's cost: the process's CPU seconds over 10 s of wall time, muted from the start (no
// device open), playing the theme at full volume, and paused after a fade to 0 (device open).
// SDL's dummy audio driver pulls samples in real time unless SDL_AUDIODRIVER names another.
// Prints figures; gates nothing.
#include "ui/shell/music.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double cpu_over(std::chrono::seconds wall) {
  const double before = process_cpu_seconds();
  std::this_thread::sleep_for(wall);
  return process_cpu_seconds() - before;
}

}  // namespace

int main() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  constexpr auto kWall = std::chrono::seconds(10);
  auto music = vantor::ui::start_music();
  music->set_volume(0.0f);
  const double muted = cpu_over(kWall);
  music->set_volume(1.0f);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the fade in
  const double playing = cpu_over(kWall);
  music->set_volume(0.0f);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the fade out
  const double paused = cpu_over(kWall);
  std::printf("music CPU over %lld s (driver %s):\n", static_cast<long long>(kWall.count()),
              std::getenv("SDL_AUDIODRIVER"));
  std::printf("  muted from the start: %.4f s\n", muted);
  std::printf("  playing the theme:    %.4f s (%.2f %% of one core)\n", playing, 100.0 * playing / 10.0);
  std::printf("  paused after a fade:  %.4f s\n", paused);
  return 0;
}
