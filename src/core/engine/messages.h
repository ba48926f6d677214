#pragma once

#include <string>

#include "core/service/api.h"

namespace vantor {

class Engine;

// The sentence the player reads for a failed call of the service: sign-in, session restore and
// session end. A failure without an answer counts as the code "network". The lock-out sentence
// keeps the literal "{clock}", which the sign-in view replaces with the time left each frame.
[[nodiscard]] std::string api_error_message(Engine& engine, const ApiError& error);

}  // namespace vantor
