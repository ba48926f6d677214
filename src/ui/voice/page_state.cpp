#include "ui/voice/page_state.h"

#include <utility>

#include "voice/executor.h"

namespace vantor::ui::voice {

void VoiceCommands::add(Command command) {
  if (live_) queue_.push_back(std::move(command));
}

void VoiceCommands::add(squadcomm::Cmd command) {
  add([command = std::move(command)](const std::shared_ptr<::vantor::Engine>& engine) {
    ::vantor::voice::run_voice_cmd(engine, command);
  });
}

void VoiceCommands::run(const std::shared_ptr<::vantor::Engine>& engine) {
  std::vector<Command> queue = std::exchange(queue_, {});
  if (!engine) return;
  for (const Command& command : queue) command(engine);
}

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

bool confirm_click(VoicePageState& page, PendingConfirm target) {
  if (is_armed(page, target)) {
    page.confirm.reset();
    return true;
  }
  page.confirm = std::move(target);
  return false;
}

}  // namespace vantor::ui::voice
