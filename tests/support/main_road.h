#pragma once

// The launcher's main road on one fake service: the service's sign-in, account, launcher
// document, download token and game session, and the download host with one signed build
// whose start file is the stand-in game. The end-to-end test drives a window over it, and the
// road program (tests/road) serves it to a launcher that a person drives.
//
//   test::FakeService service;
//   test::MainRoad road(service, {.game_actions = {"wait:" + release.string()}});
//   setenv("VANTOR_API", service.base_url().c_str(), 1);

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "support/fake_service.h"

namespace vantor::test {

struct MainRoadOptions {
  std::string login = "rook";
  std::string password = "vantor-road";
  // When set, a right password is answered with a code step of the authenticator app, and this
  // code (with the step's ticket) completes the sign-in.
  std::string two_factor_code;
  std::string version = "1.0.0";
  // The stand-in game's actions (tests/fake_game), given to it as the build's start arguments.
  std::vector<std::string> game_actions;
  // Size of the build's data file, which makes the download take a while.
  std::uint64_t data_bytes = 1024 * 1024;
  // Small files beside the data file ("data/pieces/NNNN.pak", 1 to 4 KiB each), for a build of
  // many files.
  std::size_t pieces = 0;
  // When set, the build also lists "readme.txt" at its root, with these bytes.
  std::string readme;
  // More files the build lists (after the readme): path and bytes.
  std::vector<std::pair<std::string, std::string>> added;
  // The channel's file list and its signature elsewhere (another download host's build); empty:
  // the road's own build on the service.
  std::string list_url;
  std::string signature_url;
  // When not empty, the launcher document offers these bytes as launcher `launcher_version` for
  // "linux", signed by the built-in test key as the vendor signs an update: required (the
  // document's minimum is that version) when `launcher_required`.
  std::string launcher_program;
  std::string launcher_version = "99.0.0";
  bool launcher_required = false;
  // The document offers it no more once it was fetched, as a vendor's does once a build is
  // replaced: the same program offered as a newer version would otherwise be offered to itself.
  bool launcher_offered_once = false;
  // Whether the build lists its data file (a later build may leave it out), and whether online play
  // needs this build.
  bool lists_data_file = true;
  bool required = false;
};

class MainRoad {
 public:
  // Scripts `service`; the built-in test key signs the build (VANTOR_TEST_KEYS builds only).
  MainRoad(FakeService& service, MainRoadOptions options);

  [[nodiscard]] const MainRoadOptions& options() const { return options_; }
  // The build's files as listed: the start file first.
  [[nodiscard]] static constexpr const char* start_file() { return "bin/vantor-game"; }
  [[nodiscard]] static constexpr const char* data_file() { return "data/world.pak"; }
  // Where the offered launcher is served.
  [[nodiscard]] static constexpr const char* launcher_path() { return "/dl/vantor-launcher"; }

 private:
  // The document's "launcher" object offering `launcher_program`.
  json::Value launcher_offer();

  FakeService& service_;
  MainRoadOptions options_;
};

}  // namespace vantor::test
