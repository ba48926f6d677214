/*
 * Tests the launcher's self-update from offer to restart. check_update_offer and
 * check_update_signature judge what the service offers, and download_launcher_update fetches and
 * proves the bytes into tmp. swap_launcher_program places them as E.new beside the program, keeps
 * the old one as E.old and saves a record in phase Placing. hand_over_to_new_launcher marks the
 * record Starting and starts E.new, and remove_update_leftovers at a later start finishes or
 * clears what the record names. File calls go through UpdateFiles, so a test can fail or stop a
 * chosen call.
 */
#include "core/launcher/selfupdate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "core/launcher/update_record.h"
#include "support/eventually.h"
#include "support/fake_service.h"
#include "support/hashes.h"
#include "support/log_mark.h"
#include "support/manual_clock.h"
#include "support/plain_child.h"
#include "support/signing.h"
#include "support/temp_dir.h"

namespace vantor {
namespace selfupdate_test {

namespace fs = std::filesystem;
using test::sha256_hex;

using Downloads = std::map<std::string, LauncherDownload>;

// One row of the offer table: latest and minimum versions, an edit to the download map, the
// loopback rule and the expected result. The current version is 1.0.15 and the system "linux" in
// every row.
struct OfferCase {
  const char* name;
  std::string latest;
  std::string minimum;
  std::function<void(Downloads&)> change;  // applied to a valid "linux" entry beside a "windows" one
  LoopbackHttp loopback;
  std::variant<NoOffer, UpdateOffer, RefusedOffer> expected;
};

// 64 hex digits in lower case. The capitals case expects exactly this value back, so accepted
// checksums come out lower-cased.
const std::string kSha = std::string(32, 'a') + std::string(32, '0');

// The offer the untouched linux entry should produce; only version and required vary between rows.
UpdateOffer offer(std::string version, bool required) {
  return UpdateOffer{.version = std::move(version),
                     .url = "https://dl.example/launcher-1.1.0",
                     .sha256 = kSha,
                     .signature = "c2lnbmF0dXJl",
                     .size = 1000,
                     .required = required};
}

// A required update that can't be taken is refused with this text. An optional one with the same
// fault gives NoOffer instead, as the http and 300 MiB pairs show.
RefusedOffer must_update(std::string reason) {
  return RefusedOffer{"This launcher must update to 1.1.0 but " + reason + ". Download it again from the website."};
}

TEST(CheckUpdateOffer, JudgesEveryRule) {
  const auto keep = [](Downloads&) {};
  // A latest equal to 1.0.15 or empty gives no offer. A minimum above 1.0.15 makes the update
  // required; one equal to it doesn't. A minimum above latest is refused. The download must sit
  // under the exact system key, be https unless loopback http is allowed, carry 64 hex digits in
  // any case, a size that is neither 0 nor 300 MiB, and a non-blank signature, which comes back
  // trimmed.
  const OfferCase cases[] = {
      {"same version", "1.0.15", "", keep, LoopbackHttp::Refused, NoOffer{}},
      {"no latest", "", "", keep, LoopbackHttp::Refused, NoOffer{}},
      {"optional", "1.1.0", "", keep, LoopbackHttp::Refused, offer("1.1.0", false)},
      {"required", "1.1.0", "1.0.16", keep, LoopbackHttp::Refused, offer("1.1.0", true)},
      {"minimum met", "1.1.0", "1.0.15", keep, LoopbackHttp::Refused, offer("1.1.0", false)},
      {"too old, nothing newer", "1.0.15", "1.1.0", keep, LoopbackHttp::Refused,
       RefusedOffer{"This launcher (1.0.15) is older than the oldest allowed (1.1.0) and no newer one is offered. "
                    "Download it again from the website."}},
      {"newest older than oldest", "1.1.0", "1.2", keep, LoopbackHttp::Refused,
       must_update("the newest one offered is older than the oldest allowed")},
      {"no entry for this system", "1.1.0", "1.0.16", [](Downloads& m) { m.erase("linux"); }, LoopbackHttp::Refused,
       must_update("there is no download for this system")},
      {"system name matched exactly", "1.1.0", "1.0.16",
       [](Downloads& m) {
         // Copied to a capitalised key and the original dropped; the refusal shows the key lookup
         // is case-sensitive.
         m["Linux"] = m["linux"];
         m.erase("linux");
       },
       LoopbackHttp::Refused, must_update("there is no download for this system")},
      {"http address", "1.1.0", "1.0.16", [](Downloads& m) { m["linux"].url = "http://dl.example/x"; },
       LoopbackHttp::Refused, must_update("its download address isn't https")},
      {"http address, optional", "1.1.0", "", [](Downloads& m) { m["linux"].url = "http://dl.example/x"; },
       LoopbackHttp::Refused, NoOffer{}},
      {"http on loopback for a test server", "1.1.0", "",
       [](Downloads& m) { m["linux"].url = "http://127.0.0.1:8080/launcher-1.1.0"; }, LoopbackHttp::Allowed,
       [] {
         // Built by an immediately invoked lambda, so the expected offer differs from the standard
         // one only in its loopback address.
         auto o = offer("1.1.0", false);
         o.url = "http://127.0.0.1:8080/launcher-1.1.0";
         return o;
       }()},
      {"checksum in capitals", "1.1.0", "",
       [](Downloads& m) { m["linux"].sha256 = std::string(32, 'A') + std::string(32, '0'); }, LoopbackHttp::Refused,
       offer("1.1.0", false)},
      {"63 hex digits", "1.1.0", "1.0.16", [](Downloads& m) { m["linux"].sha256.pop_back(); }, LoopbackHttp::Refused,
       must_update("its checksum is missing")},
      {"not hex", "1.1.0", "1.0.16", [](Downloads& m) { m["linux"].sha256[3] = 'g'; }, LoopbackHttp::Refused,
       must_update("its checksum is missing")},
      {"size 0", "1.1.0", "1.0.16", [](Downloads& m) { m["linux"].size = 0; }, LoopbackHttp::Refused,
       must_update("its size is wrong")},
      {"size 300 MiB", "1.1.0", "1.0.16", [](Downloads& m) { m["linux"].size = 300ull << 20; }, LoopbackHttp::Refused,
       must_update("its size is wrong")},
      {"size 300 MiB, optional", "1.1.0", "", [](Downloads& m) { m["linux"].size = 300ull << 20; },
       LoopbackHttp::Refused, NoOffer{}},
      {"blank signature", "1.1.0", "1.0.16", [](Downloads& m) { m["linux"].signature = " \n\t"; },
       LoopbackHttp::Refused, must_update("it isn't signed")},
      {"signature trimmed", "1.1.0", "", [](Downloads& m) { m["linux"].signature = "  c2lnbmF0dXJl\n"; },
       LoopbackHttp::Refused, offer("1.1.0", false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh map for each row, so one row's edit never reaches the next. The valid windows entry
    // shows that another system's download isn't used in place of a missing linux one.
    Downloads downloads{
        {"linux",
         LauncherDownload{
             .url = "https://dl.example/launcher-1.1.0", .size = 1000, .sha256 = kSha, .signature = "c2lnbmF0dXJl"}},
        {"windows", LauncherDownload{.url = "https://dl.example/w", .size = 5, .sha256 = kSha, .signature = "x"}}};
    c.change(downloads);
    const OfferCheck result = check_update_offer(c.latest, c.minimum, downloads, "1.0.15", "linux", c.loopback);
    // Comparing the variant index first fails a wrong kind of result here, so the std::get calls
    // below always match the held alternative.
    ASSERT_EQ(result.index(), c.expected.index());
    if (const auto* refused = std::get_if<RefusedOffer>(&result)) {
      EXPECT_EQ(refused->text, std::get<RefusedOffer>(c.expected).text);
    }
    if (const auto* got = std::get_if<UpdateOffer>(&result)) {
      const auto& want = std::get<UpdateOffer>(c.expected);
      EXPECT_EQ(got->version, want.version);
      EXPECT_EQ(got->url, want.url);
      EXPECT_EQ(got->sha256, want.sha256);
      EXPECT_EQ(got->signature, want.signature);
      EXPECT_EQ(got->size, want.size);
      EXPECT_EQ(got->required, want.required);
    }
  }
}

// The signed statement binds version, system, size and checksum, so a signature over another size
// or system is rejected. Every trusted key is tried, shown by the signer being second in the list.
// With no key at all the check fails with its own text, unless the build is a development one,
// which accepts any signature.
TEST(CheckUpdateSignature, AcceptsOnlyTheStatementSignedByATrustedKey) {
  const auto signer = test::TestSigner::generate();
  const auto stranger = test::TestSigner::generate();
  const UpdateOffer base = offer("1.1.0", false);
  const std::string statement = update_statement("1.1.0", "linux", 1000, kSha);
  const SigningTrust trusted{.trusted_keys = {stranger.public_key(), signer.public_key()}};
  struct Case {
    const char* name;
    std::string signature;
    SigningTrust trust;
    std::optional<std::string> reason;  // none: accepted
  };
  // A 64-byte signature is 88 base64 characters, the last two being padding. Cutting to 86 drops
  // that padding, and the unpadded form is refused as not base64.
  const Case cases[] = {
      {"second key signed it", signer.sign_base64(statement), trusted, std::nullopt},
      {"not base64", "not base64!", trusted, "its signature isn't base64"},
      {"unpadded", signer.sign_base64(statement).substr(0, 86), trusted, "its signature isn't base64"},
      {"63 bytes", test::base64(signer.sign(statement).substr(0, 63)), trusted,
       "its signature is 63 bytes instead of 64"},
      {"signed for another size", signer.sign_base64(update_statement("1.1.0", "linux", 1001, kSha)), trusted,
       "its signature doesn't match this launcher's key"},
      {"signed for another system", signer.sign_base64(update_statement("1.1.0", "windows", 1000, kSha)), trusted,
       "its signature doesn't match this launcher's key"},
      {"untrusted key", stranger.sign_base64(statement), SigningTrust{.trusted_keys = {signer.public_key()}},
       "its signature doesn't match this launcher's key"},
      {"no key", signer.sign_base64(statement), SigningTrust{},
       "this launcher was built without its signing key, so it can't check an update"},
      {"no key, development build", "anything", SigningTrust{.dev_build = true}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateOffer o = base;
    o.signature = c.signature;
    const auto result = check_update_signature(o, "linux", c.trust);
    if (c.reason) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.reason);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
  }
}

// The launcher download against the fake download host, with a key made for the test.
class DownloadUpdateTest : public testing::Test {
 protected:
  DownloadUpdateTest() { test::trust_test_authority(); }

  // An offer whose statement (size, SHA-256) describes `bytes`, signed by the trusted key.
  UpdateOffer offer_for(std::string_view bytes, std::string path = "/dl/launcher") const {
    UpdateOffer o{.version = "1.1.0", .url = host.url(path), .sha256 = sha256_hex(bytes), .size = bytes.size()};
    resign(o);
    return o;
  }
  // Re-signs after a test edits the offer, so the signature matches the edited statement and any
  // failure that follows comes from the bytes rather than the signature.
  void resign(UpdateOffer& o) const {
    o.signature = signer.sign_base64(update_statement(o.version, "linux", o.size, o.sha256));
  }

  // Each download builds its own agent that refuses loopback http, with 5 seconds and the given
  // idle time as its two timeouts. Every progress call is recorded as a (done, size) pair.
  std::expected<fs::path, std::string> download(const UpdateOffer& o,
                                                std::chrono::milliseconds idle = std::chrono::seconds(5)) {
    const HttpAgent agent = build_http_agent(LoopbackHttp::Refused, std::chrono::seconds(5), idle, IpFamily::Any);
    return download_launcher_update(agent, o, "linux", trust, tmp, [this](std::uint64_t done, std::uint64_t size) {
      progress.emplace_back(done, size);
    });
  }

  test::TempDir dir;
  // tmp sits inside a data folder that doesn't exist yet, so the download has to create it.
  fs::path tmp = dir / "data/tmp";
  test::FakeService host;
  test::TestSigner signer = test::TestSigner::generate();
  SigningTrust trust{.trusted_keys = {signer.public_key()}};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

// 200,000 bytes arrive in several pieces. The file lands as tmp/launcher-<version>.new. Exactly
// one request is sent, asking for an unencoded body and carrying no credentials.
TEST_F(DownloadUpdateTest, ProvesAndKeepsTheNewProgramInTmp) {
  const std::string program(200'000, 'p');  // several pieces
  host.serve_file("/dl/launcher", program);
  const auto path = download(offer_for(program));
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, tmp / "launcher-1.1.0.new");
  EXPECT_EQ(test::read_file(*path), program);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, 200000u);
  EXPECT_EQ(progress.back().second, 200000u);
  // Strictly rising, so no amount is reported twice.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1].first, progress[i].first);
  const auto sent = host.requests_to("/dl/launcher");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Accept-Encoding"), "identity");
  EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
}

// Each mismatch fails with its own text and leaves no file behind. A size 1 below the body is
// caught as too large, and a size 1 above it as short. A wrong checksum names both values. Plain
// http is refused before any request, so the host's request count doesn't move.
TEST_F(DownloadUpdateTest, RefusesWhatDoesntMatchTheOfferAndDeletesIt) {
  const std::string program = "new program bytes";
  host.serve_file("/dl/launcher", program);
  struct Case {
    const char* name;
    std::function<void(UpdateOffer&)> change;
    std::string reason;
    bool requested = true;
  };
  const Case cases[] = {
      {"one byte longer than offered", [&](UpdateOffer& o) { o.size -= 1; },
       "it is larger than the " + std::to_string(program.size() - 1) + " bytes it should be"},
      {"one byte shorter than offered", [&](UpdateOffer& o) { o.size += 1; },
       "it is " + std::to_string(program.size()) + " bytes instead of " + std::to_string(program.size() + 1)},
      {"another file's checksum", [&](UpdateOffer& o) { o.sha256 = std::string(64, 'c'); },
       "its SHA-256 is " + sha256_hex(program) + ", not " + std::string(64, 'c')},
      {"missing on the host", [&](UpdateOffer& o) { o.url = host.url("/dl/missing"); },
       "the download server answered 404"},
      {"plain http", [&](UpdateOffer& o) { o.url = "http://127.0.0.1:1/dl"; },
       "address refused: plain http is refused; only https", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateOffer o = offer_for(program);
    c.change(o);
    resign(o);
    const std::size_t before = host.requests().size();
    const auto result = download(o);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.reason);
    EXPECT_EQ(host.requests().size(), before + (c.requested ? 1 : 0));
    EXPECT_FALSE(fs::exists(tmp / "launcher-1.1.0.new"));
  }
}

// Without a resign the edited size no longer matches the signed statement, so the check fails and
// the host sees no request at all.
TEST_F(DownloadUpdateTest, ABadSignatureStopsItBeforeAnyRequest) {
  const std::string program = "new program bytes";
  UpdateOffer o = offer_for(program);
  o.size += 1;  // the statement no longer matches the signature
  const auto result = download(o);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "its signature doesn't match this launcher's key");
  EXPECT_TRUE(host.requests().empty());
}

// The host sends part of the body and then stalls. With a 300 ms idle limit the download ends as a
// lost connection, and the partial file is deleted.
TEST_F(DownloadUpdateTest, AConnectionThatStallsIsLost) {
  host.answer_stalled("GET", "/dl/stall", "partial", 100);
  const UpdateOffer o = offer_for(std::string(100, 'x'), "/dl/stall");
  const auto result = download(o, std::chrono::milliseconds(300));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "connection lost (Timed out)");
  EXPECT_FALSE(fs::exists(tmp / "launcher-1.1.0.new"));
}

// A second thread waits until the request reaches the host, then releases the stall so the body
// ends short. The text must start with "connection lost (", carry a non-empty system reason and
// not repeat the phrase in capitals.
TEST_F(DownloadUpdateTest, ABodyCutShortSaysConnectionLostOnceWithTheSystemsReason) {
  host.answer_stalled("GET", "/dl/cut", "partial", 100);
  const UpdateOffer o = offer_for(std::string(100, 'x'), "/dl/cut");
  std::thread cut([&] {
    if (host.wait_for_requests(1, "/dl/cut")) host.release_stalls();
  });
  const auto result = download(o);
  cut.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("connection lost (")) << result.error();
  EXPECT_EQ(result.error().find("Connection lost"), std::string::npos) << result.error();
  EXPECT_GT(result.error().size(), std::string("connection lost ()").size());
}

// A file where the data folder should be makes creating tmp fail, and the system's not-a-directory
// text is returned unchanged.
TEST_F(DownloadUpdateTest, ATmpFolderThatCantBeMadeGivesTheSystemsText) {
  test::write_file(dir / "data", "a file where the data folder should be");
  const std::string program = "new program bytes";
  const auto result = download(offer_for(program));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::make_error_code(std::errc::not_a_directory).message());
}

// The real file system with one chosen operation failing, so a swap can be cut off half-way.
class FailingFiles : public UpdateFiles {
 public:
  // Copy fails the rename of the download and then the copy that replaces it. Mode fails copying
  // the permissions. KeepOld fails both the link and the copy to a .old name. Sync fails the
  // flush, and PutInPlace fails renaming a .new file into place. None fails nothing.
  enum class Step { None, Copy, Mode, KeepOld, Sync, PutInPlace };
  explicit FailingFiles(Step fail) : fail_(fail) {}

  std::error_code remove(const fs::path& p) override { return real().remove(p); }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // Downloads are named launcher-<version>.new, so this prefix picks out their rename and forces
    // the copy route.
    if (fail_ == Step::Copy && from.filename().string().starts_with("launcher-")) return cross_device();
    if (fail_ == Step::PutInPlace && from.filename().string().ends_with(".new")) return denied();
    return real().rename(from, to);
  }
  std::error_code copy(const fs::path& from, const fs::path& to) override {
    if (fail_ == Step::Copy || (fail_ == Step::KeepOld && to.filename().string().ends_with(".old"))) {
      // A copy that dies after writing part of the file.
      (void)real().copy(from, to);
      return std::make_error_code(std::errc::no_space_on_device);
    }
    return real().copy(from, to);
  }
  std::error_code copy_mode(const fs::path& from, const fs::path& to) override {
    if (fail_ == Step::Mode) return denied();
    return real().copy_mode(from, to);
  }
  std::error_code link(const fs::path& from, const fs::path& to) override {
    if (fail_ == Step::KeepOld) return std::make_error_code(std::errc::operation_not_permitted);
    return real().link(from, to);
  }
  std::error_code sync(const fs::path& path) override {
    if (fail_ == Step::Sync) return std::make_error_code(std::errc::io_error);
    return real().sync(path);
  }

 protected:
  // Any call that isn't made to fail goes on to the system's own implementation.
  static UpdateFiles& real() { return system_update_files(); }
  static std::error_code denied() { return std::make_error_code(std::errc::permission_denied); }
  static std::error_code cross_device() { return std::make_error_code(std::errc::cross_device_link); }

 private:
  Step fail_;
};

// The old and the new launcher stand in as scripts that say which they are.
const std::string kOldProgram = "#!/bin/sh\necho old\n";
const std::string kNewProgram = "#!/bin/sh\necho new\n";

// The record of an update of `program` to kNewProgram as version 1.0.16.
UpdateRecord record_of(UpdateRecord::Phase phase, const fs::path& program) {
  return {.phase = phase,
          .program = program,
          .version = "1.0.16",
          .sha256 = sha256_hex(kNewProgram),
          .size = kNewProgram.size()};
}
// Group bits set here differ from the download's owner-only mode, so a mode copied from E is
// visible on E.new.
constexpr fs::perms kProgramMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;

class SwapTest : public testing::Test {
 protected:
  // Clears bin and data first so a loop can call SetUp again for each case. It writes the old
  // program with kProgramMode, the download as owner read-write only, and a stale E.old that a
  // swap has to replace.
  void SetUp() override {
    fs::remove_all(dir.path() / "bin");
    fs::remove_all(dir.path() / "data");
    test::write_file(program, kOldProgram);
    fs::permissions(program, kProgramMode);
    test::write_file(download, kNewProgram);
    fs::permissions(download, fs::perms::owner_read | fs::perms::owner_write);
    test::write_file(with_suffix(program, ".old"), "older leftover");
  }

  // The swap gets only version, checksum and size here; no address or signature is needed at this
  // stage.
  [[nodiscard]] UpdateOffer offer() const {
    return UpdateOffer{.version = "1.0.16", .sha256 = sha256_hex(kNewProgram), .size = kNewProgram.size()};
  }
  [[nodiscard]] std::expected<void, std::string> swap(UpdateFiles& files = system_update_files()) {
    return swap_launcher_program(download, program, offer(), record, files);
  }
  // What the program folder holds beside the program, by name.
  [[nodiscard]] std::vector<std::string> beside() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(program.parent_path())) {
      if (entry.path() != program) names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  }
  // What the program says when the player starts it; empty when it doesn't start.
  [[nodiscard]] std::string started() const { return test::output_of_plain_child({program.string()}); }

  test::TempDir dir;
  fs::path program = dir / "bin/vantor launcher";
  fs::path download = dir / "data/tmp/launcher-1.0.16.new";
  fs::path record = dir / "data/launcher-update.json";
};

// After a swap the running program is untouched and still starts as old. E.new holds the new bytes
// with E's mode rather than the download's. E.old is a hard link to E, replacing the stale
// leftover. The download is gone and the record is in phase Placing.
TEST_F(SwapTest, PutsTheNewProgramBesideRunnableAndKeepsTheOldInPlace) {
  ASSERT_TRUE(swap().has_value());
  EXPECT_EQ(started(), "old\n");
  EXPECT_EQ(test::read_file(with_suffix(program, ".new")), kNewProgram);
  EXPECT_EQ(fs::status(with_suffix(program, ".new")).permissions(), kProgramMode);
  // E.old is a second name of the running program's own file, not a copy.
  EXPECT_TRUE(fs::equivalent(program, with_suffix(program, ".old")));
  EXPECT_FALSE(fs::exists(download));
  const auto recorded = load_update_record(record);
  ASSERT_TRUE(recorded.has_value());
  EXPECT_EQ(*recorded, record_of(UpdateRecord::Phase::Placing, program));
}

// When the download can't be renamed across drives and links are refused, both names are filled by
// copies. E.old then becomes a separate file with the old bytes.
TEST_F(SwapTest, CopiesWhereTheDriveTakesNoRenameOrLink) {
  // A cross-device rename of the download and a drive without links (FAT): copies instead.
  class NoLinks : public FailingFiles {
   public:
    NoLinks() : FailingFiles(Step::None) {}
    std::error_code rename(const fs::path& from, const fs::path& to) override {
      if (from.filename().string().starts_with("launcher-")) return cross_device();
      return FailingFiles::rename(from, to);
    }
    std::error_code link(const fs::path&, const fs::path&) override {
      return std::make_error_code(std::errc::operation_not_permitted);
    }
  } files;
  ASSERT_TRUE(swap(files).has_value());
  EXPECT_EQ(test::read_file(with_suffix(program, ".new")), kNewProgram);
  EXPECT_EQ(test::read_file(with_suffix(program, ".old")), kOldProgram);
  EXPECT_FALSE(fs::equivalent(program, with_suffix(program, ".old")));
  EXPECT_FALSE(fs::exists(download));
}

// Each failing step returns its own text with the system's reason. The program still starts as old
// with its mode, nothing is left beside it (not even SetUp's stale E.old), and no record exists.
// For KeepOld the reason is the failed copy's no-space error, after the link was refused.
TEST_F(SwapTest, AFailureAtAnyStepLeavesTheRunningProgramAloneAndNothingBesideIt) {
  using Step = FailingFiles::Step;
  struct Case {
    const char* name;
    Step step;
    std::string reason;
  };
  const std::string denied = std::make_error_code(std::errc::permission_denied).message();
  const std::string no_space = std::make_error_code(std::errc::no_space_on_device).message();
  const Case cases[] = {
      {"copy", Step::Copy, "the launcher's folder can't be written to (" + no_space + ")"},
      {"mode", Step::Mode, "the launcher's folder can't be written to (" + denied + ")"},
      {"keep the old", Step::KeepOld, "the running launcher couldn't be moved aside (" + no_space + ")"},
      {"sync", Step::Sync,
       "the launcher's folder can't be written to (" + std::make_error_code(std::errc::io_error).message() + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds the starting layout, which the previous case's swap changed.
    SetUp();
    FailingFiles files(c.step);
    const auto result = swap(files);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.reason);
    EXPECT_EQ(started(), "old\n");
    EXPECT_EQ(fs::status(program).permissions(), kProgramMode);
    EXPECT_EQ(beside(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(record));
  }
}

// An empty own path is refused before the record is written.
TEST(SwapWithoutOwnPath, RefusesRatherThanTouchTheWorkingFolder) {
  const test::TempDir dir;
  const auto result = swap_launcher_program("/nowhere/launcher-1.new", "", UpdateOffer{}, dir / "record");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the launcher's own file can't be found");
  EXPECT_FALSE(fs::exists(dir / "record"));
}

// The real file system, ended like a killed process right before the call numbered `stop_at`
// (from 0): nothing of what was under way is undone.
class StoppingFiles final : public UpdateFiles {
 public:
  // Thrown to cut the update off at the chosen call; the test catches it where a killed process
  // would simply end.
  struct Stopped {};
  explicit StoppingFiles(int stop_at) : left_(stop_at) {}
  // One step of the update that isn't a file call here.
  void step() {
    // left_ counts down from stop_at and the post-decrement compares the old value, so stop_at 0
    // stops at the very first call. Past zero it goes negative and doesn't stop again.
    if (left_-- == 0) throw Stopped{};
  }

  // The comma operator runs step() first, so a stopped call never reaches the file system.
  std::error_code remove(const fs::path& p) override { return (step(), real().remove(p)); }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    return (step(), real().rename(from, to));
  }
  std::error_code copy(const fs::path& from, const fs::path& to) override { return (step(), real().copy(from, to)); }
  std::error_code copy_mode(const fs::path& from, const fs::path& to) override {
    return (step(), real().copy_mode(from, to));
  }
  std::error_code link(const fs::path& from, const fs::path& to) override { return (step(), real().link(from, to)); }
  std::error_code sync(const fs::path& path) override { return (step(), real().sync(path)); }

 private:
  static UpdateFiles& real() { return system_update_files(); }
  int left_;
};

// A kill at every step of an update, the old launcher's and the new one's, and a start after it:
// the program starts at every moment and afterwards, as the old or the new version, and the start
// leaves nothing beside it. A start after a kill once the new program was started tells that it
// didn't start, unless it got as far as taking the program's name.
TEST_F(SwapTest, AKillAtAnyStepLeavesAProgramThatStartsAndTheNextStartClearsTheRest) {
  const fs::path tmp = dir / "data/tmp";
  bool ran_to_the_end = false;
  // stop_at rises from 0 until a run gets through unstopped, each run being killed one call later.
  // The bound of 40 ends a loop that would otherwise never finish.
  for (int stop_at = 0; !ran_to_the_end; ++stop_at) {
    SCOPED_TRACE(stop_at);
    ASSERT_LT(stop_at, 40) << "the update never ended";
    SetUp();
    StoppingFiles files(stop_at);
    bool started_new = false;
    try {
      ASSERT_TRUE(swap(files).has_value());
      // The old launcher's hand-over records that it starts the new program, then starts it.
      files.step();
      // Phase Starting is written only after that step, so a kill there leaves the record in
      // Placing.
      auto starting = load_update_record(record);
      ASSERT_TRUE(starting.has_value());
      starting->phase = UpdateRecord::Phase::Starting;
      ASSERT_TRUE(save_update_record(*starting, record).has_value());
      // From here the new program counts as started, which changes what the next start has to
      // report.
      started_new = true;
      // The new program's start, running from E.new.
      const SettledUpdate settled = remove_update_leftovers(program, with_suffix(program, ".new"), record, tmp, files);
      EXPECT_EQ(settled.outcome, SettledUpdate::Outcome::PutInPlace);
      ran_to_the_end = true;
    } catch (const StoppingFiles::Stopped&) {
    }
    // Whatever the kill left, E must start as one of the two versions.
    const std::string at_the_kill = started();
    EXPECT_TRUE(at_the_kill == "old\n" || at_the_kill == "new\n") << at_the_kill;

    // The player's next start, from E.
    const SettledUpdate next = remove_update_leftovers(program, program, record, tmp);
    // The next start may clear leftovers but must not change which version E runs.
    EXPECT_EQ(started(), at_the_kill);
    EXPECT_EQ(beside(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(!fs::exists(tmp) || fs::is_empty(tmp));
    // A new program that was started but never took E's name is reported as NotStarted with its
    // version; every other case reports nothing.
    if (started_new && at_the_kill == "old\n") {
      EXPECT_EQ(next.outcome, SettledUpdate::Outcome::NotStarted);
      EXPECT_EQ(next.version, "1.0.16");
    } else {
      EXPECT_EQ(next.outcome, SettledUpdate::Outcome::None);
    }
  }
}

// What a start does with what an update left, by what it finds: the record, the files beside the
// program, and whether this process is the new program started from E.new.
TEST(RemoveUpdateLeftovers, FinishesOrClearsOnlyWhatItsRecordNames) {
  struct Case {
    const char* name;
    std::optional<UpdateRecord::Phase> phase;  // none: no record
    bool program_is_new = false;               // E holds the new program already
    bool runs_as_new = false;                  // this process started from E.new
    bool rename_fails = false;
    std::string record_text;  // written instead of a record when not empty
    SettledUpdate::Outcome outcome = SettledUpdate::Outcome::None;
    std::string program_after;  // "old" or "new"
    bool new_kept = false;      // E.new stays
  };
  using Phase = UpdateRecord::Phase;
  using Outcome = SettledUpdate::Outcome;
  // Every case starts from the same layout: E (old or new), E.new, E.old, a partial download and
  // an unrelated file in tmp. Whatever the outcome, E.old, the record and the partial download go
  // and notes.txt stays. E.new stays only without a usable record.
  const Case cases[] = {
      {"no record: an E.new of nobody's is left alone", std::nullopt, false, false, false, "", Outcome::None, "old",
       true},
      {"an unreadable record proves nothing", std::nullopt, false, false, false, "{not json", Outcome::None, "old",
       true},
      {"cut while placing", Phase::Placing, false, false, false, "", Outcome::None, "old", false},
      {"started, never took the name", Phase::Starting, false, false, false, "", Outcome::NotStarted, "old", false},
      {"started, took the name, cut before forgetting", Phase::Starting, true, false, false, "", Outcome::None, "new",
       false},
      {"the new program's own start", Phase::Starting, false, true, false, "", Outcome::PutInPlace, "new", false},
      {"the new program's start where the name can't be taken", Phase::Starting, false, true, true, "", Outcome::None,
       "old", false},
      {"placing: not the new program's start, whatever runs", Phase::Placing, false, true, false, "", Outcome::None,
       "old", false},
  };
  // With a Starting record, an E already new means the rename happened and only the record was
  // left. The new program's own start renames E.new into place and reports PutInPlace; if that
  // rename is denied, E stays old and nothing is reported. A Placing record is never finished,
  // even when running from E.new.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const fs::path program = dir / "bin/vantor-launcher";
    const fs::path record = dir / "data/launcher-update.json";
    const fs::path tmp = dir / "data/tmp";
    test::write_file(program, c.program_is_new ? kNewProgram : kOldProgram);
    test::write_file(with_suffix(program, ".new"), kNewProgram);
    test::write_file(with_suffix(program, ".old"), kOldProgram);
    test::write_file(tmp / "launcher-1.0.16.new", "partial");
    test::write_file(tmp / "notes.txt", "keep");
    if (c.phase) {
      ASSERT_TRUE(save_update_record(record_of(*c.phase, program), record).has_value());
    }
    // Written over any saved record, so the case with text and no phase sees only the unreadable
    // file.
    if (!c.record_text.empty()) test::write_file(record, c.record_text);
    // Step::None passes every call through, while PutInPlace denies only the rename of E.new.
    FailingFiles files(c.rename_fails ? FailingFiles::Step::PutInPlace : FailingFiles::Step::None);
    const fs::path running = c.runs_as_new ? with_suffix(program, ".new") : program;
    const SettledUpdate settled = remove_update_leftovers(program, running, record, tmp, files);
    EXPECT_EQ(settled.outcome, c.outcome);
    // The version is reported only alongside an outcome; None comes with an empty version.
    EXPECT_EQ(settled.version, c.outcome == Outcome::None ? "" : "1.0.16");
    EXPECT_EQ(test::read_file(program), c.program_after == "new" ? kNewProgram : kOldProgram);
    EXPECT_EQ(fs::exists(with_suffix(program, ".new")), c.new_kept);
    EXPECT_FALSE(fs::exists(with_suffix(program, ".old")));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_FALSE(fs::exists(tmp / "launcher-1.0.16.new"));
    EXPECT_TRUE(fs::exists(tmp / "notes.txt"));
  }
}

// Another copy of the launcher sharing the home: its update's leftovers are cleared, and this
// launcher says nothing of a version it never tried.
TEST(RemoveUpdateLeftovers, ClearsAnotherCopysUpdateQuietly) {
  const test::TempDir dir;
  const fs::path program = dir / "bin/vantor-launcher";
  const fs::path other = dir / "elsewhere/vantor-launcher";
  const fs::path record = dir / "data/launcher-update.json";
  test::write_file(program, kOldProgram);
  test::write_file(with_suffix(program, ".new"), "not this launcher's");
  test::write_file(other, kOldProgram);
  test::write_file(with_suffix(other, ".new"), kNewProgram);
  // The record names the other copy's program. Only that copy's E.new is removed, this launcher's
  // own E.new stays untouched, and the outcome is None.
  ASSERT_TRUE(save_update_record(record_of(UpdateRecord::Phase::Starting, other), record).has_value());
  const SettledUpdate settled = remove_update_leftovers(program, program, record, dir / "data/tmp");
  EXPECT_EQ(settled.outcome, SettledUpdate::Outcome::None);
  EXPECT_FALSE(fs::exists(with_suffix(other, ".new")));
  EXPECT_TRUE(fs::exists(with_suffix(program, ".new")));
  EXPECT_FALSE(fs::exists(record));
}

// A record round-trips, byte for byte, a program path that isn't valid UTF-8. program_started_as
// maps E.new to E only while the record is in phase Starting. E itself, an unrelated path, and any
// path once the record is forgotten come back unchanged.
TEST(UpdateRecord, KeepsAPathOfAnyBytesAndNamesTheProgramTheNewOneStartsAs) {
  const test::TempDir dir;
  const fs::path record = dir / "launcher-update.json";
  const fs::path program = dir / "bin \xff\xfe/vantor launcher";  // not UTF-8
  UpdateRecord written{.phase = UpdateRecord::Phase::Placing,
                       .program = program,
                       .version = "1.0.16-\xc3\xa9",
                       .sha256 = std::string(64, 'a'),
                       .size = 7};
  ASSERT_TRUE(save_update_record(written, record).has_value());
  EXPECT_EQ(load_update_record(record), written);
  // Only a start from E.new while the record says it was started there runs as E.
  EXPECT_EQ(program_started_as(with_suffix(program, ".new"), record), with_suffix(program, ".new"));
  written.phase = UpdateRecord::Phase::Starting;
  ASSERT_TRUE(save_update_record(written, record).has_value());
  EXPECT_EQ(program_started_as(with_suffix(program, ".new"), record), program);
  EXPECT_EQ(program_started_as(program, record), program);
  EXPECT_EQ(program_started_as(dir / "other", record), dir / "other");
  forget_update_record(record);
  EXPECT_EQ(program_started_as(with_suffix(program, ".new"), record), with_suffix(program, ".new"));
}

TEST(RestartUpdated, StartsTheProgramWithUpdated) {
  test::TempDir dir;
  const fs::path program = dir / "new launcher";
  // The stand-in launcher records its arguments beside itself.
  test::write_file(program, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
  fs::permissions(program, fs::perms::owner_all);
  auto started = restart_updated(program);
  ASSERT_TRUE(started.has_value());
  ASSERT_TRUE(started->wait().has_value());
  EXPECT_EQ(test::read_file(dir / "new launcher.args"), "--updated|");
}

TEST(RestartUpdated, GivesTheSystemsTextWhenTheProgramIsMissing) {
  test::TempDir dir;
  // A missing program gives the system's no-such-file text.
  const auto result = restart_updated(dir / "gone");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// The old launcher's hand-over to the new program beside it, with stand-in programs: the old one
// records each start beside itself; the new one takes the program's name as the real one does
// once its window is up, or never gets that far.
TEST(HandOverToNewLauncher, WaitsForTheNewOneToTakeTheNameAndStartsTheOldAgainOtherwise) {
  using namespace std::chrono_literals;
  // Appends each start's arguments, so one start with no arguments leaves exactly "|".
  const std::string records_start = "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$0.starts\"\n";
  const std::string takes_the_name =
      "#!/bin/sh\nprintf '%s|' \"$@\" > \"${0%.new}.new-args\"\nmv \"$0\" \"${0%.new}\"\n";
  // Ends when told, or once the test's folder has gone.
  const std::string waits_for_the_end = "#!/bin/sh\nwhile [ ! -e \"$0.end\" ] && [ -e \"$0\" ]; do sleep 0.05; done\n";
  struct Case {
    const char* name;
    std::optional<std::string> new_program;  // none: E.new is missing
    Clock::Duration wait;
    bool stop;
    HandOver outcome;
    std::string logged;
  };
  // Taking the name gives Started. Exiting, outliving the wait or not existing gives NotStarted
  // with its logged reason, and the old program is started again. A stop request while waiting
  // gives Stopped, with no restart of the old program.
  const Case cases[] = {
      {"takes the name", takes_the_name, 600s, false, HandOver::Started, "INFO the new launcher has started"},
      {"exits at once", "#!/bin/sh\nexit 3\n", 600s, false, HandOver::NotStarted,
       "ERROR the new launcher 1.0.16 ended before it started (exit code: 3)"},
      {"never takes the name", "#!/bin/sh\nexec sleep 30\n", 1s, false, HandOver::NotStarted,
       "ERROR the new launcher 1.0.16 didn't start in time; it was ended"},
      {"can't be started", std::nullopt, 600s, false, HandOver::NotStarted,
       "ERROR couldn't start the new launcher: " +
           std::make_error_code(std::errc::no_such_file_or_directory).message()},
      {"asked to close meanwhile", waits_for_the_end, 600s, true, HandOver::Stopped, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const fs::path program = dir / "bin/vantor launcher";
    const fs::path next = with_suffix(program, ".new");
    const fs::path record = dir / "data/launcher-update.json";
    test::write_file(program, records_start);
    fs::permissions(program, fs::perms::owner_all);
    if (c.new_program) {
      test::write_file(next, *c.new_program);
      fs::permissions(next, fs::perms::owner_all);
    }
    // Saved with the default phase; afterwards it must equal the same record in phase Starting.
    UpdateRecord recorded{
        .program = program, .version = "1.0.16", .sha256 = sha256_hex(c.new_program.value_or("")), .size = 1};
    ASSERT_TRUE(save_update_record(recorded, record).has_value());

    const test::LogMark log;
    int let_go = 0;
    const std::atomic<bool> stop{c.stop};
    test::ManualClock clock;
    // Each sleep on the manual clock also waits 10 ms of real time, so the child processes get
    // real time to run between the clock's steps.
    clock.on_sleep([](test::ManualClock&) { std::this_thread::sleep_for(10ms); });
    EXPECT_EQ(hand_over_to_new_launcher(
                  program, record, [&] { ++let_go; }, stop, c.wait, clock),
              c.outcome);
    // let_go runs exactly once in every case here, whether or not the new program started.
    EXPECT_EQ(let_go, 1);
    recorded.phase = UpdateRecord::Phase::Starting;
    EXPECT_EQ(load_update_record(record), recorded);
    if (!c.logged.empty()) {
      EXPECT_TRUE(log.logged(c.logged)) << log.since();
    }
    if (c.outcome == HandOver::Started) {
      EXPECT_EQ(test::read_file(dir / "bin/vantor launcher.new-args"), "--updated|");
    }
    // Started again with no argument, once, when the new one didn't start.
    const fs::path starts = dir / "bin/vantor launcher.starts";
    if (c.outcome == HandOver::NotStarted) {
      // The old program's restart may land after the hand-over returns, so the test polls for it.
      ASSERT_TRUE(test::eventually([&] { return test::read_file(starts) == "|"; })) << test::read_file(starts);
    } else {
      EXPECT_FALSE(fs::exists(starts));
    }
    if (c.stop) test::write_file(dir / "bin/vantor launcher.new.end", "");
  }
}

// Without a record nothing is started: E.new doesn't run, let_go isn't called and the clock is
// never slept on.
TEST(HandOverToNewLauncher, StartsNothingWithoutItsRecord) {
  const test::TempDir dir;
  const fs::path program = dir / "vantor-launcher";
  test::write_file(with_suffix(program, ".new"), "#!/bin/sh\ntouch \"$0.ran\"\n");
  fs::permissions(with_suffix(program, ".new"), fs::perms::owner_all);
  int let_go = 0;
  const std::atomic<bool> stop{false};
  test::ManualClock clock;
  EXPECT_EQ(hand_over_to_new_launcher(
                program, dir / "launcher-update.json", [&] { ++let_go; }, stop, std::chrono::seconds(1), clock),
            HandOver::NotStarted);
  EXPECT_EQ(let_go, 0);
  EXPECT_EQ(clock.sleeps(), 0u);
}

}  // namespace selfupdate_test
}  // namespace vantor
