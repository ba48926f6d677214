/*
 * Tests how one line of panel text becomes a ToLauncher message and how ToGame messages are
 * written out. The first test runs a table of lines through read_to_launcher. Each case expects
 * either one exact message or no message at all. Every case runs under its own SCOPED_TRACE, so a
 * failure names the case. The second test checks serialize_to_game and encode_game_line on each
 * ToGame kind, including a view whose note holds raw line breaks.
 */
#include "squadcomm/ipc_messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "squadcomm/print.h"

namespace squadcomm {
namespace ipc_messages_test {

using Hello = ToLauncher::Hello;

// Gives `depth` opening brackets followed by as many closing ones; for example, depth 3 gives
// "[[[]]]". It is used to reach the reader's nesting limit exactly.
std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// The cases fix the accepted forms: an object with named members or a list in field order, keys
// matched case-sensitively, a version that must be an unsigned 32-bit integer (4294967295 passes;
// 4294967296, -1, 1.0 and "1" fail), a known member given twice rejected while an unknown one
// given twice is skipped, and exactly one value per line. The two deep cases count 3 enclosing
// objects plus 125 arrays as 128 levels, which is read; 126 arrays make 129, which is not.
TEST(ReadToLauncher, ReadsTheTwoMessagesAndNothingElse) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<ToLauncher> expected;  // nothing: no message
  } cases[] = {
      {"hello", R"({"hello":{"token":"abc","version":1}})", ToLauncher{Hello{"abc", 1}}},
      {"hello, fields in either order, others skipped", R"({"hello":{"x":[1],"version":7,"token":""}})",
       ToLauncher{Hello{"", 7}}},
      {"hello as a list", R"({"hello":["abc",1]})", ToLauncher{Hello{"abc", 1}}},
      {"hello with white space and CR", " {\"hello\" : {\"token\":\"t\",\"version\":1}}\r", ToLauncher{Hello{"t", 1}}},
      {"hello, largest version", R"({"hello":{"token":"t","version":4294967295}})",
       ToLauncher{Hello{"t", 4294967295u}}},
      {"hello, version beyond 32 bits", R"({"hello":{"token":"t","version":4294967296}})", std::nullopt},
      {"hello, negative version", R"({"hello":{"token":"t","version":-1}})", std::nullopt},
      {"hello, version 1.0", R"({"hello":{"token":"t","version":1.0}})", std::nullopt},
      {"hello, version as text", R"({"hello":{"token":"t","version":"1"}})", std::nullopt},
      {"hello without version", R"({"hello":{"token":"t"}})", std::nullopt},
      {"hello without token", R"({"hello":{"version":1}})", std::nullopt},
      {"hello, token not a text", R"({"hello":{"token":5,"version":1}})", std::nullopt},
      {"hello, token twice", R"({"hello":{"token":"a","token":"b","version":1}})", std::nullopt},
      {"hello, version twice", R"({"hello":{"token":"a","version":1,"version":1}})", std::nullopt},
      {"hello, skipped member twice", R"({"hello":{"token":"a","version":1,"x":1,"x":2}})", ToLauncher{Hello{"a", 1}}},
      {"hello, list too short", R"({"hello":["abc"]})", std::nullopt},
      {"hello, list too long", R"({"hello":["abc",1,2]})", std::nullopt},
      {"hello null", R"({"hello":null})", std::nullopt},
      {"cmd", R"({"cmd":{"cmd":{"do":"leave"}}})", ToLauncher{ToLauncher::Cmd{Cmd{Cmd::Leave{}}}}},
      {"cmd in array form inside a list", R"({"cmd":[["send",1,2,"gg"]]})",
       ToLauncher{ToLauncher::Cmd{Cmd{Cmd::Send{1, 2, "gg"}}}}},
      {"cmd, other members skipped", R"({"cmd":{"n":3,"cmd":{"do":"mute","on":true}}})",
       ToLauncher{ToLauncher::Cmd{Cmd{Cmd::Mute{true}}}}},
      {"cmd twice", R"({"cmd":{"cmd":{"do":"leave"},"cmd":{"do":"ping"}}})", std::nullopt},
      {"cmd missing", R"({"cmd":{}})", std::nullopt},
      {"cmd, list of two", R"({"cmd":[{"do":"leave"},{"do":"ping"}]})", std::nullopt},
      {"cmd that isn't one", R"({"cmd":{"cmd":{"do":"dance"}}})", std::nullopt},
      {"bare string", R"("hello")", std::nullopt},
      {"other key", R"({"bye":{}})", std::nullopt},
      {"variant names are case-sensitive", R"({"Hello":{"token":"t","version":1}})", std::nullopt},
      {"two keys", R"({"hello":{"token":"t","version":1},"cmd":{"cmd":{"do":"leave"}}})", std::nullopt},
      {"the one key twice", R"({"cmd":{"cmd":{"do":"leave"}},"cmd":{"cmd":{"do":"leave"}}})", std::nullopt},
      {"text after the value", R"({"cmd":{"cmd":{"do":"leave"}}} x)", std::nullopt},
      {"two values", R"({"cmd":{"cmd":{"do":"leave"}}}{})", std::nullopt},
      {"empty line", "", std::nullopt},
      {"white space only", " \t\r", std::nullopt},
      {"not JSON", "hello", std::nullopt},
      {"nested 128 deep is read", R"({"cmd":{"cmd":{"do":"leave","x":)" + nested_arrays(125) + "}}}",
       ToLauncher{ToLauncher::Cmd{Cmd{Cmd::Leave{}}}}},
      {"nested 129 deep is no message", R"({"cmd":{"cmd":{"do":"leave","x":)" + nested_arrays(126) + "}}}",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_to_launcher(c.line);
    if (c.expected) {
      // ASSERT ends the whole test at the first expected message that failed to read, before
      // `*read` would dereference an empty result; read.error() is streamed only on failure, to
      // give the reason.
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, *c.expected);
    } else {
      // Only the absence of a message is checked; which error the reader gives is left open.
      EXPECT_FALSE(read.has_value());
    }
  }
}

// Compact means no white space anywhere in the text. Welcome always carries version 1, and Denied
// a fixed reason.
TEST(SerializeToGame, WritesEachMessageCompactly) {
  EXPECT_EQ(serialize_to_game(ToGame{ToGame::Welcome{}}), R"({"welcome":{"version":1}})");
  EXPECT_EQ(serialize_to_game(ToGame{ToGame::Denied{}}), R"({"denied":{"why":"wrong token or version"}})");
  PanelView view;
  view.me = 42;
  // A view message wraps panel_view_to_json's own text under "view", so this check follows that
  // writer rather than spelling the view out.
  EXPECT_EQ(serialize_to_game(ToGame{ToGame::View{view}}), R"({"view":{"view":)" + panel_view_to_json(view) + "}}");
  // A game line is the serialized text plus one terminating line feed.
  EXPECT_EQ(encode_game_line(ToGame{ToGame::Welcome{}}), "{\"welcome\":{\"version\":1}}\n");
  // However odd its texts, a view stays on one line.
  view.note = "two\nlines\r";
  const std::string line = encode_game_line(ToGame{ToGame::View{view}});
  // The note's raw "\n" and "\r" must come out escaped, so the first '\n' found has to be the
  // terminator at size() - 1.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

}  // namespace ipc_messages_test
}  // namespace squadcomm
