/*
 * Gives the voice tabs their labels and runs the page's two-click confirmations, which share the
 * single armed slot in the page state.
 */
#include "ui/voice/page_state.h"

#include <utility>

namespace vantor::ui::voice {

std::string_view voice_tab_label(VoiceTab tab) {
  switch (tab) {
    case VoiceTab::Channels:
      return "CHANNELS";
    case VoiceTab::Members:
      return "MEMBERS";
    case VoiceTab::Relay:
      return "RELAY";
    case VoiceTab::Settings:
      return "SETTINGS";
  }
  return "";
}

bool is_armed(const VoicePageState& page, const PendingConfirm& target) {
  return page.confirm && *page.confirm == target;
}

// A click on another target replaces the armed one, so at most one control shows its confirming
// label.
bool confirm_click(VoicePageState& page, PendingConfirm target) {
  if (is_armed(page, target)) {
    page.confirm.reset();
    return true;
  }
  page.confirm = std::move(target);
  return false;
}

}  // namespace vantor::ui::voice
