/*
 * Takes a signed file list through its checks. The signature is checked first, against each
 * trusted Ed25519 key in turn, and only then is the JSON parsed strictly. The parser hands each
 * element of the `files` array to `EntryRules` as it is read, so entries are judged one at a time
 * and only the accepted rows are kept in memory. `parse_file_list` then applies the rules of the
 * list's top, reports the first entry refusal, and checks for a name that is both file and folder,
 * the start file, the launch arguments and the notes. `check_file_list_path` holds the path rules
 * and is shared outside this file.
 */
#include "core/files/manifest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_set>

#include "base/address_check.h"
#include "base/ascii.h"
#include "base/json.h"
#include "base/log.h"
#include "base/service_fields.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace vantor {
namespace {

// Counted in bytes of the UTF-8 text, so a path of multibyte characters reaches the limit with
// fewer characters.
constexpr std::size_t kMaxPathBytes = 240;
constexpr std::size_t kMaxLaunchArgs = 32;
constexpr std::size_t kMaxLaunchArgBytes = 256;
// Counts string notes only; a note that cleans down to nothing still uses up one of the 40.
constexpr std::size_t kMaxNotes = 40;
constexpr std::size_t kMaxNoteChars = 300;
constexpr std::size_t kMaxVersionChars = 64;

// ---- reading the document ----

std::expected<RawLaunch, std::string> decode_launch(const json::Value& v) {
  // Every field of the launch object is optional. Any fault the record collected while reading
  // them comes out of `finish`, which refuses the whole object.
  json::Record r(v, "RawLaunch");
  RawLaunch out{.windows = r.optional<std::optional<std::string>>("windows"),
                .linux = r.optional<std::optional<std::string>>("linux"),
                .macos = r.optional<std::optional<std::string>>("macos"),
                .args = r.optional<std::vector<std::string>>("args")};
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  return out;
}

std::expected<RawFile, std::string> decode_file(const json::Value& v) {
  json::Record r(v, "RawFile");
  // `path` and `size` are required; `exec` is false when absent. Checksums, `os` and `src` stay
  // unset when missing, and `EntryRules::check` judges them.
  RawFile out{.path = r.required<std::string>("path"),
              .size = r.required<std::uint64_t>("size"),
              .md5 = r.optional<std::optional<std::string>>("md5"),
              .sha256 = r.optional<std::optional<std::string>>("sha256"),
              .os = r.optional<std::optional<std::string>>("os"),
              .exec = r.optional<bool>("exec", false),
              .src = r.optional<std::optional<std::string>>("src")};
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  return out;
}

// The top of the document; its `files` were taken one by one as they were read and stand here
// as an empty array, or as the value itself when it isn't an array.
std::expected<RawManifest, std::string> decode_manifest(const json::Value& v,
                                                        const std::optional<std::string>& files_error) {
  // The entries were consumed by the streaming parser, so this reports only the array's type and
  // the first fault of any entry. It reports them at the point where the record reads `files`, so
  // that fault keeps its place among the record's other faults.
  const auto decode_files = [&](const json::Value& files) -> std::expected<bool, std::string> {
    if (!files.is_array()) return std::unexpected("invalid type: " + json::describe(files) + ", expected a sequence");
    if (files_error) return std::unexpected(*files_error);
    return true;
  };
  json::Record r(v, "RawManifest");
  RawManifest out{.format = r.optional<std::uint32_t>("format", 0),
                  .channel = r.optional<std::string>("channel"),
                  .version = r.required<std::string>("version"),
                  .required = r.optional<bool>("required", false),
                  .created_at = r.optional<std::int64_t>("created_at", 0),
                  .base_url = r.required<std::string>("base_url"),
                  .launch = r.nested<RawLaunch>("launch", decode_launch, /*is_required=*/false)};
  (void)r.nested<bool>("files", decode_files);
  // Notes are kept as raw values: a note that isn't a string is skipped later rather than refusing
  // the list.
  out.notes = r.optional<std::vector<json::Value>>("notes");
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  return out;
}

// ---- path rules ----

char ascii_upper(char c) {
  // Only `a`–`z` change. Every byte of a multibyte UTF-8 character is 0x80 or above and passes
  // through unchanged.
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A C0 or C1 control character: below U+0020, or U+007F to U+009F. `at` points at a character's
// first byte; C1 controls are the two bytes C2 80 to C2 9F in UTF-8.
bool is_control_at(std::string_view s, std::size_t at) {
  // Safe to call at every byte index. Continuation bytes are 0x80–0xBF, so they are never below
  // 0x20 and never 0xC2. For example, "é" (C3 A9) is not a control, while U+0085 (C2 85) is.
  auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x20 || b == 0x7F) return true;
  if (b == 0xC2 && at + 1 < s.size()) {
    auto n = static_cast<unsigned char>(s[at + 1]);
    return n >= 0x80 && n <= 0x9F;
  }
  return false;
}

bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (is_control_at(s, i)) return true;
  }
  return false;
}

bool is_reserved_name(std::string_view part) {
  // The stem is the text before the first dot: "con.txt" gives "CON" and is reserved, "COM1.log"
  // gives "COM1" and is reserved. "COM0" fails the digit test and "COM10" fails the length test,
  // so neither is reserved.
  std::string stem(part.substr(0, part.find('.')));
  for (char& c : stem) c = ascii_upper(c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

std::expected<void, std::string> check_part(std::string_view part) {
  if (part == "." || part == "..") return std::unexpected("has . or ..");
  if (part.empty()) return std::unexpected("has an empty part");
  for (std::size_t i = 0; i < part.size(); ++i) {
    // `/` never reaches a part because the caller splits on it, and the caller refuses `\` and `:`
    // before splitting.
    if (is_control_at(part, i) || std::string_view("\"*<>?|").find(part[i]) != std::string_view::npos) {
      return std::unexpected("has a character Windows doesn't allow");
    }
  }
  // Windows drops trailing dots and spaces from names, so "a." or "a " would open the same file as
  // "a".
  if (part.front() == ' ' || part.back() == '.' || part.back() == ' ') {
    return std::unexpected("a part starts with a space or ends with a dot or space");
  }
  if (is_reserved_name(part)) return std::unexpected("uses a reserved Windows name");
  return {};
}

bool is_hex(std::string_view s) {
  // True for an empty string, so callers check the length as well.
  return std::ranges::all_of(s, is_hex_digit);
}

bool is_version_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.' || c == '_';
}

// Short builders for the two kinds of `FileListError` that carry a detail text.
FileListError refused(std::string text) {
  return {FileListError::Kind::Refused, std::move(text)};
}
FileListError bad_signature(std::string text) {
  return {FileListError::Kind::BadSignature, std::move(text)};
}

// ---- Base64 and Ed25519 ----

int base64_value(char c) {
  // Standard alphabet only. `=` and the URL-safe `-` and `_` all give -1.
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Standard alphabet, '=' padding required, unused bits of the last group zero: exactly one
// text for each value, as RFC 4648 decoders that refuse non-canonical input do.
std::optional<std::string> decode_base64_strict(std::string_view text) {
  // Worked example: "QQ==" has 2 pad characters, and Q is 16 with its low four bits zero, so it
  // decodes to "A". "QR==" is refused because R is 17. "Q===" is refused because the loop meets
  // `=` at index 1.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - pad; ++i) {
    if (base64_value(text[i]) < 0) return std::nullopt;
  }
  // With two pad characters the last data character carries 4 unused bits; with one, it carries 2.
  // Requiring those bits to be zero leaves each value exactly one text.
  if (pad == 2 && (base64_value(text[text.size() - 3]) & 0x0F) != 0) return std::nullopt;
  if (pad == 1 && (base64_value(text[text.size() - 2]) & 0x03) != 0) return std::nullopt;

  // `EVP_DecodeBlock` writes 3 bytes for every 4 characters, padding included, and returns that
  // full length. The zero bytes produced by the padding are cut off afterwards.
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<std::size_t>(n) != out.size()) return std::nullopt;
  out.resize(out.size() - pad);
  return out;
}

// The key is built from its raw public bytes. Ed25519 verifies in one shot, so no digest is named.
// Any OpenSSL failure returns false, just like a mismatch.
bool ed25519_verifies(const Ed25519PublicKey& key, std::string_view message, std::string_view signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Player-facing text; `detail` is added to every kind except `NoKey`.
std::string FileListError::text() const {
  switch (kind) {
    case Kind::NoKey:
      return "this launcher was built without a signing key and can't check the file list";
    case Kind::BadSignature:
      return "the file list's signature is wrong: " + detail;
    case Kind::Unreadable:
      return "the file list can't be read: " + detail;
    case Kind::Refused:
      return "the file list was refused: " + detail;
  }
  return detail;
}

// A short tag for the log, naming the matching key by its place in the trusted keys.
std::string SignatureCheck::text() const {
  if (kind == Kind::SkippedDevBuild) return "SkippedDevBuild";
  return "Verified(" + std::to_string(key_index) + ")";
}

// Version must be 1 to 64 of letters, digits, `+`, `-`, `.` or `_`. "1.2.3-beta+5" passes; "1.2 3"
// and "" do not.
bool is_listed_version(std::string_view version) {
  return !version.empty() && version.size() <= kMaxVersionChars && std::ranges::all_of(version, is_version_char);
}

std::expected<void, std::string> check_file_list_path(std::string_view path) {
  if (path.empty()) return std::unexpected("empty");
  if (path.size() > kMaxPathBytes) return std::unexpected("longer than 240 characters");
  if (path.front() == '/') return std::unexpected("absolute");
  if (path.find('\\') != std::string_view::npos) return std::unexpected("has a backslash");
  if (path.find(':') != std::string_view::npos) return std::unexpected("has a colon (drive letter or stream)");
  // Splitting on `/` turns "a//b" and a trailing "a/" into an empty part, which `check_part`
  // refuses.
  for (std::size_t start = 0;;) {
    std::size_t slash = path.find('/', start);
    std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (auto ok = check_part(part); !ok) return ok;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Compared without case, so "data.PART" and "x.part.Meta" are refused too.
  if (ends_with_ascii_nocase(path, ".part") || ends_with_ascii_nocase(path, ".part.meta")) {
    return std::unexpected("ends in .part (the launcher's own temp name)");
  }
  // Refuses ".vantor" itself and anything below ".vantor/" in any case, but not ".vantorx".
  // `substr` of a shorter path is simply the whole path.
  std::string lower = ascii_lower(path.substr(0, 8));
  if (lower == ".vantor" || lower == ".vantor/") return std::unexpected("is inside the launcher's own folder");
  return {};
}

namespace {

// Reads the entries of the list one by one as the text is parsed and applies every rule that one
// entry must pass, so that a list of a hundred thousand files is only ever held as its validated
// rows. What the whole list would have been refused for comes out in the same order as if every
// entry had been read first: a fault of the document (of any entry) before any rule, and the
// rules of the list's top before those of its entries.
class EntryRules {
 public:
  explicit EntryRules(std::string_view os) : os_(os) {}

  // Every item is counted, even after a fault, so an oversized list reports its true count. The
  // first decode error ends all judging, since it outranks any rule. After a refusal, or once past
  // `kMaxListedFiles`, the rows are dropped to free memory, but counting goes on.
  void take(json::Value&& item) {
    ++count_;
    if (decode_error_) return;
    auto file = decode_file(item);
    if (!file) {
      decode_error_ = std::move(file.error());
      drop_rows();
      return;
    }
    if (refusal_ || count_ > kMaxListedFiles) {
      drop_rows();
      return;
    }
    if (auto refused = check(*file)) {
      refusal_ = std::move(*refused);
      drop_rows();
    }
  }

  [[nodiscard]] const std::optional<std::string>& decode_error() const { return decode_error_; }
  [[nodiscard]] std::size_t count() const { return count_; }
  [[nodiscard]] const std::optional<FileListError>& refusal() const { return refusal_; }
  [[nodiscard]] std::uint64_t total() const { return total_; }
  [[nodiscard]] std::vector<ManifestFile>& files() { return files_; }
  [[nodiscard]] bool listed_without_case(std::string_view path) const {
    return lower_paths_.contains(unicode_lower(path));
  }

 private:
  // An entry for another system is still checked fully, up to its checksums. It is not kept and
  // joins neither the duplicate test nor the total.
  std::optional<FileListError> check(RawFile& f) {
    const std::string p(first_chars(f.path, 80));
    if (f.os && *f.os != "windows" && *f.os != "linux" && *f.os != "macos") return refused(p + ": unknown os");
    if (auto ok = check_file_list_path(f.path); !ok) return refused("path " + p + ": " + ok.error());
    if (f.src) {
      if (auto ok = check_file_list_path(*f.src); !ok) return refused("src of " + p + ": " + ok.error());
    }
    if (f.size > kMaxListedFileSize) return refused(p + ": size " + std::to_string(f.size));
    // A missing checksum becomes an empty string. At least one of md5 and sha256 must be present,
    // and whichever is present must have its exact hex length.
    std::string md5 = ascii_lower(f.md5.value_or(""));
    std::string sha256 = ascii_lower(f.sha256.value_or(""));
    if (!md5.empty() && (md5.size() != 32 || !is_hex(md5))) return refused(p + ": md5 isn't 32 hex characters");
    if (md5.empty() && sha256.empty()) return refused(p + ": no checksum");
    if (!sha256.empty() && (sha256.size() != 64 || !is_hex(sha256))) {
      return refused(p + ": sha256 isn't 64 hex characters");
    }
    if (f.os && *f.os != os_) return std::nullopt;
    // Paths are compared in Unicode lower case, so "Data/A.pak" and "data/a.pak" count as listed
    // twice.
    if (!lower_paths_.insert(unicode_lower(f.path)).second) return refused(p + ": listed twice");
    // Written as a subtraction so the sum can't overflow. `total_` never exceeds
    // `kMaxListedTotalSize`, so the right side never wraps.
    if (f.size > kMaxListedTotalSize - total_) return refused("total size too large");
    total_ += f.size;
    files_.push_back({.path = std::move(f.path),
                      .md5 = std::move(md5),
                      .sha256 = std::move(sha256),
                      .size = f.size,
                      .exec = f.exec,
                      .src = std::move(f.src)});
    return std::nullopt;
  }

  // Assigning empty containers releases their memory, which `clear` would keep.
  void drop_rows() {
    files_ = {};
    lower_paths_ = {};
  }

  // A view of the caller's text, which must outlive this object. In `parse_file_list` that text is
  // its `os` argument.
  std::string_view os_;
  std::size_t count_ = 0;
  std::optional<std::string> decode_error_;
  std::optional<FileListError> refusal_;
  std::vector<ManifestFile> files_;
  std::unordered_set<std::string> lower_paths_;
  std::uint64_t total_ = 0;
};

}  // namespace

std::expected<Manifest, FileListError> parse_file_list(std::string_view bytes, std::string_view os,
                                                       const std::optional<std::string>& expected_channel,
                                                       LoopbackHttp loopback) {
  const auto unreadable = [](const std::string& error) {
    return std::unexpected(FileListError{FileListError::Kind::Unreadable, std::string(first_chars(error, 200))});
  };
  EntryRules entries(os);
  // Called for each element of the top-level `files` array in place of storing the element.
  const std::function<void(json::Value &&)> take = [&](json::Value&& item) { entries.take(std::move(item)); };
  auto top = json::parse_strict_streaming(bytes, "files", take);
  if (!top) return unreadable(top.error());
  // The entries' decode error is passed in so that it surfaces as the fault of `files` inside the
  // document's own reading order.
  auto raw = decode_manifest(*top, entries.decode_error());
  if (!raw) return unreadable(raw.error());

  // Format 0 (absent) and 1 are read; anything newer is refused.
  if (raw->format > 1) {
    return std::unexpected(refused("format " + std::to_string(raw->format) +
                                   " is newer than this launcher understands; update the launcher"));
  }
  const std::string& version = raw->version;
  if (!is_listed_version(version)) {
    return std::unexpected(refused("odd version"));
  }
  // A list that names no channel is accepted for any expected channel.
  if (expected_channel && !raw->channel.empty() && raw->channel != *expected_channel) {
    return std::unexpected(
        refused("it is for channel " + std::string(first_chars(raw->channel, 32)) + ", not " + *expected_channel));
  }
  if (auto ok = check_https_address(raw->base_url, loopback); !ok) {
    return std::unexpected(refused("base_url: " + ok.error()));
  }
  std::string base_url = raw->base_url;
  if (base_url.find_first_of("?#") != std::string::npos)
    return std::unexpected(refused("base_url: has a query or fragment"));
  if (!base_url.ends_with('/')) base_url += '/';
  // The count includes entries for other systems. It is checked before any entry's refusal,
  // keeping the top's rules first.
  if (entries.count() > kMaxListedFiles) return std::unexpected(refused(std::to_string(entries.count()) + " files"));
  if (entries.refusal()) return std::unexpected(*entries.refusal());

  // `shrink_to_fit` trims the vector's growth slack, which matters for large lists.
  std::vector<ManifestFile> files = std::move(entries.files());
  files.shrink_to_fit();
  for (const ManifestFile& f : files) {
    // For "data/maps/a.pak" the prefixes "data" and "data/maps" are looked up without case. Only
    // entries kept for this system are in that set.
    for (std::size_t slash = f.path.find('/'); slash != std::string::npos; slash = f.path.find('/', slash + 1)) {
      std::string_view folder = std::string_view(f.path).substr(0, slash);
      if (entries.listed_without_case(folder)) {
        return std::unexpected(refused(std::string(folder) + " is both a file and a folder"));
      }
    }
  }

  // An `os` other than the three known ones leaves no start file.
  const std::optional<std::string>* start = nullptr;
  if (os == "windows") start = &raw->launch.windows;
  if (os == "linux") start = &raw->launch.linux;
  if (os == "macos") start = &raw->launch.macos;
  std::optional<std::string> start_file;
  // An empty launch path counts as none, not as a fault.
  if (start != nullptr && *start && !(*start)->empty()) {
    const std::string& s = **start;
    if (auto ok = check_file_list_path(s); !ok) return std::unexpected(refused("launch: " + ok.error()));
    // Compared byte for byte, so the start file must match its entry's case exactly.
    bool listed = std::ranges::any_of(files, [&](const ManifestFile& f) { return f.path == s; });
    if (!listed) return std::unexpected(refused("launch: the start file isn't in the file list"));
    start_file = s;
  }

  const auto& args = raw->launch.args;
  // At most 32 arguments, each up to 256 bytes. `has_control` also refuses tabs and line ends.
  bool odd_args = args.size() > kMaxLaunchArgs || std::ranges::any_of(args, [](const std::string& a) {
                    return a.size() > kMaxLaunchArgBytes || has_control(a);
                  });
  if (odd_args) return std::unexpected(refused("launch: odd arguments"));

  std::vector<std::string> notes;
  std::size_t taken = 0;
  for (const json::Value& note : raw->notes) {
    if (!note.is_string()) continue;
    // `taken` counts only string notes, so at most 40 of them are cleaned; the rest are ignored.
    if (taken++ == kMaxNotes) break;
    std::string cleaned = clean_server_text(note.get_ref<const std::string&>(), kMaxNoteChars);
    if (!cleaned.empty()) notes.push_back(std::move(cleaned));
  }

  return Manifest{.channel = std::move(raw->channel),
                  .version = std::move(raw->version),
                  .base_url = std::move(base_url),
                  .launch_args = std::move(raw->launch.args),
                  .files = std::move(files),
                  .notes = std::move(notes),
                  .start_file = std::move(start_file),
                  .created_at = raw->created_at,
                  .total_size = entries.total(),
                  .required = raw->required};
}

std::expected<SignatureCheck, FileListError> check_file_list_signature(std::string_view list,
                                                                       std::string_view signature,
                                                                       const SigningTrust& trust) {
  // With no trusted keys, only a dev build may go on, and only with a warning; any other build
  // fails with `NoKey`.
  if (trust.trusted_keys.empty()) {
    if (!trust.dev_build) return std::unexpected(FileListError{FileListError::Kind::NoKey, {}});
    log_warn("MANIFEST SIGNATURE NOT CHECKED (dev build without a key)");
    return SignatureCheck{.kind = SignatureCheck::Kind::SkippedDevBuild};
  }
  // The signature must be valid UTF-8. Surrounding whitespace, such as a final line end, is
  // trimmed before decoding.
  if (to_valid_utf8(signature) != signature) return std::unexpected(bad_signature("not text"));
  std::string_view text = trim_unicode_space(signature);
  if (text.empty()) return std::unexpected(bad_signature("empty"));
  auto raw = decode_base64_strict(text);
  if (!raw) return std::unexpected(bad_signature("not base64"));
  // An Ed25519 signature is 64 bytes, which is 88 Base64 characters with one pad.
  if (raw->size() != 64) return std::unexpected(bad_signature(std::to_string(raw->size()) + " bytes instead of 64"));
  // Keys are tried in order, and the first one that verifies is the one reported.
  for (std::size_t i = 0; i < trust.trusted_keys.size(); ++i) {
    if (ed25519_verifies(trust.trusted_keys[i], list, *raw)) {
      return SignatureCheck{.kind = SignatureCheck::Kind::Verified, .key_index = i};
    }
  }
  return std::unexpected(bad_signature("it doesn't match this launcher's key"));
}

std::expected<LoadedFileList, FileListError> load_file_list(std::string_view list, std::string_view signature,
                                                            const SigningTrust& trust, std::string_view os,
                                                            const std::optional<std::string>& expected_channel,
                                                            LoopbackHttp loopback) {
  // The size limit comes before the signature check, so an oversized list is neither verified nor
  // parsed.
  if (list.size() > kMaxFileListBytes) return std::unexpected(refused("too large"));
  auto check = check_file_list_signature(list, signature, trust);
  if (!check) return std::unexpected(check.error());
  // Parsing begins only once the signature has matched or been skipped by a dev build.
  auto manifest = parse_file_list(list, os, expected_channel, loopback);
  if (!manifest) return std::unexpected(manifest.error());
  return LoadedFileList{.manifest = std::move(*manifest), .signature = *check};
}

}  // namespace vantor
