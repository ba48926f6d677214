// The voice channel panel drawn in a headless window: what its draw list holds where, and what
// a missing choice does to the page state.
#include <gtest/gtest.h>

#include <optional>

#include "imgui.h"
#include "ui/headless_gui.h"
#include "ui/kit/palette.h"
#include "ui/voice/voice_bar.h"
#include "ui/voice/voice_sample.h"

namespace vantor::ui::voice {
namespace channel_panel_frames_test {

using namespace testing;

// Vertices of `colour` (any alpha) inside `area`.
int vertices_of(const ImDrawList* list, Rgb colour, const Rect& area) {
  int count = 0;
  for (const ImDrawVert& v : list->VtxBuffer) {
    const bool same = (v.col & 0x00ffffffu) == (opaque(colour) & 0x00ffffffu);
    if (same && area.contains(v.pos)) ++count;
  }
  return count;
}

class ChannelPanelFrames : public ::testing::Test {
 protected:
  void draw_once() {
    gui_.frame([&] {
      Requests none;
      voice_channel_panel(VoiceView{.page = page_, .snap = snap_, .requests = none}, kServer,
                          *snap_.details.at(kServer));
    });
  }

  ui::testing::HeadlessGui gui_;
  vantor::voice::VoiceSnapshot snap_ = sample_snapshot();
  VoicePageState page_;
};

TEST_F(ChannelPanelFrames, ATalkingPersonHasTheGreenRingAndOnlyOthersHaveSliders) {
  snap_.client.voice = squadcomm::VoiceSession{kServer, kLobby};
  snap_.client.speaking = {{200, 1.0f}};  // Ana, the second row (top 252)
  draw_once();
  const ImDrawList* list = gui_.list();
  const Rect ana_tile{{516, 252 + 6}, {545, 252 + 35}};
  const Rect my_tile{{516, 208 + 6}, {545, 208 + 35}};
  EXPECT_GT(vertices_of(list, palette::kGreen, ana_tile), 0);
  EXPECT_EQ(vertices_of(list, palette::kGreen, my_tile), 0);
  // The slider's accent fill stands on Ana's row only; the player's own row shows YOU instead.
  EXPECT_GT(vertices_of(list, palette::kAccent, Rect{{870, 252}, {990, 292}}), 0);
  EXPECT_EQ(vertices_of(list, palette::kAccent, Rect{{870, 208}, {990, 248}}), 0);
  // The player is in this channel: no JOIN button at the panel's top right.
  EXPECT_EQ(vertices_of(list, palette::kAccent, Rect{{1000, 155}, {1090, 192}}), 0);
}

TEST_F(ChannelPanelFrames, MutedForThePlayerTheSliderIsMutedAndTheLinkReadsUnmute) {
  snap_.settings.people["200"] = squadcomm::Person{.volume = 150, .muted = true};
  page_.selected_voice = kLobby;
  draw_once();
  const ImDrawList* list = gui_.list();
  const Rect slider{{870, 252}, {990, 292}};
  EXPECT_EQ(vertices_of(list, palette::kAccent, slider), 0);
  EXPECT_GT(vertices_of(list, palette::kMuted, slider), 0);
  EXPECT_GT(vertices_of(list, palette::kError, Rect{{1020, 252}, {1090, 292}}), 0);  // UNMUTE in danger
  // Not in voice: JOIN stands at the top right, in the primary look.
  EXPECT_GT(vertices_of(list, palette::kAccent, Rect{{1000, 155}, {1090, 192}}), 0);
}

// A drag of someone's volume in their row follows the pointer to the release, off the row too.
TEST_F(ChannelPanelFrames, APersonsVolumeFollowsADragToTheRelease) {
  page_.selected_voice = kLobby;
  const float row = 252 + 9 + 10;  // Ana's slider: 876 to 986, 0 to 200
  std::optional<float> last;
  const auto frame = [&] {
    gui_.frame([&] {
      Requests requests;
      voice_channel_panel(VoiceView{.page = page_, .snap = snap_, .requests = requests}, kServer,
                          *snap_.details.at(kServer));
      for (const Request& r : requests) {
        if (const auto* set = std::get_if<request::SetPersonSlider>(&r); set != nullptr && set->uid == 200) {
          last = set->slider;
        }
      }
    });
  };
  gui_.mouse({931, row}, false);
  frame();
  gui_.mouse({931, row}, true);
  frame();
  for (const ImVec2 to : {ImVec2{940, row}, ImVec2{950, row + 50}, ImVec2{958.5f, row - 30}}) {
    gui_.mouse(to, true);
    frame();
    frame();
  }
  gui_.mouse({958.5f, row - 30}, false);
  frame();
  ASSERT_TRUE(last.has_value());
  EXPECT_NEAR(*last, 150.0f, 1.5f);  // within a pixel of the pointer
}

TEST_F(ChannelPanelFrames, WithNothingChosenTheFirstTextChannelIsViewed) {
  draw_once();
  EXPECT_EQ(page_.viewed_text, kGeneral);
  EXPECT_FALSE(page_.selected_voice);
}

}  // namespace channel_panel_frames_test
}  // namespace vantor::ui::voice
