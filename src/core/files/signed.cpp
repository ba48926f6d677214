/*
 * Keeps and reads back the signed file list in the install folder, and resolves listed paths to
 * places inside that folder without passing a symbolic link. `write_kept_file_list`,
 * `stage_kept_file_list` and `keep_staged_file_list` each run `records_folder_unlinked` before any
 * write, and put the signature down before the list. `check_inside_install_folder` is the resolver
 * the proof builds on: `check_file_sha256` uses it before opening a listed file, then hands back
 * the open descriptor it hashed. The link helpers walk the same way and report the leading names
 * at which a walk met a link.
 */
#include "core/files/signed.h"

#include <system_error>

#include "base/address_check.h"
#include "base/atomic_write.h"
#include "core/files/install_state.h"
#include "core/files/verify.h"
#include "platform/files.h"
#include "platform/system.h"

namespace vantor {
namespace {

// The file-system error for the player's log: its kind, without the path.
std::string kind_text(const std::error_code& ec) {
  return ec.message();
}

// True when `path`'s leading parts are the parts of `folder`.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Compares part by part, not as text: "/a/bc" does not lie within "/a/b", since "bc" and "b" are
  // different parts. `p` advances with `f`, so each folder part is matched against the path part
  // at the same depth.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    // A folder written with a trailing separator, such as "/a/b/", ends in an empty part; stopping
    // there lets "/a/b/c" lie within it just as it lies within "/a/b".
    if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
    // A path with fewer parts than the folder runs out first and is refused.
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// The path below `folder` holds only plain names: no root, ".", ".." or empty part.
bool only_plain_names_below(const std::filesystem::path& full, const std::filesystem::path& folder) {
  if (!lies_within(full, folder)) return false;
  // Purely lexical: nothing on disk is consulted, so this judges the text of the path as it was
  // built.
  std::filesystem::path rest = full.lexically_relative(folder);
  // An empty or rooted remainder means `full` was not expressed below `folder` at all.
  if (rest.empty() || rest.has_root_path()) return false;
  for (const auto& part : rest) {
    // A path equal to the folder gives the remainder ".", so the folder itself is refused, as is
    // anything that climbs out with "..".
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// The first `names` names of `relative` ('/' between them).
std::string_view leading_names(std::string_view relative, std::size_t names) {
  // Example: ("bin/game/x", 2): the first slash is at 3 and `from` becomes 4; the second is at 8
  // and `i + 1 == 2`, giving "bin/game". With fewer slashes than names asked for, as in
  // ("bin/game", 3), the whole text comes back.
  std::size_t from = 0;
  for (std::size_t i = 0; i < names; ++i) {
    const std::size_t slash = relative.find('/', from);
    if (slash == std::string_view::npos) return relative;
    if (i + 1 == names) return relative.substr(0, slash);
    from = slash + 1;
  }
  // Reached only when `names` is 0, which yields an empty view.
  return relative.substr(0, 0);
}

// The text defaults to empty for the kinds whose meaning needs no detail.
FileCheckError check_error(FileCheckError::Kind kind, std::string text = {}) {
  return {kind, std::move(text)};
}

}  // namespace

std::expected<void, std::string> write_kept_file_list(const std::filesystem::path& install_folder,
                                                      std::string_view list, std::string_view signature) {
  // The records folder check runs before anything is written; its error's message is what the
  // caller gets.
  if (auto unlinked = records_folder_unlinked(install_folder); !unlinked) {
    return std::unexpected(unlinked.error().message());
  }
  if (auto ok = write_file_atomically(kept_signature_path(install_folder), signature); !ok) {
    return std::unexpected(ok.error().message());
  }
  // Written only once the signature is down; a failure here leaves the new signature beside the
  // old list, a pair that fails its check.
  if (auto ok = write_file_atomically(kept_file_list_path(install_folder), list); !ok) {
    return std::unexpected(ok.error().message());
  }
  return {};
}

std::expected<StagedFileList, std::string> stage_kept_file_list(const std::filesystem::path& install_folder,
                                                                std::string_view list) {
  const std::filesystem::path target = kept_file_list_path(install_folder);
  if (auto unlinked = records_folder_unlinked(install_folder); !unlinked) {
    return std::unexpected(unlinked.error().message());
  }
  // The kept list's folder is made owner-only when missing, so the staged file sits beside its
  // target and the later rename stays within one folder.
  if (auto made = platform::make_folders(target.parent_path(), platform::FolderAccess::OwnerOnly); !made) {
    return std::unexpected(made.error().message());
  }
  // The temporary name is tied to this process id, the same name `write_file_atomically` would use
  // for this target in this process.
  StagedFileList staged{.path = atomic_write_temp_path(target, platform::current_process_id())};
  // A leftover of an earlier process with this id goes (a link itself, never what it leads to).
  std::error_code ec;
  std::filesystem::remove(staged.path, ec);
  // Written and synced now, so that `keep_staged_file_list` only has to move a complete file into
  // place.
  if (auto written = platform::write_whole_file_synced(staged.path, list, FileAccess::OwnerOnly); !written) {
    return std::unexpected(written.error().message());
  }
  return staged;
}

std::expected<void, std::string> keep_staged_file_list(const std::filesystem::path& install_folder,
                                                       const StagedFileList& staged, std::string_view signature) {
  if (auto unlinked = records_folder_unlinked(install_folder); !unlinked) {
    return std::unexpected(unlinked.error().message());
  }
  if (auto ok = write_file_atomically(kept_signature_path(install_folder), signature); !ok) {
    return std::unexpected(ok.error().message());
  }
  std::error_code ec;
  // One rename swaps the staged bytes in for the kept list, and only after the signature was
  // written, the order `write_kept_file_list` keeps. On failure the staged file stays under its
  // temporary name.
  std::filesystem::rename(staged.path, kept_file_list_path(install_folder), ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<LoadedFileList, std::string> check_kept_file_list(const std::filesystem::path& install_folder,
                                                                const SigningTrust& trust, std::string_view os,
                                                                LoopbackHttp loopback) {
  const auto list_path = kept_file_list_path(install_folder);
  const auto sig_path = kept_signature_path(install_folder);
  // Sizes are looked at first so that an oversized part is refused before any read; a part whose
  // look fails is left for the read below to report.
  for (const auto& path : {list_path, sig_path}) {
    auto info = platform::look_at(path);
    if (info && info->size > kMaxFileListBytes) return std::unexpected("it is too large");
  }
  auto list = platform::read_whole_file(list_path, kMaxFileListBytes);
  if (!list) {
    // The read's own limit gives the same answer when the file grew between the look and the read.
    if (list.error() == std::errc::file_too_large) return std::unexpected("it is too large");
    return std::unexpected("it isn't on this PC (" + kind_text(list.error()) + ")");
  }
  auto signature = platform::read_whole_file(sig_path, kMaxFileListBytes);
  if (!signature) {
    if (signature.error() == std::errc::file_too_large) return std::unexpected("it is too large");
    return std::unexpected("its signature isn't on this PC (" + kind_text(signature.error()) + ")");
  }
  // The kept pair meets exactly the checks a fetched list meets; only the error is flattened to
  // text for the log.
  auto loaded = load_file_list(*list, *signature, trust, os, std::nullopt, loopback);
  if (!loaded) return std::unexpected(loaded.error().text());
  return std::move(*loaded);
}

void copy_kept_file_list(const std::filesystem::path& old_folder, const std::filesystem::path& new_folder) {
  auto list = platform::read_whole_file(kept_file_list_path(old_folder), kMaxFileListBytes);
  auto signature = platform::read_whole_file(kept_signature_path(old_folder), kMaxFileListBytes);
  // Nothing is written unless both parts were read, and the list only after its signature was
  // written, the same order as `write_kept_file_list`.
  if (list && signature) {
    if (write_file_atomically(kept_signature_path(new_folder), *signature)) {
      (void)write_file_atomically(kept_file_list_path(new_folder), *list);
    }
  }
}

std::expected<std::filesystem::path, std::string> check_inside_install_folder(
    const std::filesystem::path& install_folder, std::string_view relative) {
  // The list's path rules are checked on the text before the disk is touched.
  if (auto ok = check_file_list_path(relative); !ok) return std::unexpected(ok.error());
  // A held folder stays the base of the path: made canonical, it would be named again by the
  // path it has now, which leads wherever the links on the way lead by then.
  std::filesystem::path base = install_folder;
  // For any other folder the canonical path is resolved once here, and every name below is joined
  // to that.
  if (!platform::through_held_folder(install_folder)) {
    auto folder = platform::canonical_path(install_folder);
    if (!folder) return std::unexpected("the install folder can't be opened: " + folder.error().message());
    base = std::move(*folder);
  }

  // Each name is looked up in the folder reached before it, following no link, so what the walk
  // passed lies below the folder even when a folder on the way was changed in between.
  std::filesystem::path full = base;
  // On failure, `stop.names` counts the leading names of `relative` up to and including the one
  // where the walk stopped.
  if (auto walked = platform::walk_without_links(base, relative); !walked) {
    const platform::WalkStop& stop = walked.error();
    // Zero names means the walk failed at the base itself, before any listed name.
    if (stop.names == 0) return std::unexpected("the install folder can't be opened: " + stop.error.message());
    // Example: `relative` "bin/game" stopping at its first name with a link error gives
    // "<base>/bin is a link", naming the exact place where the walk stopped.
    full /= leading_names(relative, stop.names);
    if (stop.error == std::errc::too_many_symbolic_link_levels) {
      return std::unexpected(full.string() + " is a link; the launcher doesn't write through links");
    }
    return std::unexpected(full.string() + ": " + stop.error.message());
  }
  full /= relative;

  // A second line of defence against a path that the rules above let through by mistake.
  if (!only_plain_names_below(full, base)) return std::unexpected("outside the install folder");
  return full;
}

std::optional<std::string> link_in_listed_place(const std::filesystem::path& install_folder,
                                                std::string_view relative) {
  auto walked = platform::walk_without_links(install_folder, relative);
  // Only a walk stopped below the base by a link error yields a name; a clean walk, a failure at
  // the base or any other error gives none.
  if (walked || walked.error().names == 0 || walked.error().error != std::errc::too_many_symbolic_link_levels) {
    return std::nullopt;
  }
  return std::string(leading_names(relative, walked.error().names));
}

std::expected<std::optional<std::string>, std::error_code> remove_link_in_listed_place(
    const std::filesystem::path& install_folder, std::string_view relative) {
  auto removed = platform::remove_link_on_the_way(install_folder, relative);
  if (!removed) return std::unexpected(removed.error());
  // The count is the number of leading names up to the removed link; zero means no link stood on
  // the way.
  if (*removed == 0) return std::nullopt;
  return std::string(leading_names(relative, *removed));
}

std::expected<MatchedFile, FileCheckError> check_file_sha256(const std::filesystem::path& install_folder,
                                                             const Manifest& manifest, std::string_view relative) {
  using Kind = FileCheckError::Kind;
  const ManifestFile* entry = nullptr;
  // The first entry with exactly this path text is used; paths are compared as written in the
  // list, with no normalising.
  for (const ManifestFile& f : manifest.files) {
    if (f.path == relative) {
      entry = &f;
      break;
    }
  }
  if (entry == nullptr) return std::unexpected(check_error(Kind::NotListed));
  // An entry that lists only MD5 is refused: this proof needs the SHA-256 that `MatchedFile`
  // carries on.
  if (entry->sha256.empty()) return std::unexpected(check_error(Kind::NoSha256));

  auto full = check_inside_install_folder(install_folder, relative);
  if (!full) return std::unexpected(check_error(Kind::Failed, full.error()));

  // The path is looked at first to tell a missing file from other failures and to refuse folders
  // and other kinds before opening.
  auto info = platform::look_at(*full);
  if (!info) {
    if (info.error() == std::errc::no_such_file_or_directory) return std::unexpected(check_error(Kind::Missing));
    return std::unexpected(check_error(Kind::Failed, info.error().message()));
  }
  if (info->kind != platform::EntryKind::File) return std::unexpected(check_error(Kind::Failed, "not a plain file"));

  // No link is followed at the end, and what was opened is judged by its descriptor, so the
  // file hashed below is the file handed back.
  auto file = platform::ReadOnlyFile::open(*full, platform::ReadOnlyFile::Follow::NoLinkAtEnd);
  if (!file) {
    if (file.error() == std::errc::no_such_file_or_directory) return std::unexpected(check_error(Kind::Missing));
    if (file.error() == std::errc::too_many_symbolic_link_levels) {
      return std::unexpected(check_error(Kind::Failed, "not a plain file"));
    }
    return std::unexpected(check_error(Kind::Failed, file.error().message()));
  }
  // Kind and size are checked again through the descriptor, since what stands at the path may have
  // changed between the look and the open.
  auto opened = file->info();
  if (!opened) return std::unexpected(check_error(Kind::Failed, opened.error().message()));
  if (opened->kind != platform::EntryKind::File) return std::unexpected(check_error(Kind::Failed, "not a plain file"));
  // A size unlike the entry's is a mismatch found without reading a byte.
  if (opened->size != entry->size) return std::unexpected(check_error(Kind::Mismatch));

  // One byte past the listed size is read, so that a file that grew meanwhile is caught.
  FileHasher hasher;
  const std::atomic<bool> never_stop{false};
  auto hashed = hash_open_file(*file, hasher, entry->size + 1, {}, never_stop);
  // A false result would mean a stop, which `never_stop` rules out, so only an error is checked.
  if (!hashed) return std::unexpected(check_error(Kind::Failed, hashed.error().message()));
  FileDigests digests = file_hasher_finish(hasher);
  if (!hashes_match_entry(digests, *entry)) return std::unexpected(check_error(Kind::Mismatch));
  // Rewinding puts the descriptor back at its start, as `MatchedFile::file` promises, so the
  // caller reads from the first byte without opening the path again.
  if (auto ok = file->rewind(); !ok) return std::unexpected(check_error(Kind::Failed, ok.error().message()));

  return MatchedFile{
      .path = std::move(*full), .sha256 = std::move(digests.sha256), .size = digests.size, .file = std::move(*file)};
}

}  // namespace vantor
