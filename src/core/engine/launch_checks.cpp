/*
 * Checks the files that starting the game relies on against the build's signed file list before
 * they are used, and turns each refusal into the player's sentence. check_start_file verifies one
 * listed file's SHA-256 and keeps the matched file open. read_eac_settings builds on it for
 * Settings.json and the setup program, then takes the product id from that same checked copy.
 * check_eac_installer adds every other file listed under EasyAntiCheat/ and the folder itself.
 * eac_install_failed_message turns the anti-cheat state into a sentence, or into none.
 */
#include "core/engine/launch_checks.h"

#include <array>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

#include "core/game/anticheat.h"
#include "core/game/game_start.h"

namespace vantor {
namespace {

// Appended to every refusal here, since verifying the files replaces whatever failed the check.
constexpr std::string_view kAdvice = "Use VERIFY FILES, then PLAY again.";
// Far more than a settings file holds; more is no settings file.
constexpr std::uint64_t kMaxSettingsBytes = 1024 * 1024;

// The whole checked file, read through the descriptor that was hashed.
std::optional<std::string> read_checked(MatchedFile& matched) {
  // Hashing has already read the descriptor, so it must go back to the start; a file whose
  // recorded size is already over the limit is refused without reading.
  if (matched.size > kMaxSettingsBytes || !matched.file.rewind()) return std::nullopt;
  std::string text;
  std::array<std::byte, 16384> block;
  while (true) {
    const auto n = matched.file.read(block);
    if (!n) return std::nullopt;
    // A read of zero bytes marks the end of the file.
    if (*n == 0) return text;
    text.append(reinterpret_cast<const char*>(block.data()), *n);
    // The limit is checked again as bytes arrive, so a file that reads longer than its recorded
    // size still stops here.
    if (text.size() > kMaxSettingsBytes) return std::nullopt;
  }
}

}  // namespace

std::expected<MatchedFile, std::string> check_start_file(const std::filesystem::path& install_folder,
                                                         const Manifest& manifest, std::string_view listed) {
  auto matched = check_file_sha256(install_folder, manifest, listed);
  if (matched) return std::move(*matched);
  const std::string name(listed);
  const FileCheckError& error = matched.error();
  switch (error.kind) {
    case FileCheckError::Kind::NotListed:
      return std::unexpected("This build's file list has no " + name + ", so Easy Anti-Cheat can't be started. " +
                             std::string(kAdvice));
    case FileCheckError::Kind::NoSha256:
      return std::unexpected(name + " can't be checked (the file list has no SHA-256 for it), so it was not started. " +
                             std::string(kAdvice));
    case FileCheckError::Kind::Missing:
      return std::unexpected(name + " is missing. " + std::string(kAdvice));
    case FileCheckError::Kind::Mismatch:
      return std::unexpected(name +
                             " is damaged: it isn't the file this build was published with, so it was not started. " +
                             std::string(kAdvice));
    case FileCheckError::Kind::Failed:
      // A failure caused by a link standing in the file's place gets that link's own sentence; any
      // other failure breaks out to the general message below.
      if (auto link = link_in_place_text(install_folder, listed)) return std::unexpected(std::move(*link));
      break;
  }
  // Reached by a Failed check with no link text, carrying the check's own error text.
  return std::unexpected(name + " couldn't be read (" + error.text + "), so it was not started. " +
                         std::string(kAdvice));
}

std::expected<EacSettings, std::string> read_eac_settings(const std::filesystem::path& install_folder,
                                                          const Manifest& manifest) {
  auto settings = check_start_file(install_folder, manifest, kEacSettingsPath);
  if (!settings) return std::unexpected(settings.error());
  // Both files are checked before the id is read, so a damaged setup program is refused even when
  // Settings.json is sound.
  auto setup = check_start_file(install_folder, manifest, kEacSetupPath);
  if (!setup) return std::unexpected(setup.error());
  // The id comes from the checked Settings.json itself, read while it is still held.
  const auto text = read_checked(*settings);
  // An unreadable or oversized Settings.json counts as having no id and gets the same message.
  const auto id = text ? parse_eac_product_id(*text) : std::nullopt;
  if (!id) {
    return std::unexpected("EasyAntiCheat/Settings.json has no product id. " + std::string(kAdvice));
  }
  return EacSettings{.setup_program = std::move(*setup), .product_id = *id};
}

std::expected<EacInstaller, std::string> check_eac_installer(const std::filesystem::path& install_folder,
                                                             const Manifest& manifest) {
  auto settings = read_eac_settings(install_folder, manifest);
  if (!settings) return std::unexpected(settings.error());
  EacInstaller installer{.product_id = settings->product_id};
  installer.setup.files.push_back({std::string(kEacSetupPath), std::move(settings->setup_program)});
  for (const auto& entry : manifest.files) {
    // The setup program was added first, so it is skipped here to avoid listing it twice. Only
    // paths under the folder count: "EasyAntiCheat/a.txt" is checked, "EasyAntiCheatX/a.txt" is
    // not.
    if (!entry.path.starts_with("EasyAntiCheat/") || entry.path == kEacSetupPath) continue;
    auto matched = check_start_file(install_folder, manifest, entry.path);
    if (!matched) return std::unexpected(matched.error());  // the files checked so far close here
    installer.setup.files.push_back({entry.path, std::move(*matched)});
  }
  // The folder itself must lie inside the install folder, beside the files checked in it.
  auto folder = check_inside_install_folder(install_folder, "EasyAntiCheat");
  if (!folder) {
    return std::unexpected("Easy Anti-Cheat's folder couldn't be read (" + folder.error() + "). " +
                           std::string(kAdvice));
  }
  installer.setup.folder = *folder;
  return installer;
}

std::optional<std::string> eac_install_failed_message(const EacState& state) {
  return std::visit(
      [](const auto& s) -> std::optional<std::string> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, eac_state::Declined>) {
          return "Easy Anti-Cheat wasn't installed, so Vantor can't start on the official servers. Press PLAY to be "
                 "asked again, or PLAY OFFLINE.";
        } else if constexpr (std::is_same_v<S, eac_state::Failed>) {
          return "Easy Anti-Cheat couldn't be installed (" + s.text +
                 "), so Vantor can't start on the official servers. Try PLAY again; if it keeps failing, use VERIFY "
                 "FILES.";
        } else if constexpr (std::is_same_v<S, eac_state::Blocked>) {
          return s.text;
        } else {
          // Any other state produces no message.
          return std::nullopt;
        }
      },
      state);
}

}  // namespace vantor
