/*
 * Builds the texts for an elevated Windows step that runs Easy Anti-Cheat's setup from a protected
 * folder under Program Files. write_setup_step writes a cmd script: it makes the folders, copies
 * each listed file, checks each copy's SHA-256 with certutil and findstr, then runs the setup.
 * write_verify_step writes the elevated cmd.exe command line: it recreates the protected folder,
 * copies the script into it, checks the script's hash and runs it from Easy Anti-Cheat's folder.
 * Every folder, name, operation and hash is checked before it is written into quoted cmd text, and
 * each refusal is a sentence for the player. explain_step_exit_code turns the step's exit code
 * into a sentence.
 */
#include "core/game/step_texts.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/ascii.h"
#include "base/utf8.h"

namespace vantor {
namespace {

// Both limits match cmd's longest line, which the length message below also names.
constexpr std::size_t kMaxScriptLine = 8191;
constexpr std::size_t kMaxCommandLine = 8191;
// The verbatim path prefix `\\?\`. Folders have it stripped before use, and command-line text that
// still starts with it is refused.
constexpr std::string_view kVerbatimPrefix = "\\\\?\\";
constexpr std::string_view kMoveAdvice = "Move Vantor (SETTINGS \u203A MOVE) into a folder without % in its path";

std::string unicode_escape(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
  return buf;
}

// The escapes that quoted texts and characters share; `quote` is the one quote escaped.
std::string escaped(char32_t c, char quote) {
  switch (c) {
    case '\0':
      return "\\0";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '\n':
      return "\\n";
    case '\\':
      return "\\\\";
    default:
      break;
  }
  // Only the quote that encloses the text is escaped, so a '"' inside single quotes stays as it
  // is.
  if (c == static_cast<char32_t>(quote)) return std::string("\\") + quote;
  // Control characters without a short escape above are written as their code point in hex.
  if (is_control_char(c)) return unicode_escape(c);
  std::string out;
  append_utf8(out, c);
  return out;
}

std::string quoted_char(char32_t c) {
  return "'" + escaped(c, '\'') + "'";
}

std::string_view without_verbatim_prefix(std::string_view path) {
  if (path.starts_with(kVerbatimPrefix)) path.remove_prefix(kVerbatimPrefix.size());
  return path;
}

std::string_view without_trailing_backslashes(std::string_view path) {
  while (path.ends_with('\\')) path.remove_suffix(1);
  return path;
}

// Windows' folder as the script and command line write it.
std::string system_folder_text(const StepFolders& folders) {
  return std::string(without_trailing_backslashes(without_verbatim_prefix(folders.windows_folder)));
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, is_hex_digit);
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é", which takes two bytes,
// counts as one.
std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

// Folders that the script writes must pass both the command-line check and plain ASCII.
std::expected<void, std::string> check_plain_folder(std::string_view what, std::string_view path) {
  if (auto ok = check_command_line_text(what, path); !ok) return ok;
  if (!is_ascii(path)) {
    return std::unexpected(std::string(what) + " (" + std::string(path) +
                           ") isn't plain ASCII, which the elevated step's script needs");
  }
  return {};
}

// Parts like "Win64" or "x (1)" pass. An empty part, ".", "..", and a part ending in a space or
// dot (such as "a b.") are refused, as is any character outside the listed set.
bool is_plain_name_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  if (part.ends_with(' ') || part.ends_with('.')) return false;
  return std::ranges::all_of(part, [](char c) {
    return is_ascii_alnum(c) || c == ' ' || c == '(' || c == ')' || c == '+' || c == '-' || c == '.' || c == '_';
  });
}

std::string backslashed(std::string_view relative_name) {
  std::string out(relative_name);
  std::ranges::replace(out, '/', '\\');
  return out;
}

}  // namespace

// Used in messages: a"b becomes "a\"b", with the enclosing quotes added.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) out += escaped(decode_utf8(text, pos), '"');
  return out + "\"";
}

// For example, a Program Files folder of `\\?\C:\Program Files\` becomes `C:\Program Files\` with
// the leaf joined by one backslash.
std::string protected_folder_name(const StepFolders& folders) {
  return std::string(without_trailing_backslashes(without_verbatim_prefix(folders.program_files))) + "\\" +
         std::string(kProtectedFolderLeaf);
}

std::expected<void, std::string> check_command_line_text(std::string_view what, std::string_view value) {
  if (value.empty() || value.starts_with(kVerbatimPrefix)) {
    return std::unexpected(std::string(what) + " can't be written on the elevated command line");
  }
  std::size_t pos = 0;
  while (pos < value.size()) {
    const char32_t c = decode_utf8(value, pos);
    // A '"' would end the quoted argument, and cmd expands '%' as a variable, so both are refused
    // along with control characters.
    if (is_control_char(c) || c == '"' || c == '%') {
      return std::unexpected(std::string(what) + " (" + std::string(value) + ") has a " + quoted_char(c) +
                             " in it, which the elevated step doesn't take. " + std::string(kMoveAdvice));
    }
  }
  return {};
}

std::expected<void, std::string> check_step_operation(std::string_view operation) {
  // All characters must be ASCII letters, digits, space, '-' or '/'. An empty operation passes,
  // since all_of is true on empty input.
  const bool plain =
      std::ranges::all_of(operation, [](char c) { return is_ascii_alnum(c) || c == ' ' || c == '-' || c == '/'; });
  if (!plain) return std::unexpected(quoted_text(operation) + " isn't an operation for the setup");
  return {};
}

std::expected<std::vector<StepFile>, std::string> check_step_files(std::span<const StepFileEntry> files) {
  std::vector<StepFile> checked;
  std::set<std::string> seen;  // relative names in ASCII lower case
  bool has_setup = false;
  for (const auto& file : files) {
    const std::string& path = file.listed_path;
    if (!path.starts_with(kEacFolderPrefix)) return std::unexpected(path + " isn't in EasyAntiCheat/");
    const std::string_view rest = std::string_view(path).substr(kEacFolderPrefix.size());
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = rest.find('/', start);
      // Each part between slashes is checked, so a doubled or trailing slash gives an empty part
      // and is refused.
      if (!is_plain_name_part(rest.substr(start, slash == std::string_view::npos ? slash : slash - start))) {
        return std::unexpected(path + " can't be written in the elevated step's script");
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    if (!is_sha256_hex(file.sha256)) return std::unexpected(path + "'s hash isn't a SHA-256");
    // Names are compared in lower case, as Windows treats them: "Setup.exe" and "setup.exe" are
    // one file listed twice.
    if (!seen.insert(ascii_lower(rest)).second) return std::unexpected(path + " is listed twice");
    has_setup = has_setup || rest == kSetupProgramName;
    checked.push_back({std::string(rest), ascii_lower(file.sha256), file.size});
  }
  if (!has_setup) return std::unexpected("the file list has no EasyAntiCheat/" + std::string(kSetupProgramName));
  return checked;
}

std::expected<std::string, std::string> write_setup_step(const StepFolders& folders,
                                                         std::span<const StepFileEntry> files,
                                                         std::string_view operation) {
  const std::string sys = system_folder_text(folders);
  if (auto ok = check_plain_folder("Windows' folder", sys); !ok) return std::unexpected(ok.error());
  const std::string prot = protected_folder_name(folders);
  if (auto ok = check_plain_folder("the protected folder", prot); !ok) return std::unexpected(ok.error());
  if (auto ok = check_step_operation(operation); !ok) return std::unexpected(ok.error());
  auto checked = check_step_files(files);
  if (!checked) return std::unexpected(checked.error());

  // For "a\b\c.bin" the set gets "a" and "a\b". Because a prefix sorts before its extensions, a
  // parent folder is always made before its children.
  std::set<std::string> subfolders;  // ordered by their bytes
  for (const auto& file : *checked) {
    const std::string rel = backslashed(file.relative_name);
    for (std::size_t cut = rel.find('\\'); cut != std::string::npos; cut = rel.find('\\', cut + 1)) {
      subfolders.insert(rel.substr(0, cut));
    }
  }

  const std::string dest = prot + "\\EasyAntiCheat";
  std::vector<std::string> lines;
  lines.push_back("@echo off");
  lines.push_back("(mkdir \"" + dest + "\" || exit 61001)");
  for (const auto& sub : subfolders) lines.push_back("(mkdir \"" + dest + "\\" + sub + "\" || exit 61001)");
  for (const auto& file : *checked) {
    const std::string rel = backslashed(file.relative_name);
    // Empty files are created with `type nul` instead of copied, and the hash loop below skips
    // them.
    if (file.size != 0) {
      // The source is relative to the current folder; the verify command changes to Easy
      // Anti-Cheat's folder before it runs the script.
      lines.push_back("(copy /b /y \"" + rel + "\" \"" + dest + "\\" + rel + "\" >nul || exit 61002)");
    } else {
      lines.push_back("(type nul >\"" + dest + "\\" + rel + "\" || exit 61002)");
    }
  }
  lines.push_back("(cd /d \"" + sys + "\" || exit 61003)");
  for (const auto& file : *checked) {
    if (file.size == 0) continue;
    const std::string rel = backslashed(file.relative_name);
    // Every file reuses the same sha256.txt, so each findstr sees only the hash just computed.
    lines.push_back("(\"" + sys + "\\certutil.exe\" -hashfile \"" + dest + "\\" + rel + "\" SHA256 >\"" + prot +
                    "\\sha256.txt\" || exit 61003)");
    // /l /x /i needs a whole line equal to the expected hash, in any letter case.
    lines.push_back("(\"" + sys + "\\findstr.exe\" /l /x /i /c:\"" + file.sha256 + "\" \"" + prot +
                    "\\sha256.txt\" >nul || exit 61004)");
  }
  lines.push_back("(cd /d \"" + dest + "\" || exit 61001)");
  // Only a setup that succeeds leads to leaving the protected folder, removing it and exiting 0;
  // after a failure the folder stays.
  lines.push_back("\"" + dest + "\\" + std::string(kSetupProgramName) + "\" " + std::string(operation) +
                  " && (cd /d \"" + sys + "\" & rmdir /s /q \"" + prot + "\" & exit 0)");

  std::string script;
  for (const auto& line : lines) {
    // A line is checked against the limit without its CRLF ending; on any refusal, no script is
    // returned.
    if (line.size() > kMaxScriptLine) {
      return std::unexpected("a line of the elevated step's script is too long for cmd (" +
                             std::to_string(line.size()) + " characters)");
    }
    script += line + "\r\n";
  }
  return script;
}

std::expected<ElevatedCommand, std::string> write_verify_step(const StepFolders& folders, std::string_view eac_folder,
                                                              std::string_view script_path,
                                                              std::string_view script_hash) {
  const std::string sys = system_folder_text(folders);
  const std::string prot = protected_folder_name(folders);
  const std::string eac(without_verbatim_prefix(eac_folder));
  const std::string script(without_verbatim_prefix(script_path));
  for (const auto& [what, value] : {std::pair<std::string_view, std::string_view>{"Windows' folder", sys},
                                    {"the protected folder", prot},
                                    {"Easy Anti-Cheat's folder", eac},
                                    {"the step's script", script}}) {
    if (auto ok = check_command_line_text(what, value); !ok) return std::unexpected(ok.error());
  }
  if (!is_sha256_hex(script_hash)) return std::unexpected("the script's hash isn't a SHA-256");

  // Lower-cased and ending in a backslash, so a protected folder `C:\Prot` gives "c:\prot\", which
  // doesn't match "c:\protected\".
  auto with_backslash = [](std::string_view path) {
    std::string out = ascii_lower(path);
    if (!out.ends_with('\\')) out += '\\';
    return out;
  };
  const std::string prot_prefix = with_backslash(prot);
  // The command first removes the protected folder, which would take a source inside it along.
  if (with_backslash(eac).starts_with(prot_prefix)) {
    return std::unexpected("Easy Anti-Cheat's folder lies in " + prot + " itself");
  }
  if (with_backslash(script).starts_with(prot_prefix)) {
    return std::unexpected("the step's script lies in " + prot + " itself");
  }

  const std::string hash = ascii_lower(script_hash);
  // Stages run in order: recreate the folder, copy the script in, check its hash, change to Easy
  // Anti-Cheat's folder, then run step.cmd. Each `||` ends the command with that stage's code.
  const std::string command =
      "(if exist \"" + prot + "\\\" rmdir /s /q \"" + prot + "\") & (mkdir \"" + prot +
      "\" || exit 61001) & (copy /b /y \"" + script + "\" \"" + prot + "\\step.cmd\" >nul || exit 61002) & (cd /d \"" +
      sys + "\" || exit 61003) & (\"" + sys + "\\certutil.exe\" -hashfile \"" + prot + "\\step.cmd\" SHA256 >\"" +
      prot + "\\sha256.txt\" || exit 61003) & (\"" + sys + "\\findstr.exe\" /l /x /i /c:\"" + hash + "\" \"" + prot +
      "\\sha256.txt\" >nul || exit 61004) & (cd /d \"" + eac + "\" || exit 61002) & \"" + prot + "\\step.cmd\"";
  // /S makes cmd strip only the outer quotes around the whole command, /D skips AutoRun commands,
  // and /V:OFF keeps '!' literal.
  ElevatedCommand out{.program = sys + "\\cmd.exe", .parameters = "/D /E:ON /V:OFF /S /C \"" + command + "\""};
  // Length is counted in characters, not bytes, with 3 more for what joins the program to its
  // parameters.
  if (char_count(out.program) + 3 + char_count(out.parameters) > kMaxCommandLine) {
    return std::unexpected(
        "the elevated command line would be longer than cmd takes (8191 characters); move Vantor (SETTINGS \u203A "
        "MOVE) into a shorter folder");
  }
  return out;
}

StepOutcome explain_step_exit_code(std::string_view protected_folder, std::uint32_t code) {
  const std::string p(protected_folder);
  switch (code) {
    case 0:
      return StepOutcome::done();
    case kStepFolderFailed:
      return StepOutcome::failed("the protected folder " + p + " couldn't be made");
    case kStepCopyFailed:
      return StepOutcome::failed("Easy Anti-Cheat's files couldn't be copied into " + p);
    case kStepCheckFailed:
      return StepOutcome::failed("Easy Anti-Cheat's files in " + p + " couldn't be checked");
    case kStepFilesDiffer:
      return StepOutcome::failed("Easy Anti-Cheat's files in " + p +
                                 " aren't the checked files, so the setup was not run");
    default:
      // Any other code, including one the setup itself returns, is reported as its number.
      return StepOutcome::failed("the setup ended with code " + std::to_string(code));
  }
}

}  // namespace vantor
