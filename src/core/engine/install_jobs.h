#pragma once

#include <memory>

namespace vantor {

class Engine;

// Re-reads the install state and picks the install, update or ready screen; clears `busy`.
// Returns at once while an install or verify job runs.
//
// FIXME: the file list of the current channel and its quick check come with the install run;
// until then the screen follows the install state alone.
void refresh_install_status(const std::shared_ptr<Engine>& engine);

}  // namespace vantor
