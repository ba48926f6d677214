/*
 * Checks how a voice error code from the service turns into the sentence shown to the player. The
 * first test pairs codes with their exact sentences and tries each one under several HTTP
 * statuses. The second runs a list of codes through the mapping and confirms that each has its own
 * table entry with no straight apostrophe. A code outside the table comes back inside a generic
 * sentence that quotes it unchanged.
 */
#include "voice/error_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantor {
namespace error_texts_test {

// One row of the first test: the code as the service sends it, and the exact sentence expected
// back.
struct Case {
  std::string code;
  std::string text;
};

// Matching is exact. A change of case, a leading or trailing space, or a missing letter all fall
// through to the generic sentence; for example, "Banned" gives "That didn’t work (Banned)." and
// not the banned sentence.
TEST(VoiceErrorText, ByCodeExactlyAndTheStatusIsNeverRead) {
  // The empty code maps to the bare generic sentence without parentheses, while any unknown
  // non-empty code gets the parenthesised form.
  const std::vector<Case> cases = {
      {"", "That didn’t work."},
      {"self", "You can’t invite yourself."},
      {"banned", "That player is banned from this server."},
      {"voice_banned", "You’re banned from this server’s voice and text."},
      {"network", "The server isn’t answering. Try again in a moment."},
      {"bad_relay", "That relay isn’t online right now."},
      {"relay_offline", "That relay isn’t online right now."},
      {"no_server", "You aren’t on this server any more."},
      {"not_member", "You aren’t on this server any more."},
      {"no_channel", "That channel is gone."},
      {"not_text_channel", "That channel is gone."},
      {"signed_out", "Sign in again."},
      {"session_expired", "Sign in again."},
      {"message_blocked", "That has a word that isn’t allowed."},
      {"channel_name_blocked", "That has a word that isn’t allowed."},
      {"server_full", "This server has as many guests as it can have."},
      {"too_many_channels", "This server has as many channels as it can have."},
      {"too_many_requests", "That was a lot at once. Wait a moment, then try again."},
      {"channel_exists", "There’s a channel with that name already."},
      // Not in the table: shown as received.
      {"bad_answer", "That didn’t work (bad_answer)."},
      {"Banned", "That didn’t work (Banned)."},
      {" network", "That didn’t work ( network)."},
      {"network ", "That didn’t work (network )."},
      {"too_many_request", "That didn’t work (too_many_request)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Each code is tried with no status, two client-error statuses and a server error. Getting the
    // same sentence every time shows that the status plays no part in the choice.
    for (std::uint16_t status : {0, 401, 403, 500}) {
      EXPECT_EQ(voice_error_text({.text = c.code, .status = status}), c.text);
    }
  }
}

// Every sentence of the table uses the typographic apostrophe.
TEST(VoiceErrorText, NoTextHasAStraightApostrophe) {
  // Every code here is expected to have a table entry. A code that fell through would produce the
  // generic "That didn’t work (" sentence, which the second check catches.
  for (const char* code : {"",
                           "self",
                           "muted",
                           "banned",
                           "network",
                           "no_relay",
                           "bad_relay",
                           "relay_offline",
                           "no_server",
                           "not_member",
                           "not_found",
                           "no_channel",
                           "not_text_channel",
                           "not_banned",
                           "signed_out",
                           "session_expired",
                           "server_full",
                           "invite_gone",
                           "team_member",
                           "not_captain",
                           "higher_role",
                           "last_channel",
                           "voice_banned",
                           "already_guest",
                           "no_such_player",
                           "already_member",
                           "channel_exists",
                           "message_blocked",
                           "channel_name_blocked",
                           "bad_channel_name",
                           "too_many_requests",
                           "too_many_channels"}) {
    // Status 400 is an arbitrary pick, since the first test shows that the status never changes
    // the text.
    const std::string text = voice_error_text({.text = code, .status = 400});
    // Only the ASCII apostrophe is searched for; the typographic one is a different multi-byte
    // character and does not match '\''.
    EXPECT_EQ(text.find('\''), std::string::npos) << code;
    EXPECT_EQ(text.find("That didn’t work ("), std::string::npos) << code << " is missing from the table";
  }
}

}  // namespace error_texts_test
}  // namespace vantor
