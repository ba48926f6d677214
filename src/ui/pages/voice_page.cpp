#include "ui/pages/voice_page.h"

#include <memory>

#include "ui/app/app.h"
#include "ui/voice/page_frame.h"

namespace vantor::ui::pages {

void voice_page(LauncherApp& app, const EngineState& state) {
  const std::shared_ptr<Engine> engine = app.engine ? app.engine->voice_engine() : nullptr;
  const bool signed_out = !state.account && !app.preview_voice;
  std::int64_t me = state.account ? state.account->id : 0;
  // The preview's voice sample has a player of its own: the one its open server's link knows.
  if (!engine && app.preview_voice && app.voice_frame.open) {
    const auto& links = app.voice_frame.client.links;
    if (const auto link = links.find(*app.voice_frame.open); link != links.end()) {
      me = link->second.uid;
    }
  }
  if (voice::draw_voice_page(app.voice_page, app.voice_frame, engine, signed_out, me).back_to_play) {
    app.current_page = Page::Play;
  }
}

}  // namespace vantor::ui::pages
