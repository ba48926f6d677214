#include "ui/pages/voice_page.h"

#include "ui/pages/side_page.h"
#include "ui/voice/page_frame.h"

namespace vantor::ui::pages {

Requests voice_page(PageStates& states, const PageData& data, bool live) {
  const EngineState& state = data.state;
  const vantor::voice::VoiceSnapshot& voice = data.voice;
  const bool signed_out = !state.account && !data.voice_sample;
  std::int64_t me = state.account ? state.account->id : 0;
  // The preview's voice sample has a player of its own: the one its open server's link knows.
  if (!live && data.voice_sample && voice.open) {
    const auto& links = voice.client.links;
    if (const auto link = links.find(*voice.open); link != links.end()) {
      me = link->second.uid;
    }
  }
  Requests requests;
  const voice::VoiceView view{.page = states.voice, .snap = voice, .requests = requests, .live = live};
  if (voice::draw_voice_page(view, signed_out, me).back_to_play) {
    states.current_page = Page::Play;
  }
  return requests;
}

}  // namespace vantor::ui::pages
