#pragma once

// The frame's side of the pages' requests: it carries out, in order, what a side page or the
// tournament dialog asked for in this frame, once the page is drawn. Without an engine (the
// preview) what needs one is dropped.

#include <cstdint>

#include "ui/app/app.h"
#include "ui/pages/page_requests.h"

namespace vantor::ui {

void carry_out_requests(LauncherApp& app, Frame& frame, const PageRequests& requests, std::int64_t now);

}  // namespace vantor::ui
