#include "core/install/move_table.h"

#include <cstdint>
#include <initializer_list>

namespace vantor {
namespace {

using C = FolderClass;
using A = SettleAction;
using W = SettleWords;
using Phase = MoveRecord::Phase;

// A set of folder classes, written as a list in the table.
class Classes {
 public:
  constexpr Classes(std::initializer_list<C> classes) {
    for (const C c : classes) bits_ |= bit(c);
  }
  [[nodiscard]] constexpr bool has(C c) const { return (bits_ & bit(c)) != 0; }

 private:
  static constexpr std::uint32_t bit(C c) { return 1U << static_cast<unsigned>(c); }
  std::uint32_t bits_ = 0;
};

// The folders a move's record may prove, and what it can't use (yet).
constexpr Classes kAny = {C::Proven,  C::ProvenBare, C::Unproven, C::UnprovenBare, C::Missing, C::Unreachable,
                          C::Refused, C::Different,  C::Link,     C::File,         C::GivenUp, C::Impossible};
constexpr Classes kHoldsGame = {C::Proven, C::Unproven};
constexpr Classes kBare = {C::ProvenBare, C::UnprovenBare};
constexpr Classes kGone = {C::File, C::GivenUp};
// Not usable now, but it may come back as it was: waited for while it holds the game.
constexpr Classes kAway = {C::Missing, C::Unreachable, C::Refused, C::Different, C::Link};
// The same, where its drive may merely be out (or not the player's to change): a wait is worth
// the player's while even when the folder holds only what the move left.
constexpr Classes kOut = {C::Unreachable, C::Refused};
// Not usable now, and, where nothing of the game depends on it, most likely gone: remembered
// as a leftover instead of waited for.
constexpr Classes kElsewhere = {C::Missing, C::Different, C::Link};

// A set of phases.
class Phases {
 public:
  constexpr Phases(std::initializer_list<Phase> phases) {
    for (const Phase p : phases) bits_ |= 1U << static_cast<unsigned>(p);
  }
  [[nodiscard]] constexpr bool has(Phase p) const { return (bits_ & (1U << static_cast<unsigned>(p))) != 0; }

 private:
  std::uint32_t bits_ = 0;
};

constexpr Phases kEveryPhase = {Phase::Starting, Phase::Moving, Phase::Moved};

struct Row {
  Phases phases;
  Classes old_folder;
  Classes new_folder;
  SettleCell cell;
};

constexpr auto kOld = CellFolder::Old;
constexpr auto kNew = CellFolder::New;

// The first row that matches decides. Reading down: a name that can't be the game's drops the
// record; before any file moved only the records go; before the commit the game counts as in the
// old folder, after it as in the new one, and a folder the game depends on that isn't usable is
// waited for, while one that holds only what the move left is remembered (or, where its drive may
// merely be out, waited for while the game plays from the other).
constexpr Row kRows[] = {
    // phases, old folder, new folder: the cell
    {kEveryPhase, {C::Impossible}, kAny, {.action = A::Drop, .words = W::NotAGameFolder}},
    {kEveryPhase, kAny, {C::Impossible}, {.action = A::Drop, .words = W::NotAGameFolder}},

    {{Phase::Starting},
     kAny,
     {C::Missing, C::Unreachable, C::Refused, C::Different, C::Link},
     {.action = A::Abandon, .game = kOld, .remember = kNew, .words = W::Undone}},
    {{Phase::Starting}, kAny, kAny, {.action = A::Abandon, .game = kOld, .words = W::Undone}},

    {{Phase::Moving}, kAway, kAny, {.action = A::Wait, .waits = kOld, .words = W::WaitsForOld}},
    {{Phase::Moving}, kBare, kAny, {.action = A::Drop, .words = W::NoGame}},
    {{Phase::Moving}, kGone, kHoldsGame, {.action = A::Adopt, .game = kNew, .words = W::Adopted}},
    {{Phase::Moving}, kGone, kAway, {.action = A::Wait, .waits = kNew, .words = W::WaitsForNew}},
    {{Phase::Moving}, kGone, kAny, {.action = A::Drop, .words = W::NeitherFolder}},
    {{Phase::Moving},
     kHoldsGame,
     kOut,
     {.action = A::WaitPlayingOldIfWhole, .waits = kNew, .game = kOld, .words = W::WaitsForNew}},
    {{Phase::Moving},
     kHoldsGame,
     kElsewhere,
     {.action = A::UndoIfWhole, .waits = kNew, .game = kOld, .remember = kNew, .words = W::Undone}},
    {{Phase::Moving}, kHoldsGame, kAny, {.action = A::Undo, .game = kOld, .words = W::Undone}},

    {{Phase::Moved}, kAny, kAway, {.action = A::Wait, .waits = kNew, .words = W::WaitsForNew}},
    {{Phase::Moved}, kOut, kHoldsGame, {.action = A::Wait, .waits = kOld, .game = kNew, .words = W::MovedOldWaits}},
    {{Phase::Moved}, kElsewhere, kHoldsGame, {.action = A::Finish, .game = kNew, .remember = kOld, .words = W::Moved}},
    {{Phase::Moved}, kAny, kHoldsGame, {.action = A::Finish, .game = kNew, .words = W::Moved}},
    {{Phase::Moved}, kHoldsGame, kAny, {.action = A::Undo, .game = kOld, .words = W::Undone}},
    {{Phase::Moved}, kAway, kAny, {.action = A::Wait, .waits = kOld, .words = W::WaitsForOld}},
    {{Phase::Moved}, kAny, kAny, {.action = A::Drop, .words = W::NeitherFolder}},
};

}  // namespace

std::string_view folder_class_name(FolderClass c) {
  switch (c) {
    case C::Proven:
      return "proven";
    case C::ProvenBare:
      return "proven_bare";
    case C::Unproven:
      return "unproven";
    case C::UnprovenBare:
      return "unproven_bare";
    case C::Missing:
      return "missing";
    case C::Unreachable:
      return "unreachable";
    case C::Refused:
      return "refused";
    case C::Different:
      return "different";
    case C::Link:
      return "link";
    case C::File:
      return "file";
    case C::GivenUp:
      return "given_up";
    case C::Impossible:
      return "impossible";
  }
  return "?";
}

std::string_view settle_action_name(SettleAction a) {
  switch (a) {
    case A::Abandon:
      return "abandon";
    case A::Undo:
      return "undo";
    case A::UndoIfWhole:
      return "undo_if_whole";
    case A::Finish:
      return "finish";
    case A::Adopt:
      return "adopt";
    case A::Wait:
      return "wait";
    case A::WaitPlayingOldIfWhole:
      return "wait_playing_old_if_whole";
    case A::Drop:
      return "drop";
  }
  return "?";
}

SettleCell decide_settle(MoveRecord::Phase phase, FolderClass old_folder, FolderClass new_folder) {
  for (const Row& row : kRows) {
    if (row.phases.has(phase) && row.old_folder.has(old_folder) && row.new_folder.has(new_folder)) return row.cell;
  }
  // The last row of each phase matches every pair.
  return {.action = A::Drop, .words = W::NeitherFolder};
}

}  // namespace vantor
