#include "core/install/move_texts.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/player_texts.h"
#include "core/install/folder_texts.h"
#include "core/install/install_folder.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using C = FolderClass;
using W = SettleWords;

// Counts read as everywhere in the window: "1 file", "1,511 files".
std::string files_text(std::size_t count) {
  return count == 1 ? "1 file" : grouped_number_text(count) + " files";
}

// "1 of its files is" or "{count} of its files are".
std::string of_its_files(std::size_t count) {
  return count == 1 ? "1 of its files is" : grouped_number_text(count) + " of its files are";
}

std::string it_or_they(std::size_t count) {
  return count == 1 ? "it was" : "they were";
}

bool unproven(C c) {
  return c == C::Unproven || c == C::UnprovenBare;
}

// Whether the sentence named the folder just before: a folder name may be hundreds of characters
// long, so it is said once and then called "it".
enum class Named : std::uint8_t { NotYet, JustBefore };

// What is at the name of a folder that isn't usable, as a clause ("F can't be reached now").
std::string found(const fs::path& folder, C c, Named named = Named::NotYet) {
  const bool again = named == Named::JustBefore;
  switch (c) {
    case C::Missing:
      return (again ? "it" : folder.string()) + " isn't there now";
    case C::Different:
      return again ? "a different folder is there now" : "a different folder is at " + folder.string() + " now";
    case C::Link:
      return again ? "a link is there now" : "a link is at " + folder.string() + " now";
    default:
      break;
  }
  return (again ? "it" : folder.string()) + " can't be reached now";
}

// `lead` and why the folder isn't usable: "{lead}{joint}{found}." or, refused to the launcher,
// "{lead}. {the refusal's own sentence}". `named`: whether `lead` ends naming that folder.
std::string not_usable(const std::string& lead, std::string_view joint, const fs::path& folder, C c,
                       const platform::FolderRefusal& refusal, Named named = Named::NotYet) {
  if (c == C::Refused) return lead + ". " + folder_refusal_text(refusal, FolderUse::FoundGame);
  return lead + std::string(joint) + found(folder, c, named) + ".";
}

// What the player does about the folder of `side` when it isn't usable, and what the next start
// then does.
std::string advice(const SettleSpeech& s, MoveSide side, std::string_view then) {
  const bool from = side == MoveSide::From;
  const C c = from ? s.old_class : s.new_class;
  const std::string start = "start the launcher again " + std::string(then) + ".";
  switch (c) {
    case C::Missing:
      return " Connect its drive, or put the folder back at that name, and " + start;
    case C::Refused:
      // Said of a folder, or a link, that another user has: only they can give it back.
      switch ((from ? s.old_refusal : s.new_refusal).reason) {
        case platform::FolderRefusal::Reason::OwnedByOther:
          return " Ask them to give it to you, and " + start;
        case platform::FolderRefusal::Reason::LinkOfOther:
          return " Ask them to remove it, and " + start;
        default:
          break;
      }
      return " Let only your account change it, and " + start;
    case C::Different:
    case C::Link:
      // The drive that held the folder is connected: only the folder itself is missing.
      if (from ? s.old_on_its_drive : s.new_on_its_drive) {
        return " The launcher left it alone: put the move's folder back at that name, and " + start;
      }
      return " The launcher left it alone: connect the drive the move used, or put its folder back at that name, "
             "and " +
             start;
    default:
      break;
  }
  return " Connect it and " + start;
}

// Said first of a folder that is gone for good.
std::string gone(const fs::path& folder, C c) {
  if (c == C::GivenUp) return "The launcher forgot " + folder.string() + ", as you asked. ";
  if (c == C::File) return "A file is at " + folder.string() + " now, where the move's folder was. ";
  return "";
}

// Files at the game's names in a folder the record can't prove, or that the move didn't make.
std::string left_alone(const fs::path& folder, C c, std::size_t count, std::string_view which) {
  if (count == 0) return "";
  if (unproven(c)) {
    return " " + folder.string() + " holds " + files_text(count) + " at the game's names; " + it_or_they(count) +
           " left alone, as the move's record can't prove that folder is the " + std::string(which) + " one.";
  }
  return " " + folder.string() + " holds " + files_text(count) +
         " at the game's names that the move didn't leave "
         "there; " +
         it_or_they(count) + " left alone.";
}

// Said of the folder the settle left alone and remembers for a later start.
std::string left_where_it_is(const fs::path& folder, C c, std::string_view which) {
  if (c != C::Different && c != C::Link) return "";
  return " Its " + std::string(which) + " folder was left alone: " + found(folder, c) + ".";
}

// The player's files the move left in the folder it cleared: "The move left 2 files that aren't
// the game's in {folder}: saves/slot1.sav and shots/1.png."
std::string others_stayed(const fs::path& folder, const OtherFiles& others) {
  if (others.count == 0) return "";
  std::string names;
  const std::size_t shown = std::min(others.named.size(), others.count);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) names += i + 1 == shown && shown == others.count ? " and " : ", ";
    names += others.named[i];
  }
  if (shown < others.count) names += " and " + grouped_number_text(others.count - shown) + " more";
  return " The move left " + files_text(others.count) + (others.count == 1 ? " that isn't" : " that aren't") +
         " the game's in " + folder.string() + (names.empty() ? "." : ": " + names + ".");
}

std::string missing_there(std::size_t missing) {
  if (missing == 0) return "";
  return " " + of_its_files(missing) + " missing there; REPAIR fetches them.";
}

std::string undone(const SettleSpeech& s) {
  std::string text = gone(s.to, s.new_class);
  const bool new_kept_nothing =
      s.new_class == C::GivenUp || s.new_class == C::File ||
      (s.phase == MoveRecord::Phase::Moved && (s.new_class == C::ProvenBare || s.new_class == C::UnprovenBare));
  if (new_kept_nothing) {
    if (s.new_class == C::ProvenBare || s.new_class == C::UnprovenBare) {
      text += "The game's record in " + s.to.string() + " is gone. ";
    }
    text += "The game is in " + s.from.string();
    text += s.missing == 0 ? "." : ", but for " + files_text(s.missing) + "; REPAIR fetches them.";
  } else if (s.missing == 0) {
    text += "The move to " + s.to.string() + " was undone.";
  } else {
    text += "The move to " + s.to.string() + " was stopped, and the game is back in " + s.from.string() + " but for " +
            files_text(s.missing) + " that couldn't be put back; REPAIR fetches them.";
  }
  return text + left_alone(s.to, s.new_class, s.new_alone, "new") + left_where_it_is(s.to, s.new_class, "new");
}

std::string moved(const SettleSpeech& s) {
  std::string text = "The game was moved to " + s.to.string() + "." + missing_there(s.missing);
  text += left_alone(s.from, s.old_class, s.old_alone, "old") + left_where_it_is(s.from, s.old_class, "old");
  text += others_stayed(s.from, s.old_others);
  if (s.old_class == C::GivenUp) text += " The launcher forgot its old folder " + s.from.string() + ", as you asked.";
  if (s.old_class == C::File) text += " A file is at " + s.from.string() + " now, where its old folder was.";
  return text;
}

std::string adopted(const SettleSpeech& s) {
  std::string text = gone(s.from, s.old_class) + "The game is in " + s.to.string() + " now, as far as the move got";
  if (s.missing == 0) return text + ".";
  return text + ": " + of_its_files(s.missing) + " missing there; REPAIR fetches them.";
}

std::string waits_for_old(const SettleSpeech& s) {
  std::string text = gone(s.to, s.new_class);
  text += not_usable("The move to " + s.to.string() + " was cut short", ", and ", s.from, s.old_class, s.old_refusal);
  text += " That is the game's folder.";
  return text + advice(s, MoveSide::From, "to undo the move");
}

std::string waits_for_new(const SettleSpeech& s) {
  if (s.phase == MoveRecord::Phase::Moved) {
    return not_usable("The game was moved to " + s.to.string(), ", but ", s.to, s.new_class, s.new_refusal,
                      Named::JustBefore) +
           advice(s, MoveSide::To, "to finish the move");
  }
  if (s.old_class == C::GivenUp || s.old_class == C::File) {
    return gone(s.from, s.old_class) +
           not_usable("The rest of the game is in " + s.to.string(), ", but ", s.to, s.new_class, s.new_refusal,
                      Named::JustBefore) +
           advice(s, MoveSide::To, "to finish the move");
  }
  std::string text = not_usable("The move to " + s.to.string() + " was cut short", ", and ", s.to, s.new_class,
                                s.new_refusal, Named::JustBefore) +
                     advice(s, MoveSide::To, "to finish undoing the move");
  if (s.missing > 0) text += " Until then " + of_its_files(s.missing) + " missing in " + s.from.string() + ".";
  return text;
}

std::string moved_old_waits(const SettleSpeech& s) {
  std::string text = "The game was moved to " + s.to.string() + "." + missing_there(s.missing);
  if (s.old_class == C::Refused) {
    text += " " + folder_refusal_text(s.old_refusal, FolderUse::FoundGame);
  } else {
    text += " Its old folder " + found(s.from, s.old_class) + ".";
  }
  return text + advice(s, MoveSide::From, "to clear what's left of the game there");
}

std::string dropped(const SettleSpeech& s) {
  const std::string tail = ": the launcher deleted the record and changed nothing.";
  switch (s.words) {
    case W::NoGame:
      return "A folder move's record names " + s.from.string() + " as the game's folder, but no game is there" + tail;
    case W::NotAGameFolder:
      return "A folder move's record names " + (s.old_class == C::Impossible ? s.from : s.to).string() +
             ", which can't be the game's folder" + tail;
    default:
      break;
  }
  return gone(s.from, s.old_class) + gone(s.to, s.new_class) + "Neither " + s.from.string() + " nor " + s.to.string() +
         " holds the game now, so the launcher forgot the move.";
}

// What couldn't go: the record stays.
std::string left_behind(const SettleSpeech& s) {
  if (!s.left_in) return "";
  const fs::path& folder = *s.left_in == MoveSide::From ? s.from : s.to;
  std::string text;
  if (s.left_failed > 0) {
    text += " " + folder.string() + " still holds " + files_text(s.left_failed) +
            " that the move couldn't delete or put back (" + io_error_text(s.left_error) +
            "); the launcher tries again at its next start.";
  }
  if (s.left_kept > 0) {
    text += " " + folder.string() + " keeps " + files_text(s.left_kept) + " of the game's old files until their " +
            "copies in " + s.to.string() + " are whole again; a later start clears them then.";
  }
  return text;
}

}  // namespace

std::string settle_text(const SettleSpeech& s) {
  std::string text;
  switch (s.words) {
    case W::Undone:
      text = undone(s);
      break;
    case W::Moved:
      text = moved(s);
      break;
    case W::Adopted:
      text = adopted(s);
      break;
    case W::WaitsForOld:
      text = waits_for_old(s);
      break;
    case W::WaitsForNew:
      text = waits_for_new(s);
      break;
    case W::MovedOldWaits:
      text = moved_old_waits(s);
      break;
    case W::NoGame:
    case W::NotAGameFolder:
    case W::NeitherFolder:
      text = dropped(s);
      break;
  }
  return text + left_behind(s);
}

}  // namespace vantor
