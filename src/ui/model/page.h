#pragma once

#include <cstdint>

namespace vantor::ui {

// The window's pages, by the numbers that the start-up and the window share.
enum class Page : std::uint8_t {
  Play = 0,
  PatchNotes = 1,
  KnownIssues = 2,
  ReportBug = 3,
  Settings = 5,
  Tournaments = 6,
  TeamVoice = 7,
};

// No start page was asked for: the window opens on Play.
inline constexpr std::uint8_t kNoPage = 255;

// A screen number that names no screen (not a preview state name; before the first frame).
inline constexpr std::uint8_t kNoScreen = 255;

}  // namespace vantor::ui
