// The small operations on the launcher's voice data that the commands, the event pump and the
// jobs share: the notice line, the end of the pump's list reload, a member's name.

#include <string>
#include <utility>

#include "core/engine/engine.h"
#include "voice/executor.h"
#include "voice/pump.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"

namespace vantor::voice {

void set_voice_note(Engine& engine, std::string text, bool error) {
  voice_part(engine)->state.with([&](VoiceState& s) {
    s.note = std::move(text);
    s.note_error = error;
  });
  engine.wake();
}

void end_voice_servers_loading(Engine& engine) {
  voice_part(engine)->state.with([](VoiceState& s) { s.servers_loading = false; });
  engine.wake();
}

std::string find_voice_member(Engine& engine, std::int64_t server, std::int64_t uid) {
  return voice_part(engine)->state.with([&](const VoiceState& s) -> std::string {
    const auto it = s.details.find(server);
    if (it != s.details.end() && it->second) {
      for (const squadcomm::VoiceMember& member : it->second->members) {
        if (member.user_id == uid) return member.name;
      }
    }
    return "That player";
  });
}

}  // namespace vantor::voice
