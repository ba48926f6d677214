#include "squadcomm/ipc_session.h"

#include <array>
#include <utility>
#include <variant>

#include "base/utf8.h"
#include "squadcomm/ipc_messages.h"

namespace squadcomm {

namespace {

class LinkErrorCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "game-panel link"; }
  [[nodiscard]] std::string message(int value) const override {
    switch (static_cast<LinkError>(value)) {
      case LinkError::Closed:
        return "closed";
      case LinkError::LineTooLong:
        return "a line over 4 MB";
    }
    return "game-panel link error " + std::to_string(value);
  }
};

// Nothing new has come within the read's time-out: not a failure of the link.
bool is_quiet_read(const std::error_code& error) {
  return error == std::errc::timed_out || error == std::errc::interrupted ||
         error == std::errc::resource_unavailable_try_again || error == std::errc::operation_would_block;
}

// Compares every byte, whatever the first difference, so that the time taken tells nothing of
// how much of a guessed token was right.
bool same_token(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

bool accepts_hello(std::string_view line, std::string_view expected_token) {
  const auto message = read_to_launcher(line);
  if (!message) return false;
  const auto* hello = std::get_if<ToLauncher::Hello>(&message->value);
  return hello != nullptr && hello->version == kPanelProtocolVersion && same_token(hello->token, expected_token);
}

}  // namespace

const std::error_category& link_error_category() {
  static const LinkErrorCategory category;
  return category;
}

std::error_code make_error_code(LinkError error) {
  return {static_cast<int>(error), link_error_category()};
}

void set_panel_token(PanelTokenSlot& slot, std::string_view token) {
  *slot.lock() = std::string(token);
}

std::expected<std::vector<std::string>, std::error_code> read_lines(std::string& buffer,
                                                                    vantor::platform::LoopbackStream& socket) {
  std::array<char, kPanelReadChunk> chunk;
  const auto received = socket.receive(chunk);
  if (!received) {
    if (is_quiet_read(received.error())) return {};
    return std::unexpected(received.error());
  }
  if (*received == 0) return std::unexpected(make_error_code(LinkError::Closed));

  // What the buffer held already has no line feed: only the new bytes are searched.
  const std::size_t searched = buffer.size();
  buffer.append(chunk.data(), *received);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = buffer.find('\n', searched); end != std::string::npos; end = buffer.find('\n', start)) {
    const std::string_view line(buffer.data() + start, end - start);
    lines.push_back(vantor::is_valid_utf8(line) ? std::string(line) : vantor::to_valid_utf8(line));
    start = end + 1;
  }
  buffer.erase(0, start);
  if (buffer.size() > kPanelLineLimit) return std::unexpected(make_error_code(LinkError::LineTooLong));
  return lines;
}

std::expected<void, std::error_code> serve_game_session(vantor::platform::LoopbackStream socket,
                                                        PanelTokenSlot& token_slot, const std::atomic<bool>& stop,
                                                        const PanelViewBuilder& build_view,
                                                        const PanelCmdHandler& on_cmd, const vantor::Clock& clock) {
  // The socket closes when it goes out of scope, on every way out.
  (void)socket.set_no_delay();  // without it views only arrive later
  if (auto set = socket.set_write_timeout(kPanelSendTimeout); !set) return set;
  if (auto set = socket.set_read_timeout(kPanelReceiveTimeout); !set) return set;

  // The hello: the first line, whatever comes with it in the same read. The stop flag waits
  // for this to end (by a line or by the deadline).
  std::string buffer;
  std::string first_line;
  const auto hello_deadline = clock.now() + kPanelHelloTimeout;
  for (;;) {
    if (clock.now() > hello_deadline) return {};
    auto lines = read_lines(buffer, socket);
    if (!lines) return std::unexpected(lines.error());
    if (!lines->empty()) {
      first_line = std::move(lines->front());
      break;
    }
  }
  // Read once: a token set later (the next game start) holds only for later connections.
  const std::string expected_token = token_slot.read();
  if (!accepts_hello(first_line, expected_token)) {
    (void)socket.send_all(encode_game_line(ToGame{ToGame::Denied{}}));
    return {};
  }
  if (auto sent = socket.send_all(encode_game_line(ToGame{ToGame::Welcome{}})); !sent) return sent;

  // Linked. The first cycle considers a view at once; so does each cycle after a command.
  std::string last_text;
  auto last_view = clock.now() - kPanelViewInterval;
  for (;;) {
    if (stop.load()) return {};
    auto lines = read_lines(buffer, socket);
    if (!lines) return std::unexpected(lines.error());
    for (const std::string& line : *lines) {
      auto message = read_to_launcher(line);
      if (!message) continue;  // a line that is no message, and a later hello, are ignored
      if (auto* cmd = std::get_if<ToLauncher::Cmd>(&message->value)) {
        on_cmd(std::move(cmd->cmd));
        last_view = clock.now() - kPanelViewInterval;
      }
    }
    const auto now = clock.now();
    if (now - last_view < kPanelViewInterval) continue;
    last_view = now;
    std::string text = serialize_to_game(ToGame{ToGame::View{build_view()}});
    if (text == last_text) continue;
    if (auto sent = socket.send_all(text); !sent) return sent;
    if (auto sent = socket.send_all("\n"); !sent) return sent;
    last_text = std::move(text);
  }
}

}  // namespace squadcomm
