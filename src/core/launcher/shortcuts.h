#pragma once

// The launcher's three shortcuts to itself: on the desktop, in the applications menu, and among
// the programs started when the player signs in (that one starts the launcher minimised).

#include <filesystem>
#include <string_view>

#include "platform/environment.h"

namespace vantor {

enum class ShortcutKind { Desktop, Menu, Autostart };

inline constexpr ShortcutKind kAllShortcutKinds[] = {ShortcutKind::Desktop, ShortcutKind::Menu,
                                                     ShortcutKind::Autostart};

// "Desktop", "Menu", "Autostart": the kind as log lines name it.
[[nodiscard]] std::string_view shortcut_kind_text(ShortcutKind kind);

// Makes sure the kind's shortcut to `target` exists (`wanted`) or doesn't. A wanted shortcut is
// written afresh on every call, replacing whatever file has its name; an unwanted one is
// deleted only when it is a plain file. Every failure is logged (WARN) and swallowed: the next
// call tries again. Holds no lock; touches only the file system.
void set_shortcut(ShortcutKind kind, bool wanted, const std::filesystem::path& target);
// The same with the user's folders taken from `env`.
void set_shortcut(ShortcutKind kind, bool wanted, const std::filesystem::path& target, const platform::EnvLookup& env);

}  // namespace vantor
