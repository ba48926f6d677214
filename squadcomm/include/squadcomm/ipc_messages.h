#pragma once

// The messages of the game-panel link: the game's voice panel and the launcher exchange lines
// over a loopback TCP connection, one JSON value in UTF-8 and a line feed per message.
//
//   panel -> launcher   {"hello":{"token":"…","version":1}}    first, proves the panel
//                       {"cmd":{"cmd":{"do":"leave"}}}         then one voice command a line
//   launcher -> panel   {"welcome":{"version":1}}              the hello was right
//                       {"denied":{"why":"wrong token or version"}}
//                       {"view":{"view":{…}}}                  the voice state, when it changed

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "squadcomm/cmd.h"
#include "squadcomm/ipc_view.h"

namespace squadcomm {

// The version of the link's protocol: a hello must carry it and the welcome carries it.
inline constexpr std::uint32_t kPanelProtocolVersion = 1;
// How deep a line may nest objects and arrays, its outer value counting 1.
inline constexpr int kPanelLineMaxDepth = 128;

// A message of the game's panel.
struct ToLauncher {
  struct Hello {
    std::string token;  // a secret: never log it
    std::uint32_t version = 0;
    bool operator==(const Hello&) const = default;
  };
  struct Cmd {
    squadcomm::Cmd cmd;
    bool operator==(const Cmd&) const = default;
  };

  std::variant<Hello, Cmd> value;

  bool operator==(const ToLauncher&) const = default;
};

// A message of the launcher.
struct ToGame {
  struct Welcome {
    std::uint32_t version = kPanelProtocolVersion;
    bool operator==(const Welcome&) const = default;
  };
  struct Denied {
    std::string why = "wrong token or version";
    bool operator==(const Denied&) const = default;
  };
  struct View {
    PanelView view;
    bool operator==(const View&) const = default;
  };

  std::variant<Welcome, Denied, View> value;

  bool operator==(const ToGame&) const = default;
};

// Reads one line (without its line feed; a carriage return at its end is white space): one
// object with exactly one member, "hello" or "cmd". In a hello "token" and "version" are
// required, once each, other members skipped, or both come as a two-element array; in a cmd
// "cmd" is required once, or comes as a one-element array. The error says what is wrong, for
// tests: the link ignores a line that is no message.
[[nodiscard]] std::expected<ToLauncher, std::string> read_to_launcher(std::string_view line);

// The message as compact JSON, without the line feed.
[[nodiscard]] std::string serialize_to_game(const ToGame& message);
// The message as one line: its compact JSON and "\n".
[[nodiscard]] std::string encode_game_line(const ToGame& message);

}  // namespace squadcomm
