#pragma once

// LOOK AGAIN and CHECK AGAIN: the looks a player asks for on a page that waits for something
// outside the launcher, which the page shows whatever they find (`EngineState::look`).

#include <memory>

namespace vantor {

class Engine;

enum class LookAgain {
  Folder,      // LOOK AGAIN: the install folder and what it holds, nothing asked of the service
  WithService  // CHECK AGAIN: as TRY NOW, the service asked again, then the install
};

// Looks again (`refresh_install_status`, or the retry action's work) and keeps when the look
// ended and what it found. One look at a time: a press while one runs adds nothing. Does nothing
// while a job runs (the job's page has no such button; the retry action only asks the job to
// retry at once). Runs on the caller's thread.
void look_again_job(const std::shared_ptr<Engine>& engine, LookAgain how);

}  // namespace vantor
