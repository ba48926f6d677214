#pragma once

// The voice command: every team voice action that the game's own voice panel asks of the
// launcher, sent as one JSON value on the game-panel link. The launcher only reads commands,
// so this is the reader and the exact contract the panel writes to:
//
//   {"do":"send","server":12,"channel":40,"text":"gg"}   object form; "do" may stand anywhere
//   ["send",12,40,"gg"]                                 array form; the fields in order
//
// Reading checks kinds only (ids may be 0 or negative, texts empty): the executor judges values.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "squadcomm/settings.h"

namespace squadcomm {

struct Cmd {
  struct Panel {
    bool open = false;
    bool operator==(const Panel&) const = default;
  };
  struct Open {
    std::int64_t server = 0;
    bool operator==(const Open&) const = default;
  };
  struct ViewText {
    std::int64_t server = 0;
    std::int64_t channel = 0;
    bool operator==(const ViewText&) const = default;
  };
  struct LoadOlder {
    std::int64_t channel = 0;
    bool operator==(const LoadOlder&) const = default;
  };
  struct Send {
    std::int64_t server = 0;
    std::int64_t channel = 0;
    std::string text;  // as sent: the executor trims and cuts it
    bool operator==(const Send&) const = default;
  };
  struct DeleteMessage {
    std::int64_t channel = 0;
    std::int64_t id = 0;
    bool operator==(const DeleteMessage&) const = default;
  };
  struct Report {
    std::int64_t id = 0;
    bool operator==(const Report&) const = default;
  };
  struct Join {
    std::int64_t server = 0;
    std::int64_t channel = 0;
    bool operator==(const Join&) const = default;
  };
  struct Leave {
    bool operator==(const Leave&) const = default;
  };
  struct Mute {
    bool on = false;
    bool operator==(const Mute&) const = default;
  };
  struct Deafen {
    bool on = false;
    bool operator==(const Deafen&) const = default;
  };
  struct Person {
    std::int64_t uid = 0;
    std::optional<std::uint16_t> volume;  // percent; absent keeps the person's current value
    std::optional<bool> muted;
    bool operator==(const Person&) const = default;
  };
  struct Kick {
    std::int64_t server = 0;
    std::int64_t uid = 0;
    bool operator==(const Kick&) const = default;
  };
  struct Ban {
    std::int64_t server = 0;
    std::int64_t uid = 0;
    bool operator==(const Ban&) const = default;
  };
  struct Unban {
    std::int64_t server = 0;
    std::int64_t uid = 0;
    bool operator==(const Unban&) const = default;
  };
  struct MoveUser {
    std::int64_t server = 0;
    std::int64_t uid = 0;
    std::int64_t channel = 0;
    bool operator==(const MoveUser&) const = default;
  };
  struct AddChannel {
    std::int64_t server = 0;
    std::string name;
    bool voice = false;
    bool operator==(const AddChannel&) const = default;
  };
  struct RenameChannel {
    std::int64_t server = 0;
    std::int64_t channel = 0;
    bool voice = false;
    std::string name;
    bool operator==(const RenameChannel&) const = default;
  };
  struct DeleteChannel {
    std::int64_t server = 0;
    std::int64_t channel = 0;
    bool operator==(const DeleteChannel&) const = default;
  };
  struct Invite {
    std::int64_t server = 0;
    std::string name;
    bool operator==(const Invite&) const = default;
  };
  struct Answer {
    std::int64_t invite = 0;
    bool accept = false;
    bool operator==(const Answer&) const = default;
  };
  struct Withdraw {
    std::int64_t server = 0;
    std::int64_t invite = 0;
    bool operator==(const Withdraw&) const = default;
  };
  struct RemoveGuest {
    std::int64_t server = 0;
    std::int64_t uid = 0;
    bool operator==(const RemoveGuest&) const = default;
  };
  struct LeaveServer {
    std::int64_t server = 0;
    bool operator==(const LeaveServer&) const = default;
  };
  struct MoveRelay {
    std::int64_t server = 0;
    std::string relay;
    bool operator==(const MoveRelay&) const = default;
  };
  struct Ping {
    bool operator==(const Ping&) const = default;
  };
  struct Retry {
    std::int64_t server = 0;
    bool operator==(const Retry&) const = default;
  };
  struct Settings {
    squadcomm::Settings settings;  // as read, not sanitized
    bool operator==(const Settings&) const = default;
  };
  struct CaptureKey {
    bool on = false;
    bool operator==(const CaptureKey&) const = default;
  };
  struct PttSetup {
    bool operator==(const PttSetup&) const = default;
  };
  struct Loopback {
    bool on = false;
    bool operator==(const Loopback&) const = default;
  };
  struct MicTest {
    bool on = false;
    bool operator==(const MicTest&) const = default;
  };

  // The variants in the order of their indexes, 0 ("panel") to 31 ("mic_test").
  using Variant =
      std::variant<Panel, Open, ViewText, LoadOlder, Send, DeleteMessage, Report, Join, Leave, Mute, Deafen, Person,
                   Kick, Ban, Unban, MoveUser, AddChannel, RenameChannel, DeleteChannel, Invite, Answer, Withdraw,
                   RemoveGuest, LeaveServer, MoveRelay, Ping, Retry, Settings, CaptureKey, PttSetup, Loopback, MicTest>;

  Variant value;

  bool operator==(const Cmd&) const = default;
};

inline constexpr std::size_t kCmdVariants = std::variant_size_v<Cmd::Variant>;
// How deep the line that carries a command may nest objects and arrays, its outer value counting 1.
inline constexpr int kCmdLineMaxDepth = 128;

// The index of the variant whose "do" name is exactly `name` ("panel" 0 ... "mic_test" 31).
[[nodiscard]] std::optional<std::size_t> cmd_variant_index(std::string_view name);
// The "do" name of a variant index below kCmdVariants.
[[nodiscard]] std::string_view cmd_variant_name(std::size_t index);

// Reads a text holding one command and nothing else, nested at most kCmdLineMaxDepth deep.
[[nodiscard]] std::expected<Cmd, std::string> read_cmd(std::string_view text);

}  // namespace squadcomm
