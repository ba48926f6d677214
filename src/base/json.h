#pragma once

// The one strict JSON reader for the launcher's own files and records.
//
// `parse_strict` refuses what a lenient reader would quietly accept: a key given twice
// ("duplicate field `k`"), anything after the value ("trailing characters"), a NUL byte
// anywhere, a leading byte-order mark, and nesting deeper than kMaxDepth. `Record` then reads
// one object field by field into typed values: integers are taken exactly (a fraction, an
// exponent or an out-of-range number is an error, never converted), null only where the type
// is optional, a missing required field is "missing field `k`", and every error names the
// record ("struct RawManifest").
//
// Answers of the service are not read through `Record`: they are read field by field with
// defaults (see service_fields.h), so that one odd field never fails a whole answer.

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json_fwd.h"

namespace vantor::json {

inline constexpr int kMaxDepth = 256;

// Parses `text` as exactly one JSON value.
[[nodiscard]] std::expected<Value, std::string> parse_strict(std::string_view text);

// Parses `text` as `parse_strict` does, with every check, except that when the root is an object
// whose member `key` is an array, each item of that array goes to `item` as soon as it is read
// and is not kept: in the result that member is an empty array. A list of a hundred thousand
// records is then never held as one tree. Items may reach `item` before a later fault of the text
// is found; the caller keeps what it makes of them only when the whole text is accepted.
[[nodiscard]] std::expected<Value, std::string> parse_strict_streaming(std::string_view text, std::string_view key,
                                                                       const std::function<void(Value&&)>& item);

// As `parse_strict_streaming`, for a member `key` of the root object that is an object: each of
// its members goes to `member` with its key as soon as it is read, and the member `key` stays in
// the result as an empty object. A key given twice inside it is not refused here: `member` gets
// both, and refuses the second.
[[nodiscard]] std::expected<Value, std::string> parse_strict_streaming_members(
    std::string_view text, std::string_view key, const std::function<void(std::string&&, Value&&)>& member);

// Parses an answer of the service: as `parse_strict`, except that a key given twice is no error
// and its later value wins, as with most JSON readers. An answer is read field by field with
// defaults, so one odd field must not cost the whole answer.
[[nodiscard]] std::expected<Value, std::string> parse_answer(std::string_view text);

// A parsed text that also tells which object keys it gave more than once, for records whose
// rule on a repeated key depends on where it stands (a repeated known field fails, a repeated
// map key keeps its later value, anything inside a skipped value is no concern).
struct Document {
  Value value;  // a repeated key holds its later value
  // The JSON Pointer (RFC 6901) of each member whose key came again later in its object, once
  // per repetition, in the order the repetitions were met.
  std::vector<std::string> repeated;

  [[nodiscard]] bool is_repeated(std::string_view pointer) const;
};

struct DocumentOptions {
  int max_depth = kMaxDepth;  // objects and arrays open at once, the outermost counting as 1
};

// Parses `text` as exactly one JSON value, as `parse_strict` does (nothing but white space
// after it, no NUL byte, and no byte-order mark before it), except that a repeated key is noted in
// `Document::repeated` rather than refused.
[[nodiscard]] std::expected<Document, std::string> parse_document(std::string_view text, DocumentOptions options = {});

// Appends "/" and `token` escaped as a JSON Pointer reference token ("~" as "~0", "/" as "~1").
void append_pointer_token(std::string& pointer, std::string_view token);

// Serialises compactly with object keys in ascending byte order (nlohmann's default map).
[[nodiscard]] std::string dump_compact(const Value& value);
// The same text as `dump_compact`, made without leaving any of it behind in memory let go on the
// way: each buffer the text outgrows and the serialiser's own scratch space are wiped first. For a
// request body that carries a password or a code; the caller wipes what it gets (`wipe_text`).
[[nodiscard]] std::string dump_compact_wiped(const Value& value);
// Appends `text` as a JSON string, the very bytes that `dump_compact` writes for it, without
// building a Value: for writers of large records that keep their own key order.
void append_string(std::string& out, std::string_view text);
// Serialises with two-space indentation, keys in ascending byte order.
[[nodiscard]] std::string dump_pretty(const Value& value);
// Serialises with two-space indentation, keys in the order they were set.
[[nodiscard]] std::string dump_pretty(const OrderedValue& value);

// Overwrites every text in the value, at any depth (keys aside), with `wipe_text`: for a request
// body that carried a password or a token, before it is let go.
void wipe_texts(Value& value);

// "integer `5`", "string \"x\"", "map", ... : how a value is named in error texts.
[[nodiscard]] std::string describe(const Value& value);

namespace detail {

template <class T>
constexpr const char* int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else
    return "i64";
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

}  // namespace detail

// Converts one JSON value to T; the error text says what was found and what was expected.
// Supported: bool, std::string, the fixed-width integers, double, std::optional<U> (null gives
// nullopt), std::vector<U>, and json::Value itself (taken as it is).
template <class T>
[[nodiscard]] std::expected<T, std::string> convert(const Value& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return std::unexpected("invalid type: " + describe(v) + ", expected a boolean");
    return v.get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return std::unexpected("invalid type: " + describe(v) + ", expected a string");
    return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!v.is_number()) return std::unexpected("invalid type: " + describe(v) + ", expected f64");
    return v.get<double>();
  } else if constexpr (std::is_integral_v<T>) {
    constexpr const char* name = detail::int_name<T>();
    if (v.is_number_unsigned()) {
      const std::uint64_t u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected("invalid value: integer `" + std::to_string(u) + "`, expected " + name);
      }
      return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
      const std::int64_t i = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (i < 0) return std::unexpected("invalid value: integer `" + std::to_string(i) + "`, expected " + name);
        if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
          return std::unexpected("invalid value: integer `" + std::to_string(i) + "`, expected " + name);
        }
      } else {
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
          return std::unexpected("invalid value: integer `" + std::to_string(i) + "`, expected " + name);
        }
      }
      return static_cast<T>(i);
    }
    return std::unexpected("invalid type: " + describe(v) + ", expected " + name);
  } else if constexpr (detail::is_optional<T>::value) {
    if (v.is_null()) return T{};
    auto inner = convert<typename T::value_type>(v);
    if (!inner) return std::unexpected(inner.error());
    return T{std::move(*inner)};
  } else if constexpr (detail::is_vector<T>::value) {
    if (!v.is_array()) return std::unexpected("invalid type: " + describe(v) + ", expected a sequence");
    T out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto one = convert<typename T::value_type>(item);
      if (!one) return std::unexpected(one.error());
      out.push_back(std::move(*one));
    }
    return out;
  } else {
    static_assert(sizeof(T) == 0, "json::convert: unsupported type");
  }
}

// Reads one JSON object as the record `name`. Errors are collected: the first one wins and
// `finish` returns it, so a decoder reads every field straight down and checks once.
//
//   json::Record r(value, "RawFile");
//   RawFile f{.path = r.required<std::string>("path"), .size = r.required<uint64_t>("size")};
//   if (auto done = r.finish(); !done) return std::unexpected(done.error());
class Record {
 public:
  Record(const Value& value, std::string_view name);

  // A field that must be present. A null value counts as present (and converts only to
  // optional types). On error the default value of T is returned and the error is kept.
  template <class T>
  T required(std::string_view key) {
    const Value* v = find(key);
    if (v == nullptr) {
      fail("missing field `" + std::string(key) + "`");
      return T{};
    }
    return take<T>(*v, key);
  }

  // A field that may be missing: `fallback` then. A value of another kind is an error, and null
  // is such a value unless T is an optional type (where it gives none).
  template <class T>
  T optional(std::string_view key, T fallback = T{}) {
    const Value* v = find(key);
    if (v == nullptr) return fallback;
    return take<T>(*v, key);
  }

  // A nested record read by `decode` (which gets the field's value).
  template <class T>
  T nested(std::string_view key, const std::function<std::expected<T, std::string>(const Value&)>& decode,
           bool is_required = true) {
    const Value* v = find(key);
    if (v == nullptr) {
      if (is_required) fail("missing field `" + std::string(key) + "`");
      return T{};
    }
    auto out = decode(*v);
    if (!out) {
      fail(out.error());
      return T{};
    }
    return std::move(*out);
  }

  // Records an error found by the caller's own checks (the first error wins).
  void fail(std::string text);

  [[nodiscard]] bool ok() const { return !error_.has_value(); }
  [[nodiscard]] const Value* find(std::string_view key) const;
  [[nodiscard]] std::expected<void, std::string> finish() const;

 private:
  template <class T>
  T take(const Value& v, std::string_view key) {
    auto out = convert<T>(v);
    if (!out) {
      fail(out.error() + " for field `" + std::string(key) + "`");
      return T{};
    }
    return std::move(*out);
  }

  const Value& value_;
  std::string name_;
  std::optional<std::string> error_;
};

// Parses `text` strictly and decodes it with `decode`; the error of either step is returned.
template <class T>
[[nodiscard]] std::expected<T, std::string> read(
    std::string_view text, const std::function<std::expected<T, std::string>(const Value&)>& decode) {
  auto value = parse_strict(text);
  if (!value) return std::unexpected(value.error());
  return decode(*value);
}

}  // namespace vantor::json
