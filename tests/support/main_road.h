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
#include <vector>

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
  // The channel's file list and its signature elsewhere (another download host's build); empty:
  // the road's own build on the service.
  std::string list_url;
  std::string signature_url;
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

 private:
  FakeService& service_;
  MainRoadOptions options_;
};

}  // namespace vantor::test
