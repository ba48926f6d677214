#pragma once

// The PLAY page in the content area (220,40)-(1120,680): the hero banner with its map art,
// the heading block, the panel of the view, the file-check card and the foot bar.

#include "ui/model/main_view.h"
#include "ui/pages/main_window.h"

namespace vantor::ui {

void play_page_ui(const MainView& view, const WindowFacts& facts, WindowFields& fields, Requests& requests);

}  // namespace vantor::ui
