/*
 * Reads voice settings from a parsed JSON value into a Settings record, sanitizes a record into
 * its allowed ranges, and writes one back out as JSON. read_settings takes either an object or a
 * positional array and hands each present member, by its index in kFieldKeys, to Reader, whose
 * read_field switches on that index; the key table's order therefore fixes both the array
 * positions and the switch cases. Reading never clamps or fills in anything: sanitize_settings
 * does that afterwards, and settings_from_json chains the two, falling back to a default record on
 * any error. append_settings_json writes the members in the same key order.
 */
#include "squadcomm/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "object_writer.h"
#include "settings_json.h"

namespace squadcomm {
namespace json = vantor::json;

namespace {

constexpr std::string_view kRecord = "Settings";
// Must equal the length of kFieldKeys and the cases of Reader::read_field; read_settings's
// array-length message spells the same count out as "17".
constexpr std::size_t kFieldCount = 17;
// A key's position is its field index: read_field maps index 4 to threshold_db, and element 4 of
// the array form fills that same field. Reordering the list changes both. "people", at 16, is
// reached through the switch's default.
constexpr std::array<std::string_view, kFieldCount> kFieldKeys = {"input_device",
                                                                  "output_device",
                                                                  "mode",
                                                                  "ptt_key",
                                                                  "threshold_db",
                                                                  "profile",
                                                                  "suppression",
                                                                  "auto_gain",
                                                                  "auto_sensitivity",
                                                                  "echo_cancellation",
                                                                  "ptt_release_ms",
                                                                  "noise_suppression",
                                                                  "input_volume",
                                                                  "output_volume",
                                                                  "mute",
                                                                  "deaf",
                                                                  "people"};

// Bounds applied by sanitize_settings: a threshold of -100 becomes -80, one of 0 becomes -5.
constexpr float kMinThresholdDb = -80.0f;
constexpr float kMaxThresholdDb = -5.0f;
// Cap for ptt_release_ms; a stored 1500 is sanitized to 1000.
constexpr std::uint16_t kMaxReleaseMs = 1000;
// Cap shared by input_volume, output_volume and each person's volume; 250 becomes 200.
constexpr std::uint16_t kMaxVolume = 200;
// Far longer than the name of any sound device; the names are shown as they are kept.
constexpr std::size_t kMaxDeviceNameBytes = 512;

// In these three tables a name's position is its enum value: read_enum casts the matched index to
// the enum and the *_name functions cast the enum back to an index, so the order must follow the
// enumerators.
constexpr std::array<std::string_view, 2> kTalkModeNames = {"push_to_talk", "voice_activity"};
constexpr std::array<std::string_view, 3> kProfileNames = {"voice_isolation", "studio", "custom"};
constexpr std::array<std::string_view, 3> kSuppressionNames = {"strong", "standard", "off"};

using Error = std::string;

// Appends the field to a reader's message, e.g. "unknown variant `loud`" becomes "unknown variant
// `loud` for field `mode`".
std::string field_error(std::string_view key, const std::string& text) {
  return text + " for field `" + std::string(key) + "`";
}

// An enumeration: its JSON name, or a one-key object {name: null} (the command's reader also
// takes {name: {}}).
template <class E, std::size_t N>
std::expected<E, Error> read_enum(const json::Value& v, const std::array<std::string_view, N>& names,
                                  SettingsSource source) {
  // Points into `v`, so it stays valid for as long as the value it came from.
  const std::string* name = nullptr;
  if (v.is_string()) {
    name = &v.get_ref<const std::string&>();
  } else if (v.is_object() && v.size() == 1) {
    const json::Value& inner = v.begin().value();
    const bool empty_object = inner.is_object() && inner.empty();
    // A null inner value is taken from either source; an empty object only from a command, so
    // {"studio": {}} from the file is refused.
    if (inner.is_null() || (source == SettingsSource::Command && empty_object)) name = &v.begin().key();
  }
  // Reached by a number, an array, or a one-key object whose inner value is neither null nor an
  // accepted empty object.
  if (name == nullptr) return std::unexpected("invalid type: " + json::describe(v) + ", expected an enum");
  for (std::size_t i = 0; i < N; ++i) {
    // The match is exact and case-sensitive; with kProfileNames, "studio" yields the enum value 1.
    if (*name == names[i]) return static_cast<E>(i);
  }
  return std::unexpected("unknown variant `" + *name + "`");
}

std::expected<float, Error> read_threshold(const json::Value& v) {
  // Any JSON number is taken, whole or fractional, and narrowed from double: -30 reads as -30.0f.
  if (!v.is_number()) return std::unexpected("invalid type: " + json::describe(v) + ", expected f32");
  // A number beyond the float's range becomes infinite here; sanitizing replaces it.
  return static_cast<float>(v.get<double>());
}

// Reads one member's value into its field.
class Reader {
 public:
  // Keeps references, so the Reader must not outlive `doc`.
  Reader(const json::Document& doc, SettingsSource source) : doc_(doc), source_(source) {}

  // `index` must be below kFieldCount, since it indexes kFieldKeys unchecked; read_settings keeps
  // it there. The error comes back with the key attached.
  std::expected<void, Error> field(Settings& s, std::size_t index, const json::Value& v, const std::string& pointer) {
    const std::string_view key = kFieldKeys[index];
    auto done = read_field(s, index, v, pointer);
    if (!done) return std::unexpected(field_error(key, done.error()));
    return {};
  }

 private:
  // Converts through json::convert and writes `out` only on success.
  template <class T>
  static std::expected<void, Error> take(T& out, const json::Value& v) {
    auto value = json::convert<T>(v);
    if (!value) return std::unexpected(value.error());
    out = std::move(*value);
    return {};
  }

  // Passes the record's source on so that a command's {name: {}} form is accepted.
  template <class E, std::size_t N>
  std::expected<void, Error> take_enum(E& out, const json::Value& v, const std::array<std::string_view, N>& names) {
    auto value = read_enum<E>(v, names, source_);
    if (!value) return std::unexpected(value.error());
    out = *value;
    return {};
  }

  // `pointer` locates this member in the document and is used only by the people map, which checks
  // each person for repeated keys.
  std::expected<void, Error> read_field(Settings& s, std::size_t index, const json::Value& v,
                                        const std::string& pointer) {
    switch (index) {
      case 0:
        return take(s.input_device, v);
      case 1:
        return take(s.output_device, v);
      case 2:
        return take_enum(s.mode, v, kTalkModeNames);
      case 3:
        return take(s.ptt_key, v);
      // Read through read_threshold rather than take, so any number is accepted and narrowed, and
      // the range is left to sanitizing.
      case 4: {
        auto value = read_threshold(v);
        if (!value) return std::unexpected(value.error());
        s.threshold_db = *value;
        return {};
      }
      case 5:
        // A null profile leaves it absent; sanitize_settings then chooses one from
        // noise_suppression.
        if (v.is_null()) {
          s.profile.reset();
          return {};
        }
        // Gives take_enum a value to write into; if the read fails, read_settings discards the
        // whole record, so the placeholder is never seen.
        s.profile.emplace();
        return take_enum(*s.profile, v, kProfileNames);
      case 6:
        return take_enum(s.suppression, v, kSuppressionNames);
      case 7:
        return take(s.auto_gain, v);
      case 8:
        return take(s.auto_sensitivity, v);
      case 9:
        return take(s.echo_cancellation, v);
      case 10:
        return take(s.ptt_release_ms, v);
      case 11:
        return take(s.noise_suppression, v);
      case 12:
        return take(s.input_volume, v);
      case 13:
        return take(s.output_volume, v);
      case 14:
        return take(s.mute, v);
      case 15:
        return take(s.deaf, v);
      default:
        // Index 16, "people".
        return read_people(s, v, pointer);
    }
  }

  // A user id given twice keeps its later entry, which is the one the document holds.
  std::expected<void, Error> read_people(Settings& s, const json::Value& v, const std::string& pointer) {
    // The keys are taken as they stand; prune_people later drops any that are not a positive user
    // id.
    if (!v.is_object()) return std::unexpected("invalid type: " + json::describe(v) + ", expected a map");
    for (const auto& [key, value] : v.items()) {
      // Each person gets its own pointer so that read_person can ask the document whether one of
      // its keys was repeated.
      std::string person_pointer = pointer;
      json::append_pointer_token(person_pointer, key);
      auto person = read_person(value, person_pointer);
      if (!person) return std::unexpected(person.error());
      s.people.insert_or_assign(key, *person);
    }
    return {};
  }

  // Reads a Person from [volume, muted] with zero to two elements, missing ones keeping their
  // defaults, or from an object whose other keys are ignored.
  std::expected<Person, Error> read_person(const json::Value& v, const std::string& pointer) const {
    Person p;
    auto read_member = [&](std::size_t index, const json::Value& member) -> std::expected<void, Error> {
      // Member 0 is volume and member 1 is muted, in both forms.
      auto done = index == 0 ? take(p.volume, member) : take(p.muted, member);
      if (!done)
        return std::unexpected(field_error(index == 0 ? "volume" : "muted", done.error()) + " in struct Person");
      return {};
    };
    if (v.is_array()) {
      // [50, true, 1] fails here, while [] gives a default Person.
      if (v.size() > 2) return std::unexpected(std::string("invalid length, expected struct Person with 2 elements"));
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (auto done = read_member(i, v[i]); !done) return std::unexpected(done.error());
      }
      return p;
    }
    if (!v.is_object()) return std::unexpected("invalid type: " + json::describe(v) + ", expected struct Person");
    constexpr std::array<std::string_view, 2> person_keys = {"volume", "muted"};
    for (std::size_t i = 0; i < person_keys.size(); ++i) {
      const auto it = v.find(person_keys[i]);
      if (it == v.end()) continue;
      // find sees only one of a repeated key, so the document is asked whether that member's
      // pointer occurred more than once.
      if (doc_.is_repeated(pointer + "/" + std::string(person_keys[i]))) {
        return std::unexpected("duplicate field `" + std::string(person_keys[i]) + "` in struct Person");
      }
      if (auto done = read_member(i, *it); !done) return std::unexpected(done.error());
    }
    return p;
  }

  const json::Document& doc_;
  const SettingsSource source_;
};

// The float in the shortest decimal form that reads back to the same float, never with an
// exponent, with ".0" on whole numbers; null when not finite.
void append_threshold(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // 128 bytes is more than any finite float needs in fixed form.
  std::array<char, 128> buf{};
  // With no precision given, to_chars writes the shortest text that reads back to the same float:
  // -30.5f gives "-30.5".
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  const std::string_view text(buf.data(), ec == std::errc() ? static_cast<std::size_t>(end - buf.data()) : 0);
  out += text;
  // A whole number such as -40.0f comes out as "-40" and becomes "-40.0".
  if (text.find('.') == std::string_view::npos) out += ".0";
}

void append_bool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

// Writes without escaping; it is given only the table names, which hold lowercase letters and
// underscores.
void append_name(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += '"';
}

// "+"? then 1 or more ASCII digits, as a number from 1 to 2^63-1.
bool is_positive_i64_text(std::string_view key) {
  // "+42" reads as 42 and passes; "-5" and " 5" fail the digit check, and "0" fails the range
  // check.
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty() || !std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  // A digit string too long for 64 bits makes from_chars report an error, so it fails here rather
  // than wrapping.
  if (ec != std::errc() || end != key.data() + key.size()) return false;
  // "9223372036854775808", one above the int64 maximum, is refused.
  return value >= 1 && value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

// The enum's underlying value is its table index, the inverse of read_enum's cast.
std::string_view talk_mode_name(TalkMode mode) {
  return kTalkModeNames[static_cast<std::size_t>(mode)];
}
std::string_view profile_name(Profile profile) {
  return kProfileNames[static_cast<std::size_t>(profile)];
}
std::string_view suppression_name(Suppression suppression) {
  return kSuppressionNames[static_cast<std::size_t>(suppression)];
}

std::expected<Settings, std::string> read_settings(const json::Document& doc, const json::Value& value,
                                                   std::string_view pointer, SettingsSource source) {
  // Every error leaves with " in struct Settings" appended, e.g. "unknown variant `loud` for field
  // `mode` in struct Settings".
  auto fail = [](const std::string& text) { return std::unexpected(text + " in struct " + std::string(kRecord)); };
  Settings s;
  // A read record carries no profile unless it names one: sanitizing then chooses it.
  s.profile.reset();
  Reader reader(doc, source);
  // The positional form: element i fills field i, and elements past the end of a short array keep
  // their defaults.
  if (value.is_array()) {
    // Eighteen or more elements fail; fewer than seventeen are accepted.
    if (value.size() > kFieldCount)
      return fail("invalid length " + std::to_string(value.size()) + ", expected 17 elements");
    for (std::size_t i = 0; i < value.size(); ++i) {
      std::string member_pointer(pointer);
      json::append_pointer_token(member_pointer, std::to_string(i));
      // The first element that fails ends the read, and the partly filled record is dropped.
      if (auto done = reader.field(s, i, value[i], member_pointer); !done) return fail(done.error());
    }
    return s;
  }
  if (!value.is_object()) return fail("invalid type: " + json::describe(value) + ", expected struct Settings");
  // Only the known keys are looked up, so any other key in the object is never read.
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const auto it = value.find(kFieldKeys[i]);
    if (it == value.end()) continue;
    std::string member_pointer(pointer);
    json::append_pointer_token(member_pointer, kFieldKeys[i]);
    // Checked before reading, so a repeated key fails even when both of its values would read.
    if (doc.is_repeated(member_pointer)) return fail("duplicate field `" + std::string(kFieldKeys[i]) + "`");
    if (auto done = reader.field(s, i, *it, member_pointer); !done) return fail(done.error());
  }
  return s;
}

std::expected<Settings, std::string> read_settings_text(std::string_view text) {
  // A parse error is passed on as it is.
  auto doc = json::parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  // The whole document at the root pointer, read as a file, so the {name: {}} enum form is
  // refused.
  return read_settings(*doc, doc->value, "", SettingsSource::File);
}

Settings settings_from_json(std::string_view text) {
  // A parse or read error of any kind discards the whole text and starts from a default record,
  // which is then sanitized like a read one.
  Settings s = read_settings_text(text).value_or(Settings{});
  sanitize_settings(s);
  return s;
}

void sanitize_settings(Settings& s) {
  // Done before the clamp because std::clamp returns a NaN unchanged; an infinity from
  // read_threshold also lands here.
  if (!std::isfinite(s.threshold_db)) s.threshold_db = kDefaultThresholdDb;
  s.threshold_db = std::clamp(s.threshold_db, kMinThresholdDb, kMaxThresholdDb);
  s.ptt_release_ms = std::min(s.ptt_release_ms, kMaxReleaseMs);
  // With no profile, a noise_suppression explicitly false selects Custom with suppression, auto
  // gain and auto sensitivity off; true or absent selects VoiceIsolation, since an empty optional
  // never equals false.
  if (!s.profile) {
    if (s.noise_suppression == false) {
      s.profile = Profile::Custom;
      s.suppression = Suppression::Off;
      s.auto_gain = false;
      s.auto_sensitivity = false;
    } else {
      s.profile = Profile::VoiceIsolation;
    }
  }
  // Used only to choose the profile above, so a sanitized record never writes it out.
  s.noise_suppression.reset();
  for (std::string* device : {&s.input_device, &s.output_device}) {
    // An over-long name is emptied, not shortened.
    if (device->size() > kMaxDeviceNameBytes) device->clear();
  }
  s.input_volume = std::min(s.input_volume, kMaxVolume);
  s.output_volume = std::min(s.output_volume, kMaxVolume);
  prune_people(s);
}

void prune_people(Settings& s) {
  for (auto it = s.people.begin(); it != s.people.end();) {
    // Capped before the comparison below, so an entry is judged by the value it will keep.
    it->second.volume = std::min(it->second.volume, kMaxVolume);
    // Drops keys such as "abc" or "0", and entries equal to a default Person, which person_setting
    // would return anyway for an id with no entry.
    if (!is_positive_i64_text(it->first) || it->second == Person{}) {
      // erase returns the next entry, so the loop advances without ++ here.
      it = s.people.erase(it);
    } else {
      ++it;
    }
  }
}

Person person_setting(const Settings& settings, std::int64_t user_id) {
  // Looks up the plain decimal text of the id, with no sign.
  const auto it = settings.people.find(std::to_string(user_id));
  return it == settings.people.end() ? Person{} : it->second;
}

void append_settings_json(std::string& out, const Settings& s, JsonLayout layout) {
  // The objects are opened at levels 0, 1 and 2 as they nest: the record, people, and each person.
  ObjectWriter w(out, layout, 0);
  w.key("input_device");
  // Device names and the key go through json::append_string, which the raw enum names of
  // append_name do not need.
  json::append_string(out, s.input_device);
  w.key("output_device");
  json::append_string(out, s.output_device);
  w.key("mode");
  append_name(out, talk_mode_name(s.mode));
  w.key("ptt_key");
  json::append_string(out, s.ptt_key);
  w.key("threshold_db");
  append_threshold(out, s.threshold_db);
  w.key("profile");
  // An unsanitized record may lack a profile, which is written as null.
  if (s.profile) {
    append_name(out, profile_name(*s.profile));
  } else {
    out += "null";
  }
  w.key("suppression");
  append_name(out, suppression_name(s.suppression));
  w.key("auto_gain");
  append_bool(out, s.auto_gain);
  w.key("auto_sensitivity");
  append_bool(out, s.auto_sensitivity);
  w.key("echo_cancellation");
  append_bool(out, s.echo_cancellation);
  w.key("ptt_release_ms");
  out += std::to_string(s.ptt_release_ms);
  // Written only while present, so it appears only for a record that has not been sanitized.
  if (s.noise_suppression) {
    w.key("noise_suppression");
    append_bool(out, *s.noise_suppression);
  }
  w.key("input_volume");
  out += std::to_string(s.input_volume);
  w.key("output_volume");
  out += std::to_string(s.output_volume);
  w.key("mute");
  append_bool(out, s.mute);
  w.key("deaf");
  append_bool(out, s.deaf);
  w.key("people");
  // The people object becomes the value of the "people" key; its entries follow the map's own
  // order.
  ObjectWriter people(out, layout, 1);
  for (const auto& [key, person] : s.people) {
    people.key(key);
    ObjectWriter entry(out, layout, 2);
    entry.key("volume");
    out += std::to_string(person.volume);
    entry.key("muted");
    append_bool(out, person.muted);
    // Objects are closed innermost first: each entry, then people, then the record.
    entry.close();
  }
  people.close();
  w.close();
}

std::string settings_to_json(const Settings& settings, JsonLayout layout) {
  std::string out;
  // A starting size only; the string grows beyond it as needed.
  out.reserve(layout == JsonLayout::Pretty ? 512 : 384);
  append_settings_json(out, settings, layout);
  return out;
}

}  // namespace squadcomm
