/*
 * Checks read_cmd, which turns one line of JSON text into a Cmd or an error text, against a table
 * of inputs that must read or must fail. It then reads one example of every command variant in
 * both forms: the object form, named by its "do" member, and the array form, where the name comes
 * first and the fields follow in order. The variant table is tied to kCmdVariants and to the name
 * and index lookups, so a variant added without a row fails the count check. Further tests bound
 * the nesting depth and run deserialize_cmd on a command that sits inside a larger parsed
 * document.
 */
#include "squadcomm/cmd.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd_json.h"
#include "squadcomm/print.h"

namespace squadcomm {
namespace cmd_test {

using V = Cmd::Variant;

// Drops the error text so a case can compare the read with an optional variant; a failed read
// becomes nullopt, which matches the cases whose expected value is empty.
std::optional<V> read_value(const std::string& text) {
  auto cmd = read_cmd(text);
  if (!cmd) return std::nullopt;
  return cmd->value;
}

// The table fixes several rules. Ids must be JSON integers within int64, so 5.0, 1e3, "5", null
// and 2^63 all fail while -3 and both int64 limits read. Flags must be true or false. A repeated
// known member or a repeated "do" fails, while repeated unknown members are skipped. Person's
// volume accepts 0..65535 or null, and any text after the command fails.
TEST(ReadCmd, ReadsOrFailsAsTheContractSays) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<V> expected;  // nothing: the read fails
  } cases[] = {
      {"do after the fields", R"({"server":5,"do":"open"})", V{Cmd::Open{5}}},
      {"leave skips every other member", R"({"do":"leave","channel":3,"x":[1,{"y":null}]})", V{Cmd::Leave{}}},
      {"extra member ignored", R"({"do":"send","server":1,"channel":2,"text":"hi","extra":true})",
       V{Cmd::Send{1, 2, "hi"}}},
      {"texts as sent", R"({"do":"send","server":1,"channel":2,"text":"  "})", V{Cmd::Send{1, 2, "  "}}},
      {"missing field", R"({"do":"send","server":1,"channel":2})", std::nullopt},
      {"person without options", R"({"do":"person","uid":7})", V{Cmd::Person{7, std::nullopt, std::nullopt}}},
      {"person volume null", R"({"do":"person","uid":7,"volume":null,"muted":true})",
       V{Cmd::Person{7, std::nullopt, true}}},
      {"person volume 300", R"({"do":"person","uid":7,"volume":300})", V{Cmd::Person{7, 300, std::nullopt}}},
      {"person volume 65535", R"({"do":"person","uid":7,"volume":65535})", V{Cmd::Person{7, 65535, std::nullopt}}},
      {"person volume 70000", R"({"do":"person","uid":7,"volume":70000})", std::nullopt},
      {"person volume -1", R"({"do":"person","uid":7,"volume":-1})", std::nullopt},
      {"person volume 1.0", R"({"do":"person","uid":7,"volume":1.0})", std::nullopt},
      {"person muted 0", R"({"do":"person","uid":7,"muted":0})", std::nullopt},
      {"id 5.0", R"({"do":"open","server":5.0})", std::nullopt},
      {"id 1e3", R"({"do":"open","server":1e3})", std::nullopt},
      {"id as text", R"({"do":"open","server":"5"})", std::nullopt},
      {"id null", R"({"do":"open","server":null})", std::nullopt},
      {"negative id", R"({"do":"open","server":-3})", V{Cmd::Open{-3}}},
      {"smallest id", R"({"do":"open","server":-9223372036854775808})",
       V{Cmd::Open{std::numeric_limits<std::int64_t>::min()}}},
      {"largest id", R"({"do":"open","server":9223372036854775807})",
       V{Cmd::Open{std::numeric_limits<std::int64_t>::max()}}},
      {"id beyond i64", R"({"do":"open","server":9223372036854775808})", std::nullopt},
      {"id beyond u64", R"({"do":"open","server":18446744073709551616})", std::nullopt},
      {"names are case-sensitive", R"({"do":"Open","server":1})", std::nullopt},
      {"unknown name", R"({"do":"dance"})", std::nullopt},
      {"flag as number", R"({"do":"mute","on":1})", std::nullopt},
      {"flag as text", R"({"do":"mute","on":"true"})", std::nullopt},
      {"repeated field", R"({"do":"mute","on":true,"on":false})", std::nullopt},
      {"repeated do", R"({"do":"leave","do":"ping"})", std::nullopt},
      {"repeated unknown member", R"({"do":"mute","on":true,"x":1,"x":{"y":1,"y":2}})", V{Cmd::Mute{true}}},
      {"do not a string", R"({"do":5})", std::nullopt},
      {"no do", "{}", std::nullopt},
      {"bare string", R"("leave")", std::nullopt},
      {"null", "null", std::nullopt},
      {"array form", R"(["send",1,2,"hi"])", V{Cmd::Send{1, 2, "hi"}}},
      {"array too short", R"(["send",1,2])", std::nullopt},
      {"array no fields", R"(["ping"])", V{Cmd::Ping{}}},
      {"array too long", R"(["ping",1])", std::nullopt},
      {"empty array", "[]", std::nullopt},
      {"array name not a string", "[1]", std::nullopt},
      {"array person takes nulls", R"(["person",7,null,false])", V{Cmd::Person{7, std::nullopt, false}}},
      {"array person needs every element", R"(["person",7])", std::nullopt},
      {"array kinds", R"(["rename_channel",1,2,"x",true])", std::nullopt},
      {"settings empty object", R"({"do":"settings","settings":{}})", V{Cmd::Settings{[] {
         // An empty settings object gives default Settings except that profile is left empty, so
         // the expected value resets it the same way; default Settings alone would not compare
         // equal.
         Settings s;
         s.profile.reset();
         return s;
       }()}}},
      {"settings missing", R"({"do":"settings"})", std::nullopt},
      {"settings repeated key", R"({"do":"settings","settings":{"mute":true,"mute":true}})", std::nullopt},
      {"settings bad value", R"({"do":"settings","settings":{"input_volume":-1}})", std::nullopt},
      {"settings mode as {name: {}}", R"({"do":"settings","settings":{"mode":{"push_to_talk":{}}}})",
       V{Cmd::Settings{[] {
         // The one-member object {"push_to_talk":{}} is how a talk mode without a payload is
         // written; it reads as TalkMode::PushToTalk, and profile again stays empty.
         Settings s;
         s.profile.reset();
         s.mode = TalkMode::PushToTalk;
         return s;
       }()}}},
      {"settings array form, person repeated key", R"(["settings",{"people":{"5":{"muted":true,"muted":true}}}])",
       std::nullopt},
      {"text after the command", R"({"do":"leave"} {})", std::nullopt},
      {"white space around", " \t\r\n{\"do\":\"leave\"}\n", V{Cmd::Leave{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_cmd(c.text);
    // Checking has_value apart from the value puts the failed read's error text, or "read", into
    // the message whenever success and failure disagree with the case.
    EXPECT_EQ(read.has_value(), c.expected.has_value()) << (read ? "read" : read.error());
    EXPECT_EQ(read_value(c.text), c.expected);
  }
}

// Each row gives one variant in object and array form, with the rows in the variant's index order;
// the loop checks that order through index().
TEST(ReadCmd, ReadsEveryVariantInBothForms) {
  struct Case {
    const char* object;
    const char* array;
    V expected;
  } cases[] = {
      {R"({"do":"panel","open":true})", R"(["panel",true])", Cmd::Panel{true}},
      {R"({"do":"open","server":1})", R"(["open",1])", Cmd::Open{1}},
      {R"({"do":"view_text","server":1,"channel":2})", R"(["view_text",1,2])", Cmd::ViewText{1, 2}},
      {R"({"do":"load_older","channel":2})", R"(["load_older",2])", Cmd::LoadOlder{2}},
      {R"({"do":"send","server":1,"channel":2,"text":"t"})", R"(["send",1,2,"t"])", Cmd::Send{1, 2, "t"}},
      {R"({"do":"delete_message","channel":2,"id":3})", R"(["delete_message",2,3])", Cmd::DeleteMessage{2, 3}},
      {R"({"do":"report","id":3})", R"(["report",3])", Cmd::Report{3}},
      {R"({"do":"join","server":1,"channel":2})", R"(["join",1,2])", Cmd::Join{1, 2}},
      {R"({"do":"leave"})", R"(["leave"])", Cmd::Leave{}},
      {R"({"do":"mute","on":true})", R"(["mute",true])", Cmd::Mute{true}},
      {R"({"do":"deafen","on":true})", R"(["deafen",true])", Cmd::Deafen{true}},
      {R"({"do":"person","uid":4,"volume":50,"muted":false})", R"(["person",4,50,false])", Cmd::Person{4, 50, false}},
      {R"({"do":"kick","server":1,"uid":4})", R"(["kick",1,4])", Cmd::Kick{1, 4}},
      {R"({"do":"ban","server":1,"uid":4})", R"(["ban",1,4])", Cmd::Ban{1, 4}},
      {R"({"do":"unban","server":1,"uid":4})", R"(["unban",1,4])", Cmd::Unban{1, 4}},
      {R"({"do":"move_user","server":1,"uid":4,"channel":2})", R"(["move_user",1,4,2])", Cmd::MoveUser{1, 4, 2}},
      {R"({"do":"add_channel","server":1,"name":"n","voice":true})", R"(["add_channel",1,"n",true])",
       Cmd::AddChannel{1, "n", true}},
      {R"({"do":"rename_channel","server":1,"channel":2,"voice":false,"name":"n"})",
       R"(["rename_channel",1,2,false,"n"])", Cmd::RenameChannel{1, 2, false, "n"}},
      {R"({"do":"delete_channel","server":1,"channel":2})", R"(["delete_channel",1,2])", Cmd::DeleteChannel{1, 2}},
      {R"({"do":"invite","server":1,"name":"n"})", R"(["invite",1,"n"])", Cmd::Invite{1, "n"}},
      {R"({"do":"answer","invite":5,"accept":true})", R"(["answer",5,true])", Cmd::Answer{5, true}},
      {R"({"do":"withdraw","server":1,"invite":5})", R"(["withdraw",1,5])", Cmd::Withdraw{1, 5}},
      {R"({"do":"remove_guest","server":1,"uid":4})", R"(["remove_guest",1,4])", Cmd::RemoveGuest{1, 4}},
      {R"({"do":"leave_server","server":1})", R"(["leave_server",1])", Cmd::LeaveServer{1}},
      {R"({"do":"move_relay","server":1,"relay":"eu"})", R"(["move_relay",1,"eu"])", Cmd::MoveRelay{1, "eu"}},
      {R"({"do":"ping"})", R"(["ping"])", Cmd::Ping{}},
      {R"({"do":"retry","server":1})", R"(["retry",1])", Cmd::Retry{1}},
      {R"({"do":"settings","settings":["mic"]})", R"(["settings",["mic"]])", Cmd::Settings{[] {
         // A settings array is read by position, so its single element "mic" lands in input_device
         // and every other field keeps its default apart from the emptied profile.
         Settings s;
         s.input_device = "mic";
         s.profile.reset();
         return s;
       }()}},
      {R"({"do":"capture_key","on":true})", R"(["capture_key",true])", Cmd::CaptureKey{true}},
      {R"({"do":"ptt_setup"})", R"(["ptt_setup"])", Cmd::PttSetup{}},
      {R"({"do":"loopback","on":true})", R"(["loopback",true])", Cmd::Loopback{true}},
      {R"({"do":"mic_test","on":true})", R"(["mic_test",true])", Cmd::MicTest{true}},
  };
  // The size check catches a variant with no row. For row i the loop checks that the row builds
  // variant i, that cmd_variant_name and cmd_variant_index undo each other for i, and that both
  // forms read.
  ASSERT_EQ(std::size(cases), kCmdVariants);
  for (std::size_t i = 0; i < kCmdVariants; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.object);
    EXPECT_EQ(c.expected.index(), i);
    EXPECT_EQ(cmd_variant_index(cmd_variant_name(i)), i);
    EXPECT_EQ(read_value(c.object), c.expected);
    EXPECT_EQ(read_value(c.array), c.expected);
  }
}

TEST(ReadCmd, NestsAtMost128Deep) {
  // line(d) has total nesting d; for example line(3) is {"do":"leave","x":[[]]}, two arrays under
  // the level-1 object.
  auto line = [](int depth) {
    // The command object is level 1; an ignored member nests arrays below it.
    return R"({"do":"leave","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  // 128 levels read and 129 fail, even though the deep part sits in a member that is otherwise
  // ignored, so the limit holds while members are skipped too.
  EXPECT_TRUE(read_cmd(line(128)).has_value());
  EXPECT_FALSE(read_cmd(line(129)).has_value());
}

TEST(DeserializeCmd, ReadsACommandInsideALargerDocument) {
  auto doc =
      vantor::json::parse_document(R"({"cmd":{"cmd":{"do":"mute","on":true,"on":true}},"other":{"on":1,"on":2}})");
  ASSERT_TRUE(doc.has_value());
  // inner is the node at cmd.cmd, and deserialize_cmd reads it against the whole document *doc
  // together with its path.
  const auto& inner = doc->value["cmd"]["cmd"];
  EXPECT_FALSE(deserialize_cmd(*doc, inner, "/cmd/cmd").has_value()) << "the repeat is the command's own";

  // Without the repeat inside the command, the same surroundings read as Mute{true}, so the
  // repeated "on" keys under "other" are not charged to the command.
  doc = vantor::json::parse_document(R"({"cmd":{"cmd":{"do":"mute","on":true}},"other":{"on":1,"on":2}})");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(deserialize_cmd(*doc, doc->value["cmd"]["cmd"], "/cmd/cmd"), (Cmd{Cmd::Mute{true}}));
}

}  // namespace cmd_test
}  // namespace squadcomm
