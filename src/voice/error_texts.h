#pragma once

// The sentence a player sees for a failed voice request: the voice page's own texts, apart from
// those of the sign-in and account screens.

#include <string>

#include "squadcomm/voice_api.h"

namespace vantor {

// By the error's code alone (never its status), matched exactly: a code the table doesn't know
// is shown as received, "That didn’t work ({code})."
[[nodiscard]] std::string voice_error_text(const squadcomm::VoiceApiError& error);

}  // namespace vantor
