#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "platform/admin_step.h"
#include "platform/process.h"

namespace vantor::platform {
namespace {

// The step, run by /bin/sh as root. Arguments: the protected folder, the source folder, the
// setup program's relative name, the number of files, that many pairs of relative name and
// SHA-256, then the setup program's own arguments. Every expansion is quoted, so a path with
// spaces, quotes or '$' stays one word and is never read as code.
constexpr std::string_view kStepScript = R"(set -u
umask 077
prot=$1 src=$2 setup=$3 count=$4
shift 4
dest=$prot/EasyAntiCheat
if [ -e "$prot" ] || [ -L "$prot" ]; then rm -rf -- "$prot" || exit 91; fi
mkdir -- "$prot" || exit 91
mkdir -- "$dest" || exit 91
cd -- "$src" || exit 92
i=0
while [ "$i" -lt "$count" ]; do
  rel=$1 sha=$2
  shift 2
  case $rel in */*) mkdir -p -- "$dest/${rel%/*}" || exit 91 ;; esac
  cat -- "./$rel" >"$dest/$rel" || exit 92
  sum=$(sha256sum <"$dest/$rel") || exit 93
  [ "${sum%% *}" = "$sha" ] || exit 94
  i=$((i + 1))
done
chmod 700 -- "$dest/$setup" || exit 92
cd -- "$dest" || exit 91
"$dest/$setup" "$@"
rc=$?
if [ "$rc" -eq 0 ]; then cd / && rm -rf -- "$prot"; exit 0; fi
case $rc in 91|92|93|94|95|126|127) exit 95 ;; esac
exit "$rc"
)";

// The tools the script needs, where the elevated PATH finds them.
constexpr std::string_view kStepTools[] = {"/bin/sh", "/usr/bin/sha256sum"};

std::optional<std::filesystem::path> find_pkexec() {
  // A fixed place first: the prompt program is part of the system, not of the player's PATH.
  std::filesystem::path fixed = "/usr/bin/pkexec";
  if (::access(fixed.c_str(), X_OK) == 0) return fixed;
  return find_program("pkexec");
}

}  // namespace

std::filesystem::path admin_setup_folder() {
  return "/opt/Vantor Easy Anti-Cheat setup";
}

std::vector<std::string> admin_step_command(const AdminStepRequest& request) {
  std::vector<std::string> command = {"/bin/sh",
                                      "-c",
                                      std::string(kStepScript),
                                      "vantor-eac-step",
                                      request.protected_folder.string(),
                                      request.source_folder.string(),
                                      request.setup_name,
                                      std::to_string(request.files.size())};
  for (const auto& file : request.files) {
    command.push_back(file.relative_name);
    command.push_back(file.sha256);
  }
  command.insert(command.end(), request.operation.begin(), request.operation.end());
  return command;
}

std::expected<FolderRights, std::string> check_admin_folder_rights(const std::filesystem::path& protected_folder) {
  for (const std::string_view tool : kStepTools) {
    const std::filesystem::path path(tool);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return std::unexpected("the system's " + path.filename().string() + " isn't in " + path.parent_path().string());
    }
  }
  const std::filesystem::path parent = protected_folder.parent_path();
  struct stat st {};
  if (::lstat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(parent.string() + " isn't there");
  }
  if (::geteuid() == 0) return FolderRights{.running_as_administrator = true};

  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()) %
      std::chrono::seconds(1);
  const std::filesystem::path probe =
      parent / (".vantor-write-test-" + std::to_string(::getpid()) + "-" + std::to_string(nanos.count()));
  if (::mkdir(probe.c_str(), 0700) == 0) {
    ::rmdir(probe.c_str());
    return std::unexpected(parent.string() +
                           " can be changed without administrator rights, so Easy Anti-Cheat's setup isn't run from "
                           "there");
  }
  return FolderRights{};
}

AdminStepResult run_admin_step(const AdminStepRequest& request) {
  const auto pkexec = find_pkexec();
  if (!pkexec) return {.end = AdminStepResult::End::NoPrompt};
  auto process = spawn_process({.program = *pkexec, .args = admin_step_command(request), .working_dir = "/"});
  if (!process) return {.end = AdminStepResult::End::Broken, .detail = process.error().message()};
  const auto status = process->wait();
  if (!status) return {.end = AdminStepResult::End::Broken, .detail = status.error().message()};
  if (!status->has_code) return {.end = AdminStepResult::End::Broken, .detail = status->describe()};
  // pkexec's own answers: 126 the player dismissed the prompt, 127 no authorisation.
  if (status->code == 126) return {.end = AdminStepResult::End::Dismissed};
  if (status->code == 127) return {.end = AdminStepResult::End::NotAuthorised};
  return {.end = AdminStepResult::End::Ran, .code = status->code};
}

}  // namespace vantor::platform
