/*
 * Checks the text settle_text gives when a finished move waits on its new folder. Each case must
 * open by naming where the game was moved. It must end with advice picked from three things: what
 * was found at the new name, whether that sits on the drive the move used, and, for a refused
 * folder, the refusal's reason.
 */
#include "core/install/move_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace vantor {
namespace move_texts_test {

using C = FolderClass;
using Reason = platform::FolderRefusal::Reason;

// What a wait asks of the player fits what stands in the move's way: only a drive that isn't
// connected is asked for, and only what the player can change is theirs to change.
TEST(MoveTexts, AWaitAsksForWhatHelps) {
  // Every case sets all five fields, so a Different or Link find varies only by on_its_drive, and
  // a Refused find varies only by reason.
  const struct {
    const char* name;
    C found;
    bool on_its_drive = false;
    Reason refused = Reason::Unusable;
    const char* advice;
  } cases[] = {
      {"another folder on the drive the move used", C::Different, true, Reason::Unusable,
       " The launcher left it alone: put the move's folder back at that name, and start the launcher again to finish "
       "the move."},
      {"another drive at the name", C::Different, false, Reason::Unusable,
       " The launcher left it alone: connect the drive the move used, or put its folder back at that name, and start "
       "the launcher again to finish the move."},
      {"a link on the drive the move used", C::Link, true, Reason::Unusable,
       " The launcher left it alone: put the move's folder back at that name, and start the launcher again to finish "
       "the move."},
      {"another user's folder", C::Refused, false, Reason::OwnedByOther,
       " Ask them to give it to you, and start the launcher again to finish the move."},
      {"another user's link on the way", C::Refused, false, Reason::LinkOfOther,
       " Ask them to remove it, and start the launcher again to finish the move."},
      {"the player's folder open to others", C::Refused, false, Reason::WritableByOther,
       " Let only your account change it, and start the launcher again to finish the move."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // from and to stay fixed over the cases, and the refusal always names the new folder, so only
    // found, refused and on_its_drive can change the advice.
    const SettleSpeech speech{.words = SettleWords::WaitsForNew,
                              .phase = MoveRecord::Phase::Moved,
                              .from = "/home/rook/Games/Vantor",
                              .to = "/media/rook/usb/Vantor",
                              .new_class = c.found,
                              .new_refusal = {.reason = c.refused, .folder = "/media/rook/usb/Vantor"},
                              .new_on_its_drive = c.on_its_drive};
    const std::string said = settle_text(speech);
    EXPECT_TRUE(said.starts_with("The game was moved to /media/rook/usb/Vantor")) << said;
    // Each advice string begins with a space, so it is checked as the sentence that follows the
    // opening text.
    EXPECT_TRUE(said.ends_with(c.advice)) << said;
  }
}

}  // namespace move_texts_test
}  // namespace vantor
