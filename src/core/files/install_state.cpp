#include "core/files/install_state.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <system_error>

#include "base/atomic_write.h"
#include "base/hex.h"
#include "base/json.h"
#include "base/log.h"
#include "core/files/manifest.h"
#include "platform/disk.h"

namespace vantor {
namespace {

std::expected<InstallStatus, std::string> decode_status(const json::Value& v) {
  auto text = json::convert<std::string>(v);
  if (!text) return std::unexpected(text.error());
  if (*text == "none") return InstallStatus::None;
  if (*text == "ready") return InstallStatus::Ready;
  if (*text == "updating") return InstallStatus::Updating;
  return std::unexpected("unknown variant `" + *text + "`, expected one of `none`, `ready`, `updating`");
}

const char* status_text(InstallStatus status) {
  switch (status) {
    case InstallStatus::Ready:
      return "ready";
    case InstallStatus::Updating:
      return "updating";
    case InstallStatus::None:
      break;
  }
  return "none";
}

std::expected<platform::FileTime, std::string> decode_mtime(const json::Value& v) {
  if (!v.is_array() || v.size() != 2) {
    return std::unexpected("invalid type: " + json::describe(v) + ", expected a tuple of size 2");
  }
  auto seconds = json::convert<std::int64_t>(v[0]);
  if (!seconds) return std::unexpected(seconds.error());
  auto nanos = json::convert<std::uint32_t>(v[1]);
  if (!nanos) return std::unexpected(nanos.error());
  return platform::FileTime{.seconds = *seconds, .nanos = *nanos};
}

std::expected<Installed, std::string> decode_installed(const json::Value& v) {
  json::Record r(v, "Installed");
  Installed out{.size = r.required<std::uint64_t>("size"),
                .mtime = r.nested<platform::FileTime>("mtime", decode_mtime),
                .md5 = r.required<std::string>("md5"),
                .sha256 = r.required<std::string>("sha256")};
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  return out;
}

// The `files` of a record, decoded member by member as the text is read: at a hundred thousand
// files, a tree of the whole text would take several times the memory of the records themselves.
class StreamedFiles {
 public:
  void take(std::string&& path, json::Value&& value) {
    if (repeated_) return;
    // The text's own rule, which comes before any entry's: a key given twice refuses the whole
    // record. So the keys are kept even once an entry was refused.
    const auto [entry, added] = files_.try_emplace(std::move(path));
    if (!added) {
      repeated_ = "duplicate field `" + path + "`";
      return;
    }
    if (error_) return;
    auto record = decode_installed(value);
    if (!record) {
      error_ = std::move(record.error());
      return;
    }
    entry->second = std::move(*record);
  }

  // The refusal a whole-text reader gives before decoding anything.
  [[nodiscard]] const std::optional<std::string>& repeated_key() const { return repeated_; }

  // The decoder of the member `files`, which the text left empty when it was an object.
  [[nodiscard]] std::expected<std::map<std::string, Installed>, std::string> decode(const json::Value& v) {
    if (!v.is_object()) return std::unexpected("invalid type: " + json::describe(v) + ", expected a map");
    if (error_) return std::unexpected(*error_);
    return std::move(files_);
  }

 private:
  std::map<std::string, Installed> files_;
  std::optional<std::string> error_;
  std::optional<std::string> repeated_;
};

// A build's version as the file list gives it, or empty. The version is shown and compared on
// every frame: a text of any other shape or length is no version the launcher could have written.
std::function<std::expected<std::string, std::string>(const json::Value&)> version_field(std::string_view key) {
  return [key](const json::Value& v) -> std::expected<std::string, std::string> {
    auto text = json::convert<std::string>(v);
    if (!text) return std::unexpected(text.error() + " for field `" + std::string(key) + "`");
    if (!text->empty() && !is_listed_version(*text)) {
      return std::unexpected("field `" + std::string(key) + "` is no build version (" + std::to_string(text->size()) +
                             " bytes; a version has 1 to 64 letters, digits and \"+-._\")");
    }
    return std::move(*text);
  };
}

std::expected<SetAsideToTell, std::string> decode_to_tell(const json::Value& v) {
  json::Record r(v, "SetAsideToTell");
  SetAsideToTell out{.from = r.required<std::string>("from"), .to = r.required<std::string>("to")};
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  return out;
}

std::expected<std::vector<SetAsideToTell>, std::string> decode_all_to_tell(const json::Value& v) {
  if (!v.is_array()) return std::unexpected("invalid type: " + json::describe(v) + ", expected a sequence");
  std::vector<SetAsideToTell> out;
  out.reserve(v.size());
  for (const json::Value& item : v) {
    auto one = decode_to_tell(item);
    if (!one) return std::unexpected(one.error());
    out.push_back(std::move(*one));
  }
  return out;
}

std::expected<InstallState, std::string> decode_state(const json::Value& v, StreamedFiles& files) {
  json::Record r(v, "InstallState");
  InstallState out{
      .format = r.optional<std::uint32_t>("format", 0),
      .status = r.nested<InstallStatus>("status", decode_status, /*is_required=*/false),
      .channel = r.optional<std::string>("channel"),
      .version = r.nested<std::string>("version", version_field("version"), /*is_required=*/false),
      .target_version = r.nested<std::string>("target_version", version_field("target_version"),
                                              /*is_required=*/false),
      .files = r.nested<std::map<std::string, Installed>>(
          "files", [&files](const json::Value& value) { return files.decode(value); }, /*is_required=*/false),
      .last_full_check = r.optional<std::int64_t>("last_full_check", 0),
      .installed_at = r.optional<std::int64_t>("installed_at", 0),
      .launch = r.optional<std::optional<std::string>>("launch"),
      .launch_args = r.optional<std::vector<std::string>>("launch_args"),
      .total_size = r.optional<std::uint64_t>("total_size", 0),
      .notes = r.optional<std::vector<std::string>>("notes"),
      .open_to_others = {.kind = OpenFinding::Kind::None,
                         .text = r.optional<std::string>("open_to_others"),
                         .place = r.optional<std::string>("open_to_others_place"),
                         .owner = r.optional<std::string>("open_to_others_owner"),
                         .can_set_aside = r.optional<bool>("open_to_others_can_set_aside", false),
                         .repair_removes = r.optional<bool>("open_to_others_repair_removes", false)},
      .set_aside = r.optional<std::vector<std::string>>("set_aside"),
      .set_aside_to_tell = r.nested<std::vector<SetAsideToTell>>("set_aside_to_tell", decode_all_to_tell,
                                                                 /*is_required=*/false),
      .set_aside_elsewhere = r.optional<std::vector<std::string>>("set_aside_elsewhere"),
  };
  // A record of an earlier launcher holds the sentence alone.
  if (!out.open_to_others.text.empty()) {
    out.open_to_others.kind = open_kind_named(r.optional<std::string>("open_to_others_kind"));
  }
  for (std::string& part : r.optional<std::vector<std::string>>("parts")) out.parts.insert(std::move(part));
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  return out;
}

bool path_allowed(std::string_view path) {
  return check_file_list_path(path).has_value();
}

// A place of one entry right in the launcher's folder of what it set aside.
bool place_in_set_aside_folder(std::string_view place) {
  if (!set_aside_out_of_reach(place)) return false;
  const std::string_view name = place.substr(kSetAsideFolder.size() + 1);
  return name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The writers below append exactly what the JSON serialiser writes for the same values. The
// state is saved every few seconds of a run, so on a build of many files its writing must not
// build a JSON value per record.
void put_string(std::string& out, std::string_view text) {
  json::append_string(out, text);
}

template <class Int>
void put_int(std::string& out, Int value) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(digits, end);
}

template <class Strings>
void put_strings(std::string& out, const Strings& texts) {
  out += '[';
  bool first = true;
  for (const std::string& text : texts) {
    if (!first) out += ',';
    first = false;
    put_string(out, text);
  }
  out += ']';
}

// Tabs never occur in a listed path (the path rules refuse control characters).
constexpr char kFieldEnd = '\t';

template <class Int>
std::optional<Int> read_int(std::string_view& rest) {
  const auto end = rest.find(kFieldEnd);
  const std::string_view field = rest.substr(0, end);
  Int value{};
  const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || ptr != field.data() + field.size() || field.empty()) return std::nullopt;
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return value;
}

std::optional<std::string_view> read_field(std::string_view& rest) {
  const auto end = rest.find(kFieldEnd);
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return field;
}

bool is_lower_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// "{path}\t{size}\t{seconds}\t{nanos}\t{md5}\t{sha256}"
std::optional<std::pair<std::string_view, Installed>> parse_finished_line(std::string_view line) {
  std::string_view rest = line;
  const auto path = read_field(rest);
  const auto size = read_int<std::uint64_t>(rest);
  const auto seconds = read_int<std::int64_t>(rest);
  const auto nanos = read_int<std::uint32_t>(rest);
  if (!size || !seconds || !nanos || rest.empty()) return std::nullopt;
  const auto tab = rest.find(kFieldEnd);
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view md5 = rest.substr(0, tab);
  const std::string_view sha256 = rest.substr(tab + 1);
  if (!is_lower_hex(md5) || !is_lower_hex(sha256)) return std::nullopt;
  return std::pair{*path, Installed{.size = *size,
                                    .mtime = platform::FileTime{.seconds = *seconds, .nanos = *nanos},
                                    .md5 = std::string(md5),
                                    .sha256 = std::string(sha256)}};
}

// The lists that lines of the journal name files of by their place, found in `.vantor` by the
// SHA-256 of their bytes: the kept list, or a run's list that waits under a temporary name of it.
class JournalLists {
 public:
  explicit JournalLists(const std::filesystem::path& install_folder)
      : folder_(launcher_folder(install_folder)), kept_name_(kept_file_list_path(install_folder).filename().string()) {}

  // None when no list there has these bytes, or the one that has can't be read.
  const Manifest* find(std::string_view sha256, std::string_view os) {
    const std::string key = std::string(sha256) + '\t' + std::string(os);
    const auto known = found_.find(key);
    if (known != found_.end()) return known->second ? &*known->second : nullptr;
    std::optional<Manifest>& found = found_[key];
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name != kept_name_ && atomic_write_temp_stem(name) != std::optional<std::string_view>(kept_name_)) continue;
      auto bytes = platform::read_whole_file(it->path(), kMaxFileListBytes);
      if (!bytes || to_hex(sha256_digest(*bytes)) != sha256) continue;
      // The bytes are those of a list a run accepted (signature and rules), with any address.
      auto list = parse_file_list(*bytes, os, std::nullopt, LoopbackHttp::Allowed);
      if (list) found = std::move(*list);
      break;
    }
    return found ? &*found : nullptr;
  }

 private:
  std::filesystem::path folder_;
  std::string kept_name_;
  std::map<std::string, std::optional<Manifest>> found_;
};

// The list the lines of one journal file name their files by, from its last naming line.
struct JournalContext {
  JournalLists& lists;
  const Manifest* list = nullptr;
};

std::optional<std::size_t> read_place(std::string_view& rest, const Manifest* list) {
  const auto place = read_int<std::size_t>(rest);
  if (!list || !place || *place >= list->files.size()) return std::nullopt;
  return place;
}

// "L{sha256}\t{os}", "S{place}" or "F{place}\t{seconds}\t{nanos}" (the leading tab taken off).
void apply_entry_line(InstallState& state, std::string_view line, JournalContext& context) {
  if (line.empty()) return;
  const char kind = line.front();
  std::string_view rest = line.substr(1);
  if (kind == 'L') {
    const auto sha256 = read_field(rest);
    context.list = sha256 && !rest.empty() ? context.lists.find(*sha256, rest) : nullptr;
    return;
  }
  const auto place = read_place(rest, context.list);
  if (!place) return;
  const ManifestFile& entry = context.list->files[*place];
  if (kind == 'S' && rest.empty()) {
    state.parts.insert(entry.path);
    return;
  }
  if (kind != 'F') return;
  const auto seconds = read_int<std::int64_t>(rest);
  const auto nanos = read_int<std::uint32_t>(rest);
  if (!seconds || !nanos || !rest.empty()) return;
  state.parts.erase(entry.path);
  state.files.insert_or_assign(entry.path, Installed{.size = entry.size,
                                                     .mtime = platform::FileTime{.seconds = *seconds, .nanos = *nanos},
                                                     .md5 = entry.md5,
                                                     .sha256 = entry.sha256});
}

void apply_journal_line(InstallState& state, std::string_view line, JournalContext& context) {
  if (line.starts_with(kFieldEnd)) {
    apply_entry_line(state, line.substr(1), context);
    return;
  }
  if (line.find(kFieldEnd) == std::string_view::npos) {
    if (path_allowed(line)) state.parts.emplace(line);
    return;
  }
  auto finished = parse_finished_line(line);
  if (!finished || !path_allowed(finished->first)) return;
  const std::string path(finished->first);
  state.parts.erase(path);
  state.files.insert_or_assign(path, std::move(finished->second));
}

}  // namespace

std::filesystem::path launcher_folder(const std::filesystem::path& install_folder) {
  return install_folder / kLauncherFolderName;
}

std::filesystem::path set_aside_folder(const std::filesystem::path& install_folder) {
  return install_folder / kSetAsideFolder;
}

bool set_aside_out_of_reach(std::string_view place) {
  return place.size() > kSetAsideFolder.size() + 1 && place.starts_with(kSetAsideFolder) &&
         place[kSetAsideFolder.size()] == '/';
}

std::optional<std::filesystem::path> install_folder_of_set_aside(const std::filesystem::path& entry) {
  if (!entry.is_absolute() || entry.lexically_normal() != entry || !entry.has_filename()) return std::nullopt;
  const std::filesystem::path folder = entry.parent_path();
  std::filesystem::path install = folder.parent_path().parent_path();
  if (install.empty() || folder != set_aside_folder(install)) return std::nullopt;
  return install;
}

std::filesystem::path install_state_path(const std::filesystem::path& install_folder) {
  return launcher_folder(install_folder) / "install.json";
}

std::filesystem::path kept_file_list_path(const std::filesystem::path& install_folder) {
  return launcher_folder(install_folder) / "manifest.json";
}

std::filesystem::path kept_signature_path(const std::filesystem::path& install_folder) {
  return launcher_folder(install_folder) / "manifest.json.sig";
}

std::array<std::filesystem::path, 2> journal_paths(const std::filesystem::path& install_folder) {
  const std::filesystem::path folder = launcher_folder(install_folder);
  return {folder / "started-1.log", folder / "started-2.log"};
}

bool journal_on_disk(const std::filesystem::path& install_folder) {
  return std::ranges::any_of(journal_paths(install_folder), [](const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
  });
}

std::expected<InstallState, std::string> parse_install_state(std::string_view bytes) {
  StreamedFiles files;
  auto top = json::parse_strict_streaming_members(bytes, "files", [&files](std::string&& path, json::Value&& value) {
    files.take(std::move(path), std::move(value));
  });
  if (files.repeated_key()) return std::unexpected(*files.repeated_key());
  if (!top) return std::unexpected(top.error());
  auto state = decode_state(*top, files);
  if (!state) return state;
  std::erase_if(state->files, [](const auto& entry) { return !path_allowed(entry.first); });
  std::erase_if(state->parts, [](const std::string& path) { return !path_allowed(path); });
  if (state->launch && !path_allowed(*state->launch)) state->launch.reset();
  std::erase_if(state->set_aside_elsewhere,
                [](const std::string& path) { return !install_folder_of_set_aside(path).has_value(); });
  std::erase_if(state->set_aside_to_tell, [](const SetAsideToTell& file) {
    return !path_allowed(file.from) || !place_in_set_aside_folder(file.to);
  });
  return state;
}

namespace {

// Writes the record, calling `piece_done` after each `files` entry: the caller may then hand on
// and empty `out`, and stops the writing by returning false.
template <class PieceDone>
void encode_state(const InstallState& s, std::string& out, PieceDone&& piece_done) {
  // Written by hand because the keys keep the record's order, not the alphabet's.
  out += "{\"format\":1,\"status\":\"";
  out += status_text(s.status);
  out += "\",\"channel\":";
  put_string(out, s.channel);
  out += ",\"version\":";
  put_string(out, s.version);
  out += ",\"target_version\":";
  put_string(out, s.target_version);
  out += ",\"files\":{";
  bool first = true;
  for (const auto& [path, f] : s.files) {
    if (!first) out += ',';
    first = false;
    put_string(out, path);
    out += ":{\"size\":";
    put_int(out, f.size);
    out += ",\"mtime\":[";
    put_int(out, f.mtime.seconds);
    out += ',';
    put_int(out, f.mtime.nanos);
    out += "],\"md5\":";
    put_string(out, f.md5);
    out += ",\"sha256\":";
    put_string(out, f.sha256);
    out += '}';
    if (!piece_done()) return;
  }
  out += "},\"parts\":";
  put_strings(out, s.parts);
  out += ",\"last_full_check\":";
  put_int(out, s.last_full_check);
  out += ",\"installed_at\":";
  put_int(out, s.installed_at);
  out += ",\"launch\":";
  if (s.launch) {
    put_string(out, *s.launch);
  } else {
    out += "null";
  }
  out += ",\"launch_args\":";
  put_strings(out, s.launch_args);
  out += ",\"total_size\":";
  put_int(out, s.total_size);
  out += ",\"notes\":";
  put_strings(out, s.notes);
  // Written only while a check's finding stands, so that every other record keeps its keys.
  if (!s.open_to_others.empty()) {
    const OpenFinding& found = s.open_to_others;
    out += ",\"open_to_others\":";
    put_string(out, found.text);
    out += ",\"open_to_others_kind\":";
    put_string(out, open_kind_name(found.kind));
    out += ",\"open_to_others_place\":";
    put_string(out, found.place);
    out += ",\"open_to_others_owner\":";
    put_string(out, found.owner);
    out += found.can_set_aside ? ",\"open_to_others_can_set_aside\":true" : ",\"open_to_others_can_set_aside\":false";
    if (found.repair_removes) out += ",\"open_to_others_repair_removes\":true";
  }
  if (!s.set_aside.empty()) {
    out += ",\"set_aside\":";
    put_strings(out, s.set_aside);
  }
  if (!s.set_aside_to_tell.empty()) {
    out += ",\"set_aside_to_tell\":[";
    bool first_told = true;
    for (const SetAsideToTell& file : s.set_aside_to_tell) {
      if (!first_told) out += ',';
      first_told = false;
      out += "{\"from\":";
      put_string(out, file.from);
      out += ",\"to\":";
      put_string(out, file.to);
      out += '}';
    }
    out += ']';
  }
  if (!s.set_aside_elsewhere.empty()) {
    out += ",\"set_aside_elsewhere\":";
    put_strings(out, s.set_aside_elsewhere);
  }
  out += '}';
}

// The pieces in which a saved record reaches the file.
constexpr std::size_t kSavePiece = 64 * 1024;

}  // namespace

std::string encode_install_state(const InstallState& s) {
  std::string out;
  // One allocation for the whole text.
  std::uint64_t estimate = 512;
  for (const auto& [path, f] : s.files) estimate += encoded_record_bytes(path, f.md5.size(), f.sha256.size());
  out.reserve(estimate);
  encode_state(s, out, [] { return true; });
  return out;
}

std::uint64_t encoded_record_bytes(std::string_view path, std::size_t md5_chars, std::size_t sha256_chars) {
  // The quotes, keys and punctuation take 50 bytes; the size and the two parts of the time take
  // at most 20 + 20 + 10 digits.
  return path.size() + md5_chars + sha256_chars + 100;
}

void fold_journal(InstallState& state, const std::filesystem::path& install_folder) {
  auto paths = journal_paths(install_folder);
  // The file a save switched away from holds the older lines; a save deletes it once the record
  // covers them, so when both are there the one written last is the newer.
  {
    std::error_code ec0;
    std::error_code ec1;
    const auto t0 = std::filesystem::last_write_time(paths[0], ec0);
    const auto t1 = std::filesystem::last_write_time(paths[1], ec1);
    if (!ec0 && !ec1 && t1 < t0) std::swap(paths[0], paths[1]);
  }
  JournalLists lists(install_folder);
  for (const std::filesystem::path& path : paths) {
    JournalContext context{.lists = lists};
    auto bytes = platform::read_whole_file(path, kMaxInstallStateBytes);
    if (!bytes) {
      if (bytes.error() != std::errc::no_such_file_or_directory) {
        log_warn("the install journal " + path.filename().string() + " can't be read (" + bytes.error().message() +
                 "); ignored");
      }
      continue;
    }
    std::string_view rest = *bytes;
    // Only whole lines count: a last line without its line end was cut short by a crash.
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end + 1);
      apply_journal_line(state, line, context);
    }
  }
}

InstallState load_install_state(const std::filesystem::path& install_folder) {
  InstallState state;
  auto bytes = platform::read_whole_file(install_state_path(install_folder), kMaxInstallStateBytes);
  if (bytes) {
    if (auto parsed = parse_install_state(*bytes)) {
      state = std::move(*parsed);
    } else {
      log_warn("the install state is unreadable (" + parsed.error() + "); starting from nothing");
    }
  } else if (bytes.error() == std::errc::file_too_large) {
    // Only a file too large to be a record is worth a line; one that can't be read is nothing.
    log_warn("the install state is unreadable (it is larger than " + std::to_string(kMaxInstallStateBytes) +
             " bytes); starting from nothing");
  }
  fold_journal(state, install_folder);
  // What another folder still holds stays listed; what was taken from it is forgotten. A folder of
  // what was set aside that isn't there may be on a drive that is out: what it held stays listed.
  std::erase_if(state.set_aside_elsewhere, [](const std::string& path) {
    const std::filesystem::path entry(path);
    const auto found = platform::look_at(entry);
    return !found && found.error() == std::errc::no_such_file_or_directory &&
           platform::look_at(entry.parent_path()).has_value();
  });
  return state;
}

std::expected<void, std::error_code> records_folder_unlinked(const std::filesystem::path& install_folder) {
  const auto info = platform::look_at(launcher_folder(install_folder));
  if (info && info->kind == platform::EntryKind::Link) {
    return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
  }
  return {};
}

std::expected<void, std::error_code> save_install_state(const InstallState& state,
                                                        const std::filesystem::path& install_folder) {
  if (auto unlinked = records_folder_unlinked(install_folder); !unlinked) return unlinked;
  // The text goes to the file piece by piece: at a hundred thousand files the whole of it would
  // be tens of megabytes held at once, at the end of a run that holds the most already.
  auto written =
      write_file_atomically_in_pieces(install_state_path(install_folder), [&state](const platform::PieceWriter& write) {
        std::string out;
        out.reserve(kSavePiece + 4096);
        std::expected<void, std::error_code> result;
        encode_state(state, out, [&] {
          if (out.size() < kSavePiece) return true;
          result = write(out);
          out.clear();
          return result.has_value();
        });
        if (!result) return result;
        return write(out);
      });
  if (!written) return std::unexpected(written.error());
  for (const std::filesystem::path& path : journal_paths(install_folder)) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return {};
}

std::expected<void, std::error_code> write_install_state(std::string_view encoded,
                                                         const std::filesystem::path& install_folder) {
  if (auto unlinked = records_folder_unlinked(install_folder); !unlinked) return unlinked;
  return write_file_atomically(install_state_path(install_folder), encoded);
}

}  // namespace vantor

namespace vantor {

InstallJournal::InstallJournal(const std::filesystem::path& install_folder) : paths_(journal_paths(install_folder)) {}

std::expected<void, std::string> InstallJournal::record_started(std::string_view path) {
  // A line end or a tab inside a path would change its line; the path rules never let one through.
  if (path.find_first_of("\n\t") != std::string_view::npos) return std::unexpected("a control character in the path");
  std::string line;
  line.reserve(path.size() + 1);
  line.append(path);
  line += '\n';
  return append(std::move(line));
}

std::expected<void, std::string> InstallJournal::record_finished(std::string_view path, const Installed& record) {
  if (path.find_first_of("\n\t") != std::string_view::npos) return std::unexpected("a control character in the path");
  std::string line;
  line.reserve(path.size() + record.md5.size() + record.sha256.size() + 48);
  line.append(path);
  line += kFieldEnd;
  put_int(line, record.size);
  line += kFieldEnd;
  put_int(line, record.mtime.seconds);
  line += kFieldEnd;
  put_int(line, record.mtime.nanos);
  line += kFieldEnd;
  line += record.md5;
  line += kFieldEnd;
  line += record.sha256;
  line += '\n';
  return append(std::move(line));
}

void InstallJournal::name_list(JournalList list) {
  list_ = std::move(list);
  // The open file doesn't name the list yet: the next line starts a file that does.
  files_[active_].close();
}

std::expected<void, std::string> InstallJournal::record_started_entry(std::size_t place) {
  std::string line;
  line += kFieldEnd;
  line += 'S';
  put_int(line, place);
  line += '\n';
  return append(std::move(line));
}

std::expected<void, std::string> InstallJournal::record_finished_entry(std::size_t place, platform::FileTime mtime) {
  std::string line;
  line += kFieldEnd;
  line += 'F';
  put_int(line, place);
  line += kFieldEnd;
  put_int(line, mtime.seconds);
  line += kFieldEnd;
  put_int(line, mtime.nanos);
  line += '\n';
  return append(std::move(line));
}

std::expected<void, std::string> InstallJournal::append(std::string line) {
  platform::AppendFile& file = files_[active_];
  if (!file.is_open()) {
    auto opened = platform::AppendFile::open(paths_[active_]);
    if (!opened) return std::unexpected(opened.error().message());
    file = std::move(*opened);
    std::string opening;
    // A file left from a save that failed may end in a cut line: an empty line closes it.
    if (file.size().value_or(1) != 0) opening += '\n';
    // Each file names the list its lines refer to, in the same write as its first line.
    if (list_) {
      opening += kFieldEnd;
      opening += 'L';
      opening += list_->sha256;
      opening += kFieldEnd;
      opening += list_->os;
      opening += '\n';
    }
    line.insert(0, opening);
  }
  if (auto appended = file.append(line); !appended) {
    // The file may end in part of the line now: never append after it.
    file.close();
    return std::unexpected(appended.error().message());
  }
  appended_ += line.size();
  return {};
}

std::size_t InstallJournal::begin_save() {
  const std::size_t finished = active_;
  files_[finished].close();
  active_ = 1 - active_;
  appended_ = 0;
  return finished;
}

void InstallJournal::end_save(std::size_t file) {
  std::error_code ignored;
  std::filesystem::remove(paths_[file], ignored);
}

}  // namespace vantor
