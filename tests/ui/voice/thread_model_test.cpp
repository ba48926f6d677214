// The text channel view's texts: message times on the player's clock, headers once per run of
// one author, the links each message offers, and the lines of a thread without messages.
#include "ui/voice/thread_model.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vantor::ui::voice {
namespace thread_model_test {

// The player's id. message() sets `mine` for this user, and build_thread_view receives it as the
// viewer.
constexpr std::int64_t kMe = 1;
// A UTC midnight in seconds; the time cases add hours and minutes to it.
constexpr std::int64_t kDay = 1'734'048'000;  // Fri 13 Dec 2024, 00:00 UTC
// An offset function that returns 0 for any instant, so times render in UTC.
const UtcOffsetFn kUtc = [](std::int64_t) { return std::int64_t{0}; };

// message_time_text adds the offset in seconds to `at` and keeps hours and minutes on a 24-hour
// clock. For example, kDay + 1 h with −2 h gives 23:00. An `at` of zero or below gives empty text,
// but at = 1 with −18 h still yields 06:00.
TEST(MessageTime, LocalClockWithAFixedOffset) {
  const struct {
    std::int64_t at;
    std::int64_t offset;
    const char* text;
  } cases[] = {
      {kDay + 9 * 3600 + 5 * 60, 0, "09:05"},
      {kDay + 23 * 3600 + 59 * 60 + 30, 0, "23:59"},  // seconds are dropped, never rounded up
      {kDay + 3600, 3600, "02:00"},
      {kDay + 3600, -2 * 3600, "23:00"},  // the day before on the local clock
      {kDay + 30 * 60, 5 * 3600 + 45 * 60, "06:15"},
      {kDay, 18 * 3600, "18:00"},
      {0, 3600, ""},  // no time
      {-5, 0, ""},
      {1, -64800, "06:00"},
      {INT64_MAX, 3600, "16:30"},  // 15:30 UTC on that day, without overflowing
  };
  for (const auto& c : cases) {
    // Streams both inputs so a failure shows which case broke.
    EXPECT_EQ(message_time_text(c.at, c.offset), c.text) << c.at << " " << c.offset;
  }
}

// A message in channel 6 named "userN" with text "text N", dated ten minutes after kDay unless
// `at` is given. `mine` is set when the author is kMe.
squadcomm::VoiceMessage message(std::int64_t id, std::int64_t user, std::int64_t at = kDay + 600) {
  return {.id = id,
          .channel_id = 6,
          .user_id = user,
          .name = "user" + std::to_string(user),
          .text = "text " + std::to_string(id),
          .at = at,
          .mine = user == kMe};
}

// Five messages by user 2, then one by user 3 with no time, then user 2 again. Headers appear at
// indices 0, 5 and 6 only: a run is consecutive messages, so user 2's return opens a new header.
TEST(ThreadView, OneHeaderPerRunOfOneAuthor) {
  squadcomm::ThreadView thread;
  for (std::int64_t id = 1; id <= 5; ++id) {
    thread.messages.push_back(message(id, 2));
  }
  thread.messages.push_back(message(6, 3, 0));
  thread.messages.push_back(message(7, 2));
  // The function receives the message's instant but ignores it and gives +2 h, so kDay + 600 s
  // reads 02:10.
  const UtcOffsetFn plus_two = [](std::int64_t) { return std::int64_t{7200}; };
  // The arguments are the viewer's id, may_manage false, no armed confirmation, and the offset
  // function.
  const ThreadModel model = build_thread_view(thread, kMe, false, std::nullopt, plus_two);
  ASSERT_EQ(model.messages.size(), 7u);
  EXPECT_EQ(model.messages[0].header, (MessageHeader{.author = "user2", .own = false, .time = "02:10"}));
  for (int i = 1; i < 5; ++i) {
    EXPECT_FALSE(model.messages[i].header) << i;
  }
  EXPECT_EQ(model.messages[5].header, (MessageHeader{.author = "user3", .own = false, .time = ""}));
  EXPECT_TRUE(model.messages[6].header);
  EXPECT_EQ(model.messages[3].body, "text 4");
  EXPECT_FALSE(model.older);
  EXPECT_FALSE(model.empty_line);
}

// Own messages can be deleted and are never reported. Others' messages always offer REPORT, and
// can be deleted only when may_manage is set. A deleted message offers neither link, whatever the
// role.
TEST(ThreadView, LinksByAuthorAndRole) {
  squadcomm::ThreadView thread;
  thread.messages = {message(1, kMe), message(2, 2), message(3, 2)};
  thread.messages[2].deleted = true;
  // The raw text is cleared so the body checked below must come from the model's own deleted
  // wording.
  thread.messages[2].text.clear();
  struct Case {
    const char* name;
    bool may_manage;
    std::size_t index;
    bool can_delete;
    std::optional<ArmedLink> report;
  };
  const Case cases[] = {
      {"a member on their own message", false, 0, true, std::nullopt},
      {"a member on another's message", false, 1, false, ArmedLink{"REPORT", false}},
      {"an owner on another's message", true, 1, true, ArmedLink{"REPORT", false}},
      {"an owner on their own message", true, 0, true, std::nullopt},
      {"a deleted message", true, 2, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const ThreadModel model = build_thread_view(thread, kMe, c.may_manage, std::nullopt, kUtc);
    EXPECT_EQ(model.messages[c.index].can_delete, c.can_delete) << c.name;
    EXPECT_EQ(model.messages[c.index].report, c.report) << c.name;
  }
  // The header's `own` flag follows the message's `mine`.
  const ThreadModel model = build_thread_view(thread, kMe, false, std::nullopt, kUtc);
  EXPECT_TRUE(model.messages[0].header->own);
  EXPECT_FALSE(model.messages[1].header->own);
  EXPECT_EQ(model.messages[2].body, "Message deleted");
  EXPECT_TRUE(model.messages[2].deleted);
}

TEST(ThreadView, ReportConfirmsOnTheArmedMessageOnly) {
  squadcomm::ThreadView thread;
  thread.messages = {message(10, 2), message(11, 2)};
  // Arming the report for id 11 turns only that message's link into the confirming label with its
  // flag set; message 10 keeps the plain link.
  const ThreadModel model = build_thread_view(thread, kMe, false, confirm::ReportMessage{11}, kUtc);
  EXPECT_EQ(model.messages[0].report, (ArmedLink{"REPORT", false}));
  EXPECT_EQ(model.messages[1].report, (ArmedLink{"SURE? REPORT", true}));
}

// Without messages, empty_line is the loading text, the error, or the invitation to write, in that
// order. With messages there is no empty line: the older link appears only when `more` is set and
// reads LOADING… while a load runs, and an error shows nothing here.
TEST(ThreadView, OlderLinkAndEmptyLines) {
  struct Case {
    const char* name;
    squadcomm::ThreadView thread;
    std::optional<std::string> older;
    std::optional<std::string> empty_line;
  };
  const Case cases[] = {
      {"first load", {.loading = true}, std::nullopt, "Loading…"},
      {"failed load",
       {.error = "The voice service isn’t answering."},
       std::nullopt,
       "The voice service isn’t answering."},
      {"empty after a load", {}, std::nullopt, "No messages yet. Say something."},
      {"older ones exist", {.messages = {message(1, 2)}, .more = true}, "LOAD OLDER MESSAGES", std::nullopt},
      {"older ones loading", {.messages = {message(1, 2)}, .more = true, .loading = true}, "LOADING…", std::nullopt},
      {"an error with messages stays hidden", {.messages = {message(1, 2)}, .error = "x"}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const ThreadModel model = build_thread_view(c.thread, kMe, false, std::nullopt, kUtc);
    EXPECT_EQ(model.older, c.older) << c.name;
    EXPECT_EQ(model.empty_line, c.empty_line) << c.name;
    // older_loading is expected to be exactly `more && loading` in every case.
    EXPECT_EQ(model.older_loading, c.thread.more && c.thread.loading) << c.name;
  }
}

}  // namespace thread_model_test
}  // namespace vantor::ui::voice
