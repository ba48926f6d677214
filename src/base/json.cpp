#include "base/json.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/wipe.h"

namespace vantor::json {
namespace {

// Builds the value through nlohmann's SAX interface so that a repeated key is seen (the DOM
// parser would silently keep the last one) and nesting stays bounded.
enum class RepeatedKey {
  Refused,
  LaterWins,
  Recorded,  // the later value wins and the member's pointer is noted in `repeated`
};

class StrictBuilder : public nlohmann::json_sax<Value> {
 public:
  StrictBuilder(Value& root, RepeatedKey repeated, int max_depth = kMaxDepth,
                std::vector<std::string>* repeated_pointers = nullptr, std::size_t repeat_budget = 0)
      : root_(root),
        repeated_(repeated),
        max_depth_(max_depth),
        repeated_pointers_(repeated_pointers),
        repeat_budget_(repeat_budget) {}

  // The items of the array under the root object's `key` go to `item` one by one, each once it
  // is complete, and are not kept: the member stays in the result as an empty array.
  void stream_items(std::string_view key, const std::function<void(Value&&)>* item) {
    streamed_key_ = key;
    item_ = item;
  }
  // The same for the members of the object under the root object's `key`, with their keys.
  void stream_members(std::string_view key, const std::function<void(std::string&&, Value&&)>* member) {
    streamed_key_ = key;
    member_ = member;
  }

  bool null() override { return put(Value(nullptr)); }
  bool boolean(bool val) override { return put(Value(val)); }
  bool number_integer(number_integer_t val) override { return put(Value(val)); }
  bool number_unsigned(number_unsigned_t val) override { return put(Value(val)); }
  bool number_float(number_float_t val, const string_t& /*raw*/) override { return put(Value(val)); }
  bool string(string_t& val) override { return put(Value(std::move(val))); }
  bool binary(binary_t& /*val*/) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t /*elements*/) override { return open(Value::object()); }
  bool key(string_t& val) override {
    Value& obj = *stack_.back();
    if (obj.contains(val)) {
      if (repeated_ == RepeatedKey::Refused) return fail("duplicate field `" + val + "`");
      if (repeated_ == RepeatedKey::Recorded && !record_repeat(val)) return false;
      obj.erase(val);  // a finished value: nothing on the stack points into it
    }
    key_ = std::move(val);
    return true;
  }
  bool end_object() override {
    close();
    return true;
  }
  bool start_array(std::size_t /*elements*/) override { return open(Value::array()); }
  bool end_array() override {
    close();
    return true;
  }

  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) override {
    if (!error_.empty()) return false;
    std::string what = ex.what();
    // nlohmann prefixes "[json.exception.parse_error.101] parse error at line 1, column 3: ".
    if (auto pos = what.find("] "); pos != std::string::npos) what = what.substr(pos + 2);
    // Its "; last read: '...'" quotes the text itself, which may be a service's answer holding
    // anything (an echoed token); the line and column are enough to find the fault.
    const std::string quoted = "; last read: '" + last_token + "'";
    if (auto pos = what.find(quoted); pos != std::string::npos) what.erase(pos, quoted.size());
    if (what.find("; expected end of input") != std::string::npos) {
      error_ = "trailing characters at byte " + std::to_string(position);
    } else {
      error_ = what;
    }
    return false;
  }

  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  bool fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  Value* place(Value&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    auto [it, inserted] = parent.emplace(key_, std::move(v));
    return &it.value();
  }

  bool put(Value&& v) {
    place(std::move(v));
    hand_over_item();
    return true;
  }

  bool open(Value&& container) {
    if (stack_.size() >= static_cast<std::size_t>(max_depth_)) return fail("recursion limit exceeded");
    if (repeated_ == RepeatedKey::Recorded) push_token();
    const bool streamable = (item_ != nullptr && container.is_array()) || (member_ != nullptr && container.is_object());
    const bool streams =
        streamable && streamed_ == nullptr && stack_.size() == 1 && stack_.back()->is_object() && key_ == streamed_key_;
    stack_.push_back(place(std::move(container)));
    if (streams) streamed_ = stack_.back();
    return true;
  }

  void close() {
    stack_.pop_back();
    // The root has no token.
    if (repeated_ == RepeatedKey::Recorded && !stack_.empty()) tokens_.pop_back();
    hand_over_item();
  }

  // A complete item of the streamed array (or member of the streamed object) leaves it at once,
  // so the container never holds more than the one being read. A key that an object gives again
  // therefore isn't found here: the one taking the members sees it twice.
  void hand_over_item() {
    if (streamed_ == nullptr || stack_.empty() || stack_.back() != streamed_) return;
    if (streamed_->is_array()) {
      Value item = std::move(streamed_->back());
      streamed_->get_ref<Value::array_t&>().pop_back();
      (*item_)(std::move(item));
      return;
    }
    auto& members = streamed_->get_ref<Value::object_t&>();
    auto member = members.extract(members.begin());
    (*member_)(std::move(member.key()), std::move(member.mapped()));
  }

  // Notes the token of the container about to be placed under the innermost open one: the open
  // containers' pointers are the joined tokens, kept apart so that deep nesting costs no more
  // than the keys' own bytes.
  void push_token() {
    if (stack_.empty()) return;
    const Value& parent = *stack_.back();
    std::string token;
    append_pointer_token(token, parent.is_array() ? std::to_string(parent.size()) : key_);
    const std::size_t above = tokens_.empty() ? 0 : tokens_.back().second;
    tokens_.emplace_back(std::move(token), above);
    tokens_.back().second += tokens_.back().first.size();
  }

  // Notes the pointer of a repeated member of the innermost open object. The pointers' bytes
  // are bounded by a budget that grows with the text, so that a small text repeating keys
  // deep down can't make them take far more memory than itself.
  bool record_repeat(const std::string& key) {
    std::string last;
    append_pointer_token(last, key);
    const std::size_t size = (tokens_.empty() ? 0 : tokens_.back().second) + last.size();
    if (size > repeat_budget_) return fail("too many repeated keys");
    repeat_budget_ -= size;
    std::string pointer;
    pointer.reserve(size);
    for (const auto& [token, end] : tokens_) pointer += token;
    pointer += last;
    repeated_pointers_->push_back(std::move(pointer));
    return true;
  }

  Value& root_;
  const RepeatedKey repeated_;
  const int max_depth_;
  std::vector<std::string>* repeated_pointers_;
  std::size_t repeat_budget_ = 0;
  // Beside `stack_` but for the root, only when repeats are recorded: each open container's
  // token ("/name" or "/3") and the length of its whole pointer.
  std::vector<std::pair<std::string, std::size_t>> tokens_;
  std::vector<Value*> stack_;
  std::string key_;
  std::string error_;
  std::string_view streamed_key_;
  const std::function<void(Value&&)>* item_ = nullptr;
  const std::function<void(std::string&&, Value&&)>* member_ = nullptr;
  Value* streamed_ = nullptr;  // the container whose items or members are handed over, once it is open
};

struct StreamedItems {
  std::string_view key;
  const std::function<void(Value&&)>* item = nullptr;
  const std::function<void(std::string&&, Value&&)>* member = nullptr;
};

std::expected<Value, std::string> parse(std::string_view text, RepeatedKey repeated, int max_depth = kMaxDepth,
                                        std::vector<std::string>* repeated_pointers = nullptr,
                                        StreamedItems streamed = {}) {
  // nlohmann skips a leading byte-order mark and takes a raw NUL for the end of the input; both
  // are refused here, so that nothing hides before or after the value.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("a byte-order mark before the value"));
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected("a NUL byte at byte " + std::to_string(nul));
  }
  Value root;
  // Room for the pointers of every repeated key that an ordinary text could hold several times.
  const std::size_t repeat_budget = (std::size_t{1} << 20) + 4 * text.size();
  StrictBuilder builder(root, repeated, max_depth, repeated_pointers, repeat_budget);
  if (streamed.item != nullptr) builder.stream_items(streamed.key, streamed.item);
  if (streamed.member != nullptr) builder.stream_members(streamed.key, streamed.member);
  bool ok = false;
  try {
    ok = Value::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!ok) {
    return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  }
  return root;
}

}  // namespace

std::expected<Value, std::string> parse_strict(std::string_view text) {
  return parse(text, RepeatedKey::Refused);
}

std::expected<Value, std::string> parse_strict_streaming(std::string_view text, std::string_view key,
                                                         const std::function<void(Value&&)>& item) {
  return parse(text, RepeatedKey::Refused, kMaxDepth, nullptr, StreamedItems{.key = key, .item = &item});
}

std::expected<Value, std::string> parse_strict_streaming_members(
    std::string_view text, std::string_view key, const std::function<void(std::string&&, Value&&)>& member) {
  return parse(text, RepeatedKey::Refused, kMaxDepth, nullptr, StreamedItems{.key = key, .member = &member});
}

std::expected<Value, std::string> parse_answer(std::string_view text) {
  return parse(text, RepeatedKey::LaterWins);
}

std::expected<Document, std::string> parse_document(std::string_view text, DocumentOptions options) {
  Document doc;
  auto value = parse(text, RepeatedKey::Recorded, options.max_depth, &doc.repeated);
  if (!value) return std::unexpected(value.error());
  doc.value = std::move(*value);
  return doc;
}

bool Document::is_repeated(std::string_view pointer) const {
  return std::ranges::find(repeated, pointer) != repeated.end();
}

void append_pointer_token(std::string& pointer, std::string_view token) {
  pointer += '/';
  for (char c : token) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer += c;
    }
  }
}

std::string dump_compact(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

namespace {

// The serialiser's output, grown by hand: a text that grows by appending moves to a bigger
// buffer now and then, and the one it leaves is wiped before it is let go.
class WipingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit WipingOutput(std::string& out) : out_(out) {}

  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t length) override {
    if (length > out_.capacity() - out_.size()) {
      std::string bigger;
      bigger.reserve(std::max(out_.capacity() * 2, out_.size() + length));
      bigger.append(out_);
      wipe_text(out_);
      out_.swap(bigger);
    }
    out_.append(s, length);
  }

 private:
  std::string& out_;
};

}  // namespace

std::string dump_compact_wiped(const Value& value) {
  using Serializer = nlohmann::detail::serializer<Value>;
  std::string out;
  // The serialiser escapes each text through a buffer of its own: it is made in room that is
  // wiped once it is gone.
  alignas(Serializer) std::array<std::byte, sizeof(Serializer)> room;
  auto* serializer =
      new (room.data()) Serializer(std::make_shared<WipingOutput>(out), ' ', Value::error_handler_t::replace);
  serializer->dump(value, false, false, 0);
  serializer->~Serializer();
  wipe_bytes(room.data(), room.size());
  return out;
}

void append_string(std::string& out, std::string_view text) {
  // Printable ASCII other than '"' and '\\' is written as it is; anything else (escapes, other
  // bytes, invalid UTF-8) is rare and left to the serialiser, so the bytes can't differ.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
  });
  if (!plain) {
    out += dump_compact(Value(std::string(text)));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

std::string dump_pretty(const Value& value) {
  return value.dump(2, ' ', false, Value::error_handler_t::replace);
}

std::string dump_pretty(const OrderedValue& value) {
  return value.dump(2, ' ', false, OrderedValue::error_handler_t::replace);
}

void wipe_texts(Value& value) {
  if (value.is_string()) {
    wipe_text(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (Value& inner : value) wipe_texts(inner);
  }
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Value::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Value::value_t::string:
      return "string " + v.dump(-1, ' ', false, Value::error_handler_t::replace);
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Record::Record(const Value& value, std::string_view name) : value_(value), name_(name) {
  if (!value_.is_object()) fail("invalid type: " + describe(value_) + ", expected struct " + name_);
}

const Value* Record::find(std::string_view key) const {
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

void Record::fail(std::string text) {
  if (!error_) error_ = std::move(text);
}

std::expected<void, std::string> Record::finish() const {
  if (!error_) return {};
  if (error_->find("struct " + name_) != std::string::npos) return std::unexpected(*error_);
  return std::unexpected(*error_ + " in struct " + name_);
}

}  // namespace vantor::json
