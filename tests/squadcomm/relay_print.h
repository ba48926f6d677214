/*
 * Defines `PrintTo` overloads that gtest finds by argument-dependent lookup in namespace
 * `squadcomm`. Each prints the variant's alternative name and the fields that tell two values
 * apart, instead of raw bytes.
 */
#pragma once

// Readable failure messages for the relay's messages and reads (gtest prints bytes otherwise).

#include <ostream>
#include <variant>

#include "squadcomm/relay_link.h"
#include "squadcomm/relay_messages.h"

namespace squadcomm {

// `kNames` is indexed by `message.index()`, so its order must match the order of `RelayIn`'s
// alternatives. Reordering or adding alternatives without updating it prints wrong names or
// indexes past the array. Presence prints only its channel count, and alternatives without fields
// print only their name.
inline void PrintTo(const RelayIn& message, std::ostream* os) {
  static constexpr const char* kNames[] = {"Hello",     "Presence", "Text",  "Kicked", "MovedTo",
                                           "Reconnect", "Replaced", "Error", "Unknown"};
  *os << kNames[message.index()];
  if (const auto* hello = std::get_if<relay_in::Hello>(&message)) {
    *os << "{uid " << hello->uid << ", server " << hello->server << "}";
  } else if (const auto* presence = std::get_if<relay_in::Presence>(&message)) {
    *os << "{" << presence->channels.size() << " channels}";
  } else if (const auto* text = std::get_if<relay_in::Text>(&message)) {
    *os << "{channel " << text->channel << ", id " << text->id << ", uid " << text->uid << "}";
  } else if (const auto* moved = std::get_if<relay_in::MovedTo>(&message)) {
    *os << "{channel " << moved->channel << "}";
  } else if (const auto* error = std::get_if<relay_in::Error>(&message)) {
    *os << "{\"" << error->text << "\"}";
  } else if (const auto* unknown = std::get_if<relay_in::Unknown>(&message)) {
    *os << "{\"" << unknown->tag << "\"}";
  }
}

// Text shows its full size but only its first 60 bytes. The final branch treats every remaining
// alternative as Ended and prints its words through `end_words` with the player wording;
// `std::get` would throw if another alternative were added and reached it.
inline void PrintTo(const LinkRead& read, std::ostream* os) {
  if (const auto* text = std::get_if<link_read::Text>(&read)) {
    *os << "Text{" << text->text.size() << " bytes: \"" << text->text.substr(0, 60) << "\"}";
  } else if (const auto* binary = std::get_if<link_read::Binary>(&read)) {
    *os << "Binary{" << binary->bytes.size() << " bytes}";
  } else if (std::holds_alternative<link_read::Nothing>(read)) {
    *os << "Nothing";
  } else if (std::holds_alternative<link_read::Control>(read)) {
    *os << "Control";
  } else {
    *os << "Ended{\"" << end_words(std::get<link_read::Ended>(read).words, WordsFor::Player) << "\"}";
  }
}

}  // namespace squadcomm
