/*
 * Creates the preview's launcher app. It builds a sample engine state for the chosen screen, lays
 * the named variant over it, and hands that state to LauncherApp through AppStart. It then fills
 * what the engine state doesn't carry: the sign-in text, the uninstall dialog, the move question
 * and the move error. Last, the tournament, voice and two-factor samples write into the app.
 */
#include "ui/preview/preview_app.h"

#include <algorithm>
#include <cstdio>

#include "base/player_texts.h"
#include "core/engine/uninstall.h"
#include "ui/preview/sample.h"
#include "ui/preview/tournaments_preview.h"
#include "ui/preview/two_factor_sample.h"
#include "ui/preview/voice_sample.h"

namespace vantor::ui {

std::unique_ptr<LauncherApp> create_preview_app(CreationContext& context, PreviewOptions options) {
  // Sent before any state is built, and only when a window exists.
  if (options.minimized && context.window) context.window->send(command::Minimized{true});
  const std::int64_t now = now_unix_seconds();
  EngineState sample = build_sample_state(static_cast<Screen>(options.state), now);

  std::optional<UninstallDialog> uninstall;
  if (options.variant) {
    const std::string& name = *options.variant;
    if (!apply_sample_variant(sample, name, now)) {
      const std::string text = unknown_variant_text(name);
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    }
    // Every name that begins with "uninstall" opens the dialog, whatever the variant set in the
    // state.
    if (name.starts_with("uninstall")) {
      // The byte count is the larger of the two figures. On the ready screen installed_size is
      // 7'967'164'334, so that number wins over the fixed 7'967'164'170.
      uninstall = UninstallDialog{.install_folder = sample.install_dir.string(),
                                  .files = 1882,
                                  .bytes = std::max<std::uint64_t>(sample.installed_size, 7'967'164'170),
                                  .offer_eac = true,
                                  .offer_forget = true,
                                  .remove_eac = true,
                                  .forget_sign_in = true};
      // The game's drive is out: the dialog refuses, as the engine's summary does.
      if (name == "uninstall_lost")
        uninstall->refused = lost_folder_uninstall_text(sample.install_dir, sample.game_folder);
    }
  }

  AppStart start;
  start.screenshot_path = std::move(options.screenshot);
  start.start_minimized = options.minimized;
  start.start_page = options.start_page;
  start.preview_state = std::move(sample);
  auto app = std::make_unique<LauncherApp>(std::move(start));
  app->login_text = std::string(kSampleLogin);
  app->password_text = sample_password();
  app->uninstall_dialog = std::move(uninstall);
  // Comparing an empty optional with text gives false, so no check is needed. These comparisons
  // must run before variant is moved below.
  if (options.variant == "move_waiting_question" || options.variant == "move_old_waits_question") {
    app->forget_question_open = true;
  }
  if (options.variant == "move_stopped_long") {
    app->folder.error = "The move to " + long_sample_folder() +
                        " was stopped, and the game is back in /home/rook/Games/Vantor but for 2 files that couldn't "
                        "be put back; REPAIR fetches them.";
  }
  app->variant_name = std::move(options.variant);
  tournaments::apply_tournaments_preview(*app, now);
  voice_preview_data(*app);
  // Only the two-factor sample needs a variant name; the tournament and voice samples above run
  // for every preview.
  if (app->variant_name) {
    apply_two_factor_preview(app->two_factor, app->current_page, *app->variant_name, app->password_text);
  }
  return app;
}

}  // namespace vantor::ui
