/*
 * Gives gtest readable printouts of the voice package's records through PrintTo overloads, which
 * gtest finds by argument-dependent lookup in namespace squadcomm. Settings print as compact JSON
 * and commands by their variant's name; the remaining records print their key fields. Token fields
 * are never printed, only their byte counts.
 */
#pragma once

// Readable failure messages for the voice package's records (gtest prints bytes otherwise).

#include <ostream>

#include "squadcomm/cmd.h"
#include "squadcomm/ipc_messages.h"
#include "squadcomm/records.h"
#include "squadcomm/settings.h"

namespace squadcomm {

inline void PrintTo(const Settings& s, std::ostream* os) {
  *os << settings_to_json(s, JsonLayout::Compact);
}

inline void PrintTo(const Cmd::Variant& v, std::ostream* os) {
  *os << "Cmd \"" << cmd_variant_name(v.index()) << "\"";
}
inline void PrintTo(const Cmd& c, std::ostream* os) {
  PrintTo(c.value, os);
}

// A hello's token is a secret even in a test's output: only its length is shown.
inline void PrintTo(const ToLauncher& m, std::ostream* os) {
  // A Hello is printed and returns at once; any other message is printed as the Cmd alternative it
  // holds.
  if (const auto* hello = std::get_if<ToLauncher::Hello>(&m.value)) {
    *os << "hello{version " << hello->version << ", " << hello->token.size() << " token bytes}";
    return;
  }
  *os << "cmd{";
  PrintTo(std::get<ToLauncher::Cmd>(m.value).cmd, os);
  *os << "}";
}

inline void PrintTo(const VoiceServer& s, std::ostream* os) {
  *os << "VoiceServer{id " << s.id << ", \"" << s.name << "\", " << voice_role_name(s.role) << ", relay \"" << s.relay
      << "\"}";
}
inline void PrintTo(const VoiceMessage& m, std::ostream* os) {
  *os << "VoiceMessage{id " << m.id << ", user " << m.user_id << " \"" << m.name << "\", \"" << m.text << "\"}";
}
inline void PrintTo(const RelayInfo& r, std::ostream* os) {
  *os << "RelayInfo{\"" << r.id << "\", \"" << r.country << "\", ping \"" << r.ping << "\"}";
}
// As with Hello, only the token's byte count is printed.
inline void PrintTo(const VoiceToken& t, std::ostream* os) {
  *os << "VoiceToken{url \"" << t.url << "\", " << t.token.size() << " token bytes}";
}

}  // namespace squadcomm
