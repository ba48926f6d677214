#pragma once

// Readable failure messages for the voice package's records (gtest prints bytes otherwise).

#include <ostream>

#include "squadcomm/cmd.h"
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
inline void PrintTo(const VoiceToken& t, std::ostream* os) {
  *os << "VoiceToken{url \"" << t.url << "\", " << t.token.size() << " token bytes}";
}

}  // namespace squadcomm
