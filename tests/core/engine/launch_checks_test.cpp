#include "core/engine/launch_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/hashes.h"
#include "support/temp_dir.h"

namespace vantor {
namespace launch_checks_test {

using test::sha256_hex;
using test::TempDir;
using test::write_file;

const std::string kId = "0123456789ABCDEF0123456789abcdef";

// An install folder with the bootstrapper and an Easy Anti-Cheat folder, and the file list
// that matches it.
struct EacInstall {
  EacInstall() {
    add("start_protected_game", "bootstrapper");
    add("EasyAntiCheat/Settings.json", R"({"productid":")" + kId + R"("})");
    add("EasyAntiCheat/Licenses/EULA.txt", "terms");
    add("EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe", "setup");
    add("bin/game", "game");
  }
  void add(const std::string& path, const std::string& content) {
    write_file(dir / path, content);
    manifest.files.push_back({.path = path, .sha256 = sha256_hex(content), .size = content.size()});
  }
  ManifestFile& entry(const std::string& path) {
    for (auto& f : manifest.files) {
      if (f.path == path) return f;
    }
    throw std::runtime_error("no entry " + path);
  }
  TempDir dir;
  Manifest manifest;
};

TEST(CheckStartFile, GivesThePlayersSentenceForEachFault) {
  const std::string advice = " Use VERIFY FILES, then PLAY again.";
  struct Case {
    const char* name;
    std::function<void(EacInstall&)> arrange;
    std::string error;
  } cases[] = {
      {"not listed",
       [](EacInstall& i) { std::erase_if(i.manifest.files, [](auto& f) { return f.path == "start_protected_game"; }); },
       "This build's file list has no start_protected_game, so Easy Anti-Cheat can't be started." + advice},
      {"no SHA-256",
       [](EacInstall& i) {
         i.entry("start_protected_game").sha256.clear();
         i.entry("start_protected_game").md5 = std::string(32, '0');
       },
       "start_protected_game can't be checked (the file list has no SHA-256 for it), so it was not started." + advice},
      {"missing", [](EacInstall& i) { std::filesystem::remove(i.dir / "start_protected_game"); },
       "start_protected_game is missing." + advice},
      {"damaged", [](EacInstall& i) { write_file(i.dir / "start_protected_game", "bootstrappex"); },
       "start_protected_game is damaged: it isn't the file this build was published with, so it was not started." +
           advice},
      {"a folder",
       [](EacInstall& i) {
         std::filesystem::remove(i.dir / "start_protected_game");
         std::filesystem::create_directory(i.dir / "start_protected_game");
       },
       "start_protected_game couldn't be read (not a plain file), so it was not started." + advice},
      // The check that replaces a link is named, not the one that can't read through it.
      {"a link to a matching copy",
       [](EacInstall& i) {
         std::filesystem::rename(i.dir / "start_protected_game", i.dir / "copy");
         std::filesystem::create_symlink(i.dir / "copy", i.dir / "start_protected_game");
       },
       "start_protected_game is a link, so the launcher won't start the game with it: a link can lead anywhere. "
       "VERIFY FILES replaces it with the game's own file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EacInstall install;
    c.arrange(install);
    auto checked = check_start_file(install.dir.path(), install.manifest, "start_protected_game");
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), c.error);
  }
  EacInstall install;
  auto checked = check_start_file(install.dir.path(), install.manifest, "start_protected_game");
  ASSERT_TRUE(checked.has_value());
  EXPECT_TRUE(checked->file.is_open());
}

TEST(CheckEacInstaller, ChecksEveryFileOfTheFolderSetupFirst) {
  EacInstall install;
  auto installer = check_eac_installer(install.dir.path(), install.manifest);
  ASSERT_TRUE(installer.has_value()) << installer.error();
  EXPECT_EQ(installer->product_id, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(installer->setup.folder, std::filesystem::canonical(install.dir.path()) / "EasyAntiCheat");
  std::vector<std::string> listed;
  for (const auto& f : installer->setup.files) {
    listed.push_back(f.listed_path);
    EXPECT_TRUE(f.file.file.is_open());
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe",
                                              "EasyAntiCheat/Settings.json", "EasyAntiCheat/Licenses/EULA.txt"}));
}

TEST(CheckEacInstaller, RefusesDamagedFilesAndAMissingProductId) {
  struct Case {
    const char* name;
    std::function<void(EacInstall&)> arrange;
    std::string error;
  } cases[] = {
      {"damaged licence", [](EacInstall& i) { write_file(i.dir / "EasyAntiCheat/Licenses/EULA.txt", "terns"); },
       "EasyAntiCheat/Licenses/EULA.txt is damaged: it isn't the file this build was published with, so it was not "
       "started. Use VERIFY FILES, then PLAY again."},
      {"missing setup",
       [](EacInstall& i) { std::filesystem::remove(i.dir / "EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe"); },
       "EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe is missing. Use VERIFY FILES, then PLAY again."},
      {"no product id",
       [](EacInstall& i) {
         std::erase_if(i.manifest.files, [](auto& f) { return f.path == "EasyAntiCheat/Settings.json"; });
         i.add("EasyAntiCheat/Settings.json", R"({"productid":"0123"})");
       },
       "EasyAntiCheat/Settings.json has no product id. Use VERIFY FILES, then PLAY again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EacInstall install;
    c.arrange(install);
    auto installer = check_eac_installer(install.dir.path(), install.manifest);
    ASSERT_FALSE(installer.has_value());
    EXPECT_EQ(installer.error(), c.error);
  }
}

TEST(EacInstallFailedMessage, SpeaksOnlyForStatesThatStopTheLaunch) {
  EXPECT_EQ(eac_install_failed_message(eac_state::None{}), std::nullopt);
  EXPECT_EQ(eac_install_failed_message(eac_state::Asking{}), std::nullopt);
  EXPECT_EQ(eac_install_failed_message(eac_state::Declined{}),
            "Easy Anti-Cheat wasn't installed, so Vantor can't start on the official servers. Press PLAY to be asked "
            "again, or PLAY OFFLINE.");
  EXPECT_EQ(eac_install_failed_message(eac_state::Failed{"the setup ended with code 3"}),
            "Easy Anti-Cheat couldn't be installed (the setup ended with code 3), so Vantor can't start on the "
            "official servers. Try PLAY again; if it keeps failing, use VERIFY FILES.");
  EXPECT_EQ(eac_install_failed_message(eac_state::Blocked{"text"}), "text");
}

}  // namespace launch_checks_test
}  // namespace vantor
