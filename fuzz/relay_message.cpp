// A relay's control messages and audio frames on any bytes: they read or are dropped, never
// crash, and what is read keeps the reader's promises (capped texts, presence lists capped,
// ordered and without repeated or invalid uids, audio packets of 1 to 1275 bytes).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <variant>

#include "squadcomm/relay_messages.h"

namespace {

void require(bool ok) {
  if (!ok) {
    std::abort();
  }
}

void check_presence(const squadcomm::relay_in::Presence& presence) {
  for (const auto& [channel, members] : presence.channels) {
    require(members.size() <= squadcomm::kMaxPresencePerChannel);
    for (std::size_t i = 0; i < members.size(); ++i) {
      require(members[i].uid >= 1);
      if (i > 0) {
        require(members[i].uid != members[i - 1].uid);
        require(!squadcomm::compare_presence_members(members[i], members[i - 1]));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto message = squadcomm::parse_relay_message(text)) {
    if (const auto* presence = std::get_if<squadcomm::relay_in::Presence>(&*message)) {
      check_presence(*presence);
    } else if (const auto* error = std::get_if<squadcomm::relay_in::Error>(&*message)) {
      require(error->text.size() <= 64 * 4);
    } else if (const auto* unknown = std::get_if<squadcomm::relay_in::Unknown>(&*message)) {
      require(unknown->tag.size() <= 32 * 4);
    }
  }
  if (const auto frame = squadcomm::read_relay_audio_frame(std::span(data, size), 7)) {
    require(frame->speaker != 0 && frame->speaker != 7);
    require(!frame->opus.empty() && frame->opus.size() <= squadcomm::kMaxOpusBytes);
  }
  return 0;
}
