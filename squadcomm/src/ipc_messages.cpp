/*
 * Reads the lines that the game panel sends, a hello carrying a token and version or a voice
 * command, and writes the launcher's answers. read_to_launcher parses one line and requires an
 * object with a single member that names the variant. It passes that member's body to read_hello
 * or read_cmd_message, and each body may be an array of its fields in order or an object. Repeats
 * are found by asking the document whether a member's JSON pointer was given more than once, so
 * each reader builds the pointers of what it reads. serialize_to_game writes welcome, denied and
 * view messages as compact JSON, and encode_game_line ends one with a line feed.
 */
#include "squadcomm/ipc_messages.h"

#include <limits>

#include "base/json.h"
#include "cmd_json.h"

namespace squadcomm {
namespace json = vantor::json;

namespace {

using Error = std::string;

// Appends token to parent as one pointer step, escaped by the JSON library; pointer_to("/hello",
// "token") gives "/hello/token".
std::string pointer_to(std::string_view parent, std::string_view token) {
  std::string pointer(parent);
  json::append_pointer_token(pointer, token);
  return pointer;
}

// The member `key` of `object`, which stands at `pointer`; nothing when it is missing. Given
// twice, it fails.
std::expected<const json::Value*, Error> member(const json::Document& doc, const json::Value& object,
                                                std::string_view pointer, std::string_view key) {
  const auto it = object.find(key);
  // A missing member isn't an error here, so a caller can first check every member for repeats and
  // only then report the missing ones.
  if (it == object.end()) return nullptr;
  if (doc.is_repeated(pointer_to(pointer, key))) return std::unexpected("duplicate field `" + std::string(key) + "`");
  return &*it;
}

std::expected<std::string, Error> read_token(const json::Value& v) {
  if (!v.is_string()) return std::unexpected("invalid type: " + json::describe(v) + ", expected a string");
  return v.get<std::string>();
}

std::expected<std::uint32_t, Error> read_version(const json::Value& v) {
  auto version = json::convert<std::uint32_t>(v);
  if (!version) return std::unexpected(version.error());
  return *version;
}

std::expected<ToLauncher, Error> read_hello(const json::Document& doc, const json::Value& v) {
  constexpr std::string_view kPointer = "/hello";
  ToLauncher::Hello hello;
  if (v.is_array()) {
    // The array form holds the token, then the version; its errors carry no field name, unlike
    // those of the object form.
    if (v.size() != 2) return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected 2 elements");
    auto token = read_token(v[0]);
    if (!token) return std::unexpected(token.error());
    auto version = read_version(v[1]);
    if (!version) return std::unexpected(version.error());
    hello.token = std::move(*token);
    hello.version = *version;
    return ToLauncher{std::move(hello)};
  }
  if (!v.is_object()) return std::unexpected("invalid type: " + json::describe(v) + ", expected struct Hello");
  // Members other than token and version are never looked at, so they are ignored.
  auto token_value = member(doc, v, kPointer, "token");
  if (!token_value) return std::unexpected(token_value.error());
  auto version_value = member(doc, v, kPointer, "version");
  if (!version_value) return std::unexpected(version_value.error());
  if (*token_value == nullptr) return std::unexpected("missing field `token`");
  if (*version_value == nullptr) return std::unexpected("missing field `version`");
  auto token = read_token(**token_value);
  if (!token) return std::unexpected(token.error() + " for field `token`");
  auto version = read_version(**version_value);
  if (!version) return std::unexpected(version.error() + " for field `version`");
  hello.token = std::move(*token);
  hello.version = *version;
  return ToLauncher{std::move(hello)};
}

std::expected<ToLauncher, Error> read_cmd_message(const json::Document& doc, const json::Value& v) {
  constexpr std::string_view kPointer = "/cmd";
  const json::Value* cmd_value = nullptr;
  std::string cmd_pointer;
  if (v.is_array()) {
    if (v.size() != 1) return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected 1 element");
    cmd_value = &v[0];
    // The command's own pointer goes to deserialize_cmd so it can find repeats inside the command:
    // /cmd/0 here, /cmd/cmd in the object form.
    cmd_pointer = pointer_to(kPointer, "0");
  } else if (v.is_object()) {
    auto found = member(doc, v, kPointer, "cmd");
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr) return std::unexpected("missing field `cmd`");
    cmd_value = *found;
    cmd_pointer = pointer_to(kPointer, "cmd");
  } else {
    return std::unexpected("invalid type: " + json::describe(v) + ", expected struct Cmd");
  }
  auto cmd = deserialize_cmd(doc, *cmd_value, cmd_pointer);
  if (!cmd) return std::unexpected(cmd.error());
  return ToLauncher{ToLauncher::Cmd{std::move(*cmd)}};
}

}  // namespace

std::expected<ToLauncher, std::string> read_to_launcher(std::string_view line) {
  // Parse errors, including those from the depth limit, are passed on with the parser's text
  // unchanged.
  auto doc = json::parse_document(line, {.max_depth = kPanelLineMaxDepth});
  if (!doc) return std::unexpected(doc.error());
  const json::Value& v = doc->value;
  if (!v.is_object()) return std::unexpected("invalid type: " + json::describe(v) + ", expected enum ToLauncher");
  const auto first = v.begin();
  // A second member, or the one member given twice, makes the line no message.
  if (v.size() != 1 || doc->is_repeated(pointer_to("", first.key()))) {
    return std::unexpected("expected exactly one of `hello` and `cmd`");
  }
  const std::string& name = first.key();
  const json::Value& body = first.value();
  if (name == "hello") return read_hello(*doc, body);
  if (name == "cmd") return read_cmd_message(*doc, body);
  return std::unexpected("unknown variant `" + name + "`, expected `hello` or `cmd`");
}

std::string serialize_to_game(const ToGame& message) {
  std::string out;
  std::visit(
      [&out](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, ToGame::Welcome>) {
          out += "{\"welcome\":{\"version\":";
          out += std::to_string(m.version);
          out += "}}";
        } else if constexpr (std::is_same_v<T, ToGame::Denied>) {
          out += "{\"denied\":{\"why\":";
          json::append_string(out, m.why);
          out += "}}";
        } else {
          // The remaining alternative is View, whose body nests the whole panel view under a
          // second "view" key.
          out += "{\"view\":{\"view\":";
          append_panel_view_json(out, m.view);
          out += "}}";
        }
      },
      message.value);
  return out;
}

std::string encode_game_line(const ToGame& message) {
  // The line feed ends one message on the link, the same character that read_lines splits on.
  std::string line = serialize_to_game(message);
  line += '\n';
  return line;
}

}  // namespace squadcomm
