#pragma once

// PLAY and PLAY OFFLINE: the job that checks what must hold before the game may start on the
// official servers, installs Easy Anti-Cheat through the elevated step when it is missing or
// outdated, hands the game a session of its own, starts the game, shows the playing screen
// while it runs, waits for it and restores the screen.
//
// One launch runs at a time (`game_running`), never beside an install or verify job
// (`job_running`). Every way the job ends clears `game_running` and closes the files it kept
// open, so PLAY and INSTALL work again at once.

#include <memory>

namespace vantor {

class Engine;

// The thread body; its results are in the engine's state and the log.
void launch_game_job(const std::shared_ptr<Engine>& engine, bool offline);

}  // namespace vantor
