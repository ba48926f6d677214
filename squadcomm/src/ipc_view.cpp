/*
 * Writes the panel's view of the voice state as compact JSON by hand; this is the body of the view
 * message that serialize_to_game sends. Object adds the braces and commas, and one append function
 * per type writes that type's members in a fixed order, nesting the others. Absent optional values
 * become null, maps become objects keyed by a decimal id or by text, and floats go through
 * append_f32_json. The same view therefore always gives the same text, which serve_game_session
 * relies on when it skips a view equal to the last one sent.
 */
#include "squadcomm/ipc_view.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "base/json.h"

namespace squadcomm {
namespace json = vantor::json;

namespace {

// Writes one compact object: `key` before each member's value, `close` at the end.
class Object {
 public:
  // The opening brace is written at once, but only close writes the closing one. The object holds
  // a reference, so out must outlive it.
  explicit Object(std::string& out) : out_(out) { out_ += '{'; }

  // Returns out just after the colon so the caller writes the value straight in; a comma comes
  // before every key but the first, so keys a then b give {"a":…,"b":…}.
  std::string& key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;  // member names are plain ASCII
    out_ += "\":";
    return out_;
  }

  void close() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

// Writes a JSON array of `items`, each through `write`.
template <class List, class Write>
void append_list(std::string& out, const List& items, Write write) {
  // An empty range gives []; each item's text comes from write, which appends to out.
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    write(out, item);
  }
  out += ']';
}

// Writes a map as a JSON object: an id-keyed one with the id's decimal text as key, a text-keyed
// one with its text; both in the map's own (ascending) order.
template <class Map, class Write>
void append_map(std::string& out, const Map& map, Write write) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ',';
    first = false;
    // JSON keys must be texts, so an integral key is quoted: id 42 becomes "42". Any other key is
    // escaped by append_string.
    if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(key)>>) {
      out += '"';
      out += std::to_string(key);
      out += '"';
    } else {
      json::append_string(out, key);
    }
    out += ':';
    write(out, value);
  }
  out += '}';
}

// Takes any integral type and writes it with std::to_string as a plain decimal.
void append_int(std::string& out, std::integral auto value) {
  out += std::to_string(value);
}

void append_bool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

void append_text(std::string& out, std::string_view text) {
  json::append_string(out, text);
}

void append_role(std::string& out, VoiceRole role) {
  // The role's name goes between quotes with no escaping, so it must need none.
  out += '"';
  out += voice_role_name(role);
  out += '"';
}

void append_server(std::string& out, const VoiceServer& s) {
  Object o(out);
  append_int(o.key("id"), s.id);
  append_int(o.key("team_id"), s.team_id);
  append_text(o.key("name"), s.name);
  append_text(o.key("tag"), s.tag);
  append_text(o.key("relay"), s.relay);
  append_text(o.key("location"), s.location);
  append_text(o.key("country"), s.country);
  append_text(o.key("url"), s.url);
  append_bool(o.key("banned"), s.banned);
  append_bool(o.key("relay_live"), s.relay_live);
  append_role(o.key("role"), s.role);
  o.close();
}

void append_invite(std::string& out, const VoiceInvite& i) {
  Object o(out);
  append_int(o.key("id"), i.id);
  append_int(o.key("server_id"), i.server_id);
  append_text(o.key("server_name"), i.server_name);
  append_text(o.key("tag"), i.tag);
  append_text(o.key("from"), i.from);
  append_int(o.key("at"), i.at);
  append_int(o.key("expires"), i.expires);
  o.close();
}

void append_channel(std::string& out, const VoiceChannel& c) {
  Object o(out);
  append_int(o.key("id"), c.id);
  append_text(o.key("name"), c.name);
  // Only Text writes "text"; every other kind is written as "voice".
  o.key("kind") += c.kind == ChannelKind::Text ? "\"text\"" : "\"voice\"";
  append_int(o.key("position"), c.position);
  o.close();
}

void append_member(std::string& out, const VoiceMember& m) {
  Object o(out);
  append_int(o.key("user_id"), m.user_id);
  append_text(o.key("name"), m.name);
  append_role(o.key("role"), m.role);
  append_bool(o.key("banned"), m.banned);
  o.close();
}

void append_ban(std::string& out, const VoiceBan& b) {
  Object o(out);
  append_int(o.key("user_id"), b.user_id);
  append_text(o.key("name"), b.name);
  append_text(o.key("by"), b.by);
  append_text(o.key("reason"), b.reason);
  append_int(o.key("at"), b.at);
  o.close();
}

void append_sent_invite(std::string& out, const SentInvite& i) {
  Object o(out);
  append_int(o.key("id"), i.id);
  append_int(o.key("user_id"), i.user_id);
  append_text(o.key("name"), i.name);
  append_text(o.key("from"), i.from);
  append_int(o.key("at"), i.at);
  append_int(o.key("expires"), i.expires);
  o.close();
}

void append_details(std::string& out, const ServerDetails& d) {
  Object o(out);
  append_server(o.key("server"), d.server);
  append_list(o.key("channels"), d.channels, append_channel);
  append_list(o.key("members"), d.members, append_member);
  append_list(o.key("bans"), d.bans, append_ban);
  append_list(o.key("invites"), d.invites, append_sent_invite);
  append_int(o.key("max_guests"), d.max_guests);
  append_int(o.key("max_channels"), d.max_channels);
  o.close();
}

void append_message(std::string& out, const VoiceMessage& m) {
  Object o(out);
  append_int(o.key("id"), m.id);
  append_int(o.key("channel_id"), m.channel_id);
  append_int(o.key("user_id"), m.user_id);
  append_text(o.key("name"), m.name);
  append_text(o.key("text"), m.text);
  append_int(o.key("at"), m.at);
  append_bool(o.key("mine"), m.mine);
  append_bool(o.key("deleted"), m.deleted);
  // A message without a role gets role null, unlike servers and members, whose role is always
  // written.
  if (m.role) {
    append_role(o.key("role"), *m.role);
  } else {
    o.key("role") += "null";
  }
  o.close();
}

void append_thread(std::string& out, const ThreadView& t) {
  Object o(out);
  append_list(o.key("messages"), t.messages, append_message);
  append_bool(o.key("more"), t.more);
  append_bool(o.key("loading"), t.loading);
  append_text(o.key("error"), t.error);
  o.close();
}

void append_relay(std::string& out, const RelayInfo& r) {
  Object o(out);
  append_text(o.key("id"), r.id);
  append_text(o.key("location"), r.location);
  append_text(o.key("country"), r.country);
  append_text(o.key("region"), r.region);
  append_text(o.key("url"), r.url);
  append_text(o.key("voice_url"), r.voice_url);
  append_text(o.key("ping"), r.ping);
  o.close();
}

void append_presence_member(std::string& out, const PresenceMember& p) {
  Object o(out);
  append_int(o.key("uid"), p.uid);
  append_text(o.key("name"), p.name);
  append_bool(o.key("mute"), p.mute);
  append_bool(o.key("deaf"), p.deaf);
  append_bool(o.key("guest"), p.guest);
  o.close();
}

void append_link(std::string& out, const ServerLinkView& l) {
  Object o(out);
  append_text(o.key("status"), l.status);
  append_int(o.key("retry_in"), l.retry_in);
  append_text(o.key("why"), l.why);
  append_int(o.key("uid"), l.uid);
  // Presence maps each key to a list of members, while unread maps each key to a count.
  append_map(o.key("presence"), l.presence, [](std::string& to, const std::vector<PresenceMember>& members) {
    append_list(to, members, append_presence_member);
  });
  append_map(o.key("unread"), l.unread, [](std::string& to, std::uint32_t count) { append_int(to, count); });
  o.close();
}

void append_speaker(std::string& out, const Speaker& s) {
  // A speaker is a two-element array of uid and level rather than an object; a non-finite level
  // becomes null.
  out += '[';
  append_int(out, s.uid);
  out += ',';
  append_f32_json(out, s.level);
  out += ']';
}

}  // namespace

void append_f32_json(std::string& out, float value) {
  // JSON has no NaN or infinity, so those values become null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 64> buf{};
  // std::to_chars gives the shortest text that reads back as the same float: 0.5f gives "0.5", and
  // 3.0f gives "3".
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  std::string_view text(buf.data(), ec == std::errc() ? static_cast<std::size_t>(end - buf.data()) : 0);
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) {
    out += text;
    // A whole number gets ".0" so it still reads as a floating number: "3" becomes "3.0". The
    // exponent form takes no such suffix.
    if (text.find('.') == std::string_view::npos) out += ".0";
    return;
  }
  // "1e-07" and "1e+20" written as "1e-7" and "1e20".
  out += text.substr(0, e + 1);
  // The minus sign is written on its own and a plus sign is dropped; leading zeros then go,
  // keeping one digit, so "1.5e-07" ends as "1.5e-7".
  std::string_view exponent = text.substr(e + 1);
  if (exponent.starts_with('-')) {
    out += '-';
    exponent.remove_prefix(1);
  } else if (exponent.starts_with('+')) {
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
}

// Every key is written in this fixed order and always present, with null standing for an absent
// optional.
void append_panel_view_json(std::string& out, const PanelView& v) {
  Object o(out);
  append_bool(o.key("ready"), v.ready);
  append_int(o.key("me"), v.me);
  // Servers are null when absent and [] when present but empty, so the two cases stay apart.
  if (v.servers) {
    append_list(o.key("servers"), *v.servers, append_server);
  } else {
    o.key("servers") += "null";
  }
  append_list(o.key("invites"), v.invites, append_invite);
  if (v.open) {
    append_int(o.key("open"), *v.open);
  } else {
    o.key("open") += "null";
  }
  append_map(o.key("details"), v.details, append_details);
  append_map(o.key("threads"), v.threads, append_thread);
  append_list(o.key("relays"), v.relays, append_relay);
  append_map(o.key("pings"), v.pings, [](std::string& to, const std::optional<std::uint32_t>& ms) {
    if (ms) {
      append_int(to, *ms);
    } else {
      to += "null";
    }
  });
  append_bool(o.key("pinging"), v.pinging);
  append_bool(o.key("busy"), v.busy);
  append_text(o.key("note"), v.note);
  append_bool(o.key("note_error"), v.note_error);
  append_map(o.key("links"), v.links, append_link);
  // The voice position is written as a [server, channel] pair, or as null when there is none.
  if (v.voice) {
    std::string& to = o.key("voice");
    to += '[';
    append_int(to, v.voice->server);
    to += ',';
    append_int(to, v.voice->channel);
    to += ']';
  } else {
    o.key("voice") += "null";
  }
  append_bool(o.key("mute"), v.mute);
  append_bool(o.key("deaf"), v.deaf);
  append_bool(o.key("talking"), v.talking);
  append_bool(o.key("ptt_held"), v.ptt_held);
  append_f32_json(o.key("mic_db"), v.mic_db);
  append_f32_json(o.key("mic_level"), v.mic_level);
  append_f32_json(o.key("threshold_db"), v.threshold_db);
  append_bool(o.key("gate_open"), v.gate_open);
  append_bool(o.key("loopback"), v.loopback);
  append_bool(o.key("input_live"), v.input_live);
  append_text(o.key("problem"), v.problem);
  append_list(o.key("speaking"), v.speaking, append_speaker);
  // Settings go through their own writer in its compact layout.
  append_settings_json(o.key("settings"), v.settings, JsonLayout::Compact);
  // Inputs and outputs are arrays of escaped texts.
  append_list(o.key("inputs"), v.inputs, append_text);
  append_list(o.key("outputs"), v.outputs, append_text);
  append_text(o.key("ptt_words"), v.ptt_words);
  append_bool(o.key("ptt_warn"), v.ptt_warn);
  append_bool(o.key("ptt_setup"), v.ptt_setup);
  append_bool(o.key("capturing"), v.capturing);
  o.close();
}

// Starts from an empty string, so the result is exactly one JSON object.
std::string panel_view_to_json(const PanelView& view) {
  std::string out;
  append_panel_view_json(out, view);
  return out;
}

}  // namespace squadcomm
