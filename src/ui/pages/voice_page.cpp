#include "ui/pages/voice_page.h"

#include <memory>

#include "ui/app/app.h"
#include "ui/voice/page_frame.h"

namespace vantor::ui::pages {

void voice_page(LauncherApp& app, const EngineState& state) {
  const std::shared_ptr<Engine> engine = app.engine ? app.engine->voice_engine() : nullptr;
  const bool signed_out = !state.account && !app.preview_voice;
  const std::int64_t me = state.account ? state.account->id : 0;
  if (voice::draw_voice_page(app.voice_page, app.voice_frame, engine, signed_out, me).back_to_play) {
    app.current_page = Page::Play;
  }
}

}  // namespace vantor::ui::pages
