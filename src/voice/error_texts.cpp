/*
 * Turns a failed voice request's error code into a sentence for the player by looking the code up
 * in a fixed table of code and text pairs. Several codes share one sentence. The lookup is linear
 * and exact, and a code the table lacks is shown inside a general sentence.
 */
#include "voice/error_texts.h"

#include <array>
#include <string_view>
#include <utility>

namespace vantor {
namespace {

using CodeText = std::pair<std::string_view, std::string_view>;

// Each code appears once, so the first match is the only match. The entry with the empty code
// gives the plain sentence, so an error without a code shows no empty brackets.
constexpr std::array kVoiceErrorTexts = {
    CodeText{"", "That didn’t work."},
    CodeText{"self", "You can’t invite yourself."},
    CodeText{"muted", "You can’t write right now (muted)."},
    CodeText{"banned", "That player is banned from this server."},
    CodeText{"network", "The server isn’t answering. Try again in a moment."},
    CodeText{"no_relay", "No voice relay is online right now."},
    CodeText{"bad_relay", "That relay isn’t online right now."},
    CodeText{"relay_offline", "That relay isn’t online right now."},
    CodeText{"no_server", "You aren’t on this server any more."},
    CodeText{"not_member", "You aren’t on this server any more."},
    CodeText{"not_found", "That isn’t there any more."},
    CodeText{"no_channel", "That channel is gone."},
    CodeText{"not_text_channel", "That channel is gone."},
    CodeText{"not_banned", "That player isn’t banned."},
    CodeText{"signed_out", "Sign in again."},
    CodeText{"session_expired", "Sign in again."},
    CodeText{"server_full", "This server has as many guests as it can have."},
    CodeText{"invite_gone", "That invite isn’t open any more."},
    CodeText{"team_member", "Team members come and go with the team; only guests can be removed."},
    CodeText{"not_captain", "Only the owner and captains can do that."},
    CodeText{"higher_role", "Captains can’t do that to the owner or other captains."},
    CodeText{"last_channel", "A server keeps at least one voice and one text channel."},
    CodeText{"voice_banned", "You’re banned from this server’s voice and text."},
    CodeText{"already_guest", "That player is already a guest here."},
    CodeText{"no_such_player", "No player has that name."},
    CodeText{"already_member", "That player is already on this server."},
    CodeText{"channel_exists", "There’s a channel with that name already."},
    CodeText{"message_blocked", "That has a word that isn’t allowed."},
    CodeText{"channel_name_blocked", "That has a word that isn’t allowed."},
    CodeText{"bad_channel_name", "A channel name is 1 to 32 characters."},
    CodeText{"too_many_requests", "That was a lot at once. Wait a moment, then try again."},
    CodeText{"too_many_channels", "This server has as many channels as it can have."},
};

}  // namespace

std::string voice_error_text(const squadcomm::VoiceApiError& error) {
  // Compares the code held in error.text exactly, case included: "Muted" finds no entry and falls
  // through to the general sentence.
  for (const auto& [code, text] : kVoiceErrorTexts) {
    if (code == error.text) return std::string(text);
  }
  // A code the table lacks, such as "rate", becomes "That didn’t work (rate)."
  return "That didn’t work (" + error.text + ").";
}

}  // namespace vantor
