#pragma once

// What a check found of the game that other users of this computer can change. While a finding
// stands the game isn't started, online or offline; what the player can do about it depends on
// its kind, which is why the kind is kept beside the sentence.

#include <cstdint>
#include <string>
#include <string_view>

namespace vantor {

struct OpenFinding {
  enum class Kind : std::uint8_t {
    None = 0,
    // A folder of the player's own that others may write in (its mode or its access list): a run
    // closes it, so VERIFY FILES is the way out.
    OwnFolder,
    // A folder among the game's that belongs to another user, who may change what it holds
    // whatever its mode.
    TheirFolder,
    // An entry of another user's in one of the game's folders that isn't one of the game's files.
    TheirFile,
    // A link of another user's in one of the game's folders: they may point it anywhere.
    TheirLink,
    // A folder of the game lies deeper than the checks go, so nobody knows who can change it:
    // only taking it out of the game's folder helps.
    TooDeep,
    // The drive keeps no permissions of its own and leaves the game's files open to others: only
    // its mount options, or another drive, help.
    Drive,
    // The install folder itself, or a folder it lies in, is another user's or open to them: only
    // another folder helps.
    Around,
    // A link among the game's folders, the player's own too: what it leads to may be a folder others
    // can change, and who can is decided where it leads. Setting it aside moves the link itself
    // out, nothing it leads to; a run removes one on the way of the game's files.
    Link,
    // A file of the player's own among the game's that others may write in (its mode or its access
    // list): a run closes it, so VERIFY FILES is the way out.
    OwnFile,
  };
  Kind kind = Kind::None;
  std::string text;   // the player's sentence, naming what was found and what helps
  std::string place;  // below the install folder, '/' between names; empty: the install folder
  std::string owner;  // TheirFolder, TheirFile, TheirLink, Link: the account name of whose it is
  // TheirFolder, TheirFile, TheirLink, Link: the launcher can set it aside (move it out of the game's
  // folders into its own, see `set_aside_found`) without touching what is in it: the folder that
  // holds it is the player's own, and nothing else stands in the way of the move.
  bool can_set_aside = false;
  // Link: it lies on the way to a listed file (or stands at one), so a repair removes it, as its
  // sentence says; a link elsewhere among the game's folders is no repair's business.
  bool repair_removes = false;

  // Another user's entry, which only setting it aside or its owner takes out of the game.
  [[nodiscard]] bool theirs() const {
    return kind == Kind::TheirFolder || kind == Kind::TheirFile || kind == Kind::TheirLink;
  }

  // An entry setting aside can take out of the game's folders: another user's, or a link.
  [[nodiscard]] bool movable() const { return theirs() || kind == Kind::Link; }

  // Found by a look at one entry (the quick check's at a listed file, the walk's in a folder it
  // lists) rather than at a folder: it stands while a look at that entry still finds it.
  [[nodiscard]] bool of_an_entry() const {
    return kind == Kind::TheirFile || kind == Kind::TheirLink || kind == Kind::Link || kind == Kind::OwnFile;
  }

  [[nodiscard]] bool empty() const { return kind == Kind::None; }
  friend bool operator==(const OpenFinding&, const OpenFinding&) = default;
};

// The kind's name in the install state ("own_folder", "their_folder", ...), and back; a name this
// launcher doesn't know reads as OwnFolder, whose way out (a check) is always safe to offer.
[[nodiscard]] std::string_view open_kind_name(OpenFinding::Kind kind);
[[nodiscard]] OpenFinding::Kind open_kind_named(std::string_view name);

}  // namespace vantor
