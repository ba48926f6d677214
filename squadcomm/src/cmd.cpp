/*
 * Turns one JSON command into a `Cmd`. A command is either an object whose "do" field names the
 * variant, with the other fields found by name, or an array holding the name first and then the
 * fields by position. The name's index in `kNames` selects a reader from `kReaders`. That reader
 * fills the variant through `Fields` in a fixed field order, and `Fields` keeps the first error
 * and, in array form, checks the element count at `finish`.
 */
#include "squadcomm/cmd.h"

#include <array>
#include <limits>
#include <utility>

#include "cmd_json.h"
#include "settings_json.h"

namespace squadcomm {
namespace json = vantor::json;

namespace {

constexpr std::array<std::string_view, kCmdVariants> kNames = {
    "panel",       "open",         "view_text",    "load_older",     "send",           "delete_message", "report",
    "join",        "leave",        "mute",         "deafen",         "person",         "kick",           "ban",
    "unban",       "move_user",    "add_channel",  "rename_channel", "delete_channel", "invite",         "answer",
    "withdraw",    "remove_guest", "leave_server", "move_relay",     "ping",           "retry",          "settings",
    "capture_key", "ptt_setup",    "loopback",     "mic_test"};

using Error = std::string;

std::string invalid_type(const json::Value& v, std::string_view expected) {
  return "invalid type: " + json::describe(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const json::Value& v, std::string_view expected) {
  return "invalid value: " + json::describe(v) + ", expected " + std::string(expected);
}

// The fields of one variant, read in table order from the object form (by name) or from the
// array form (by position, after the name). The first error wins.
class Fields {
 public:
  enum class Form : std::uint8_t { Object, Array };

  Fields(const json::Document& doc, const json::Value& value, std::string_view pointer, Form form)
      : doc_(doc), value_(value), pointer_(pointer), form_(form) {}

  // Any JSON integer that fits i64 is accepted. An unsigned value above the i64 maximum, such as
  // 9223372036854775808, is an invalid value, and anything not an integer is an invalid type.
  void id(std::int64_t& out, std::string_view name) {
    const json::Value* v = next(name, Presence::Required);
    if (v == nullptr) return;
    if (v->is_number_unsigned()) {
      const auto u = v->get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail(name, invalid_value(*v, "i64"));
      }
      out = static_cast<std::int64_t>(u);
    } else if (v->is_number_integer()) {
      out = v->get<std::int64_t>();
    } else {
      fail(name, invalid_type(*v, "i64"));
    }
  }

  // Only a JSON boolean is accepted: 0 or "true" fail with an invalid type.
  void flag(bool& out, std::string_view name) {
    const json::Value* v = next(name, Presence::Required);
    if (v == nullptr) return;
    if (!v->is_boolean()) return fail(name, invalid_type(*v, "a boolean"));
    out = v->get<bool>();
  }

  void text(std::string& out, std::string_view name) {
    const json::Value* v = next(name, Presence::Required);
    if (v == nullptr) return;
    if (!v->is_string()) return fail(name, invalid_type(*v, "a string"));
    out = v->get<std::string>();
  }

  // A missing or null value leaves `out` unset. A negative integer or one above 65535 is an
  // invalid value, and anything else non-integer is an invalid type. No 0–100 limit is applied
  // here.
  void percent(std::optional<std::uint16_t>& out, std::string_view name) {
    const json::Value* v = next(name, Presence::Optional);
    if (v == nullptr || v->is_null()) return;
    if (v->is_number_unsigned()) {
      const auto u = v->get<std::uint64_t>();
      if (u > std::numeric_limits<std::uint16_t>::max()) return fail(name, invalid_value(*v, "u16"));
      out = static_cast<std::uint16_t>(u);
    } else if (v->is_number_integer()) {
      fail(name, invalid_value(*v, "u16"));
    } else {
      fail(name, invalid_type(*v, "u16"));
    }
  }

  void optional_flag(std::optional<bool>& out, std::string_view name) {
    const json::Value* v = next(name, Presence::Optional);
    if (v == nullptr || v->is_null()) return;
    if (!v->is_boolean()) return fail(name, invalid_type(*v, "a boolean"));
    out = v->get<bool>();
  }

  // `last_pointer_` points at this field, so the settings reader reports positions inside it. Its
  // error is suffixed with the field name.
  void settings(Settings& out, std::string_view name) {
    const json::Value* v = next(name, Presence::Required);
    if (v == nullptr) return;
    auto read = read_settings(doc_, *v, last_pointer_, SettingsSource::Command);
    if (!read) return fail(name, read.error());
    out = std::move(*read);
  }

  // The array form takes exactly one element per field after the name.
  [[nodiscard]] std::expected<void, Error> finish() {
    // Earlier errors win over the length check. For example, ["join", 1, 2, 3] reads two fields,
    // so a size of 4 against an expected 3 fails with "invalid length 4, expected 3 elements".
    if (!error_ && form_ == Form::Array && value_.size() != 1 + count_) {
      error_ =
          "invalid length " + std::to_string(value_.size()) + ", expected " + std::to_string(1 + count_) + " elements";
    }
    if (error_) return std::unexpected(*error_);
    return {};
  }

 private:
  enum class Presence : std::uint8_t { Required, Optional };

  // The value of the next field, or nullptr when it is missing or something failed already.
  const json::Value* next(std::string_view name, Presence presence) {
    // Element 0 of the array form is the name, so field n sits at n + 1, and that is also its
    // pointer token. For example, ["person", 5] fails at volume with "invalid length 2, expected
    // more elements". In object form a missing optional field returns nullptr with no error. A
    // repeated key is caught by the document's record of repeats, because `find` yields only one
    // entry.
    const std::size_t index = count_++;
    if (error_) return nullptr;
    last_pointer_ = pointer_;
    if (form_ == Form::Array) {
      json::append_pointer_token(last_pointer_, std::to_string(index + 1));
      // Absent optional fields are still there, as null.
      if (index + 1 >= value_.size()) {
        error_ = "invalid length " + std::to_string(value_.size()) + ", expected more elements";
        return nullptr;
      }
      return &value_[index + 1];
    }
    json::append_pointer_token(last_pointer_, name);
    const auto it = value_.find(name);
    if (it == value_.end()) {
      if (presence == Presence::Required) error_ = "missing field `" + std::string(name) + "`";
      return nullptr;
    }
    if (doc_.is_repeated(last_pointer_)) {
      error_ = "duplicate field `" + std::string(name) + "`";
      return nullptr;
    }
    return &*it;
  }

  // Keeps only the first error; later failures are ignored.
  void fail(std::string_view name, const std::string& text) {
    if (!error_) error_ = text + " for field `" + std::string(name) + "`";
  }

  const json::Document& doc_;
  const json::Value& value_;
  const std::string_view pointer_;
  const Form form_;
  std::size_t count_ = 0;
  std::string last_pointer_;
  std::optional<Error> error_;
};

// One reader per variant, the fields in table order.
void read(Fields& f, Cmd::Panel& c) {
  f.flag(c.open, "open");
}
void read(Fields& f, Cmd::Open& c) {
  f.id(c.server, "server");
}
void read(Fields& f, Cmd::ViewText& c) {
  f.id(c.server, "server");
  f.id(c.channel, "channel");
}
void read(Fields& f, Cmd::LoadOlder& c) {
  f.id(c.channel, "channel");
}
void read(Fields& f, Cmd::Send& c) {
  f.id(c.server, "server");
  f.id(c.channel, "channel");
  f.text(c.text, "text");
}
void read(Fields& f, Cmd::DeleteMessage& c) {
  f.id(c.channel, "channel");
  f.id(c.id, "id");
}
void read(Fields& f, Cmd::Report& c) {
  f.id(c.id, "id");
}
void read(Fields& f, Cmd::Join& c) {
  f.id(c.server, "server");
  f.id(c.channel, "channel");
}
// With no fields, the array form must be exactly ["leave"].
void read(Fields&, Cmd::Leave&) {}
void read(Fields& f, Cmd::Mute& c) {
  f.flag(c.on, "on");
}
void read(Fields& f, Cmd::Deafen& c) {
  f.flag(c.on, "on");
}
void read(Fields& f, Cmd::Person& c) {
  f.id(c.uid, "uid");
  f.percent(c.volume, "volume");
  f.optional_flag(c.muted, "muted");
}
// Shared by the four variants that carry just a server and a uid, in that order.
template <class ServerAndUid>
requires std::is_same_v<ServerAndUid, Cmd::Kick> || std::is_same_v<ServerAndUid, Cmd::Ban> ||
    std::is_same_v<ServerAndUid, Cmd::Unban> || std::is_same_v<ServerAndUid, Cmd::RemoveGuest>
void read(Fields& f, ServerAndUid& c) {
  f.id(c.server, "server");
  f.id(c.uid, "uid");
}
void read(Fields& f, Cmd::MoveUser& c) {
  f.id(c.server, "server");
  f.id(c.uid, "uid");
  f.id(c.channel, "channel");
}
void read(Fields& f, Cmd::AddChannel& c) {
  f.id(c.server, "server");
  f.text(c.name, "name");
  f.flag(c.voice, "voice");
}
void read(Fields& f, Cmd::RenameChannel& c) {
  f.id(c.server, "server");
  f.id(c.channel, "channel");
  f.flag(c.voice, "voice");
  f.text(c.name, "name");
}
void read(Fields& f, Cmd::DeleteChannel& c) {
  f.id(c.server, "server");
  f.id(c.channel, "channel");
}
void read(Fields& f, Cmd::Invite& c) {
  f.id(c.server, "server");
  f.text(c.name, "name");
}
void read(Fields& f, Cmd::Answer& c) {
  f.id(c.invite, "invite");
  f.flag(c.accept, "accept");
}
void read(Fields& f, Cmd::Withdraw& c) {
  f.id(c.server, "server");
  f.id(c.invite, "invite");
}
void read(Fields& f, Cmd::LeaveServer& c) {
  f.id(c.server, "server");
}
void read(Fields& f, Cmd::MoveRelay& c) {
  f.id(c.server, "server");
  f.text(c.relay, "relay");
}
void read(Fields&, Cmd::Ping&) {}
void read(Fields& f, Cmd::Retry& c) {
  f.id(c.server, "server");
}
void read(Fields& f, Cmd::Settings& c) {
  f.settings(c.settings, "settings");
}
void read(Fields& f, Cmd::CaptureKey& c) {
  f.flag(c.on, "on");
}
void read(Fields&, Cmd::PttSetup&) {}
void read(Fields& f, Cmd::Loopback& c) {
  f.flag(c.on, "on");
}
void read(Fields& f, Cmd::MicTest& c) {
  f.flag(c.on, "on");
}

template <std::size_t I>
std::expected<Cmd, Error> read_variant(Fields& fields) {
  std::variant_alternative_t<I, Cmd::Variant> variant;
  read(fields, variant);
  if (auto done = fields.finish(); !done) return std::unexpected(done.error());
  return Cmd{.value = Cmd::Variant(std::in_place_index<I>, std::move(variant))};
}

// Builds one reader pointer per variant index at compile time, so dispatch is a single array
// lookup.
template <std::size_t... I>
constexpr auto make_readers(std::index_sequence<I...>) {
  return std::array<std::expected<Cmd, Error> (*)(Fields&), sizeof...(I)>{&read_variant<I>...};
}

constexpr auto kReaders = make_readers(std::make_index_sequence<kCmdVariants>());

// A tag that is not a string is an invalid type, and an unrecognised name is an unknown variant.
std::expected<std::size_t, Error> variant_of(const json::Value& tag) {
  if (!tag.is_string()) return std::unexpected(invalid_type(tag, "a variant name"));
  const auto index = cmd_variant_index(tag.get_ref<const std::string&>());
  if (!index) return std::unexpected("unknown variant " + json::describe(tag));
  return *index;
}

}  // namespace

// A linear search over the names, returning nullopt for an unknown name.
std::optional<std::size_t> cmd_variant_index(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return i;
  }
  return std::nullopt;
}

// `at` throws `std::out_of_range` for an index of `kCmdVariants` or above.
std::string_view cmd_variant_name(std::size_t index) {
  return kNames.at(index);
}

// Anything that is neither an array nor an object is an invalid type. An empty array fails before
// any lookup. In object form "do" is required and may appear only once. Fields beyond "do" and the
// variant's own are not examined.
std::expected<Cmd, std::string> deserialize_cmd(const json::Document& doc, const json::Value& value,
                                                std::string_view pointer) {
  if (value.is_array()) {
    if (value.empty()) return std::unexpected(std::string("invalid length 0, expected a variant name"));
    const auto index = variant_of(value[0]);
    if (!index) return std::unexpected(index.error());
    Fields fields(doc, value, pointer, Fields::Form::Array);
    return kReaders[*index](fields);
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a command"));
  const auto tag = value.find("do");
  if (tag == value.end()) return std::unexpected(std::string("missing field `do`"));
  std::string tag_pointer(pointer);
  json::append_pointer_token(tag_pointer, "do");
  if (doc.is_repeated(tag_pointer)) return std::unexpected(std::string("duplicate field `do`"));
  const auto index = variant_of(*tag);
  if (!index) return std::unexpected(index.error());
  Fields fields(doc, value, pointer, Fields::Form::Object);
  return kReaders[*index](fields);
}

// Parsing is limited to `kCmdLineMaxDepth` levels of nesting, and parse errors are returned as
// they are. The root value is read with an empty pointer prefix.
std::expected<Cmd, std::string> read_cmd(std::string_view text) {
  auto doc = json::parse_document(text, {.max_depth = kCmdLineMaxDepth});
  if (!doc) return std::unexpected(doc.error());
  return deserialize_cmd(*doc, doc->value, "");
}

}  // namespace squadcomm
