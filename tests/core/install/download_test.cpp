/*
 * Exercises `download_file_resumable` against a local fake HTTP service. Each test builds a
 * `JobControl` from the fixture's limiter, cancel and pause flags, manual clock and replaceable
 * move function. A download writes `D.part` and its `.part.meta` record, hashes the bytes and
 * moves the finished part onto the destination. The tests check the `Range` and `If-Range` headers
 * sent on resume, the answers that force a restart or an error, and which part files survive. They
 * also cover the progress reports, the move retries and the helpers `content_range_matches`,
 * `disk_error` and `part_file_size`.
 */
#include "core/install/download.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "core/service/http.h"
#include "support/fake_service.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace vantor {
namespace download_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kUrlPath = "/files/maps/arena.pak";

// Builds deterministic text of `size` letters, so the expected bytes and digests can be rebuilt at
// will.
std::string content_of(std::size_t size, char seed = 'a') {
  std::string out(size, '\0');
  // The `i / 251` term shifts the 26-letter cycle, so the bytes don't repeat every 26 places. With
  // seed `'a'`, i=0 gives `'a'`, i=1 gives `'h'` and i=4 gives 28%26=2, that is `'c'`. Seed `'b'`
  // yields same-length but different content.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + (i * 7 + i / 251) % 26);
  return out;
}

// Runs the same hasher the download uses, so the expected MD5 and SHA-256 match what a correct
// download returns.
FileDigests digests_of(std::string_view bytes) {
  FileHasher hasher;
  file_hasher_update(hasher, std::as_bytes(std::span(bytes.data(), bytes.size())));
  return file_hasher_finish(hasher);
}

ManifestFile entry_for(std::string_view content) {
  const FileDigests d = digests_of(content);
  return ManifestFile{.path = "maps/arena.pak", .md5 = d.md5, .sha256 = d.sha256, .size = content.size()};
}

// Counts every occurrence, overlaps included, in the last MiB of the log. The log builds up across
// cases, so callers compare the counts before and after a download.
std::size_t count_in_log(std::string_view needle) {
  const std::string log = read_log_tail(1 << 20);
  std::size_t n = 0;
  for (auto pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1)) ++n;
  return n;
}

class DownloadTest : public ::testing::Test {
 protected:
  // gtest runs this once, before any test of the suite.
  static void SetUpTestSuite() { test::trust_test_authority(); }

  // Downloads `kUrlPath` to `dest` with the fixed token and appends every progress value to
  // `reports`.
  std::expected<FileDigests, DownloadError> download(const ManifestFile& entry) {
    const JobControl control{.limiter = limiter, .cancel = cancel, .pause = pause, .clock = clock, .move_file = move};
    return download_file_resumable(agent, host.url(kUrlPath), "download-token-1", dest, entry, control,
                                   [this](std::uint64_t bytes) { reports.push_back(bytes); });
  }

  // Leaves the first `n` bytes of `content` as D.part with a record for `entry`.
  void keep_part(std::string_view content, std::size_t n, const ManifestFile& entry, std::string etag = "\"v1\"") {
    // Only the first `n` bytes of `content` go into the part. The record copies the entry's size
    // and digests, so a resume judges the part as matching `entry`.
    test::write_file(part_path(dest), std::string(content.substr(0, n)));
    const PartMeta meta{.etag = std::move(etag), .size = entry.size, .md5 = entry.md5, .sha256 = entry.sha256};
    test::write_file(part_meta_path(dest), encode_part_meta(meta));
  }

  [[nodiscard]] bool part_files_exist() const {
    // `symlink_status` doesn't follow links, so a link or a dangling link left in place still
    // counts as existing.
    return fs::exists(fs::symlink_status(part_path(dest))) || fs::exists(fs::symlink_status(part_meta_path(dest)));
  }

  test::TempDir dir;
  test::FakeService host;
  HttpAgent agent = build_http_agent(LoopbackHttp::Refused, 5s, 5s, IpFamily::Any);
  test::ManualClock clock;
  SpeedLimiter limiter{0, clock};
  std::atomic<bool> cancel{false};
  std::atomic<bool> pause{false};
  // Tests swap this to inject move errors and count tries.
  platform::MoveFile move = platform::move_replacing;
  fs::path dest = dir.path() / "maps" / "arena.pak";
  std::vector<std::uint64_t> reports;
};

TEST_F(DownloadTest, AFreshDownloadWritesTheRecordHashesAndMovesIntoPlace) {
  const std::string content = content_of(200'000);
  host.on("GET", kUrlPath, [&](const test::FakeRequest&, httplib::Response& res) {
    res.set_header("ETag", "\"etag-1\"");
    res.set_content(content, "application/octet-stream");
  });
  auto got = download(entry_for(content));
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(*got, digests_of(content));
  EXPECT_EQ(test::read_file(dest), content);
  EXPECT_FALSE(part_files_exist());
  const auto requests = host.requests_to(kUrlPath);
  ASSERT_EQ(requests.size(), 1u);
  // The body is requested without compression, because the bytes are hashed and counted as they
  // arrive.
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer download-token-1");
  EXPECT_EQ(requests[0].header("Accept-Encoding"), "identity");
  EXPECT_FALSE(requests[0].header("Range").has_value());
  ASSERT_FALSE(reports.empty());
  // Progress starts at the resume point, 0 here, and ends at the full size.
  EXPECT_EQ(reports.front(), 0u);
  EXPECT_EQ(reports.back(), content.size());
}

// A strong tag is sent back as `If-Range`, and so is a bare one-character tag. A weak tag or an
// empty tag still resumes with `Range`, but without `If-Range`.
TEST_F(DownloadTest, AMatchingPartResumesWithARangeAndIfRangeOnlyForAStrongTag) {
  struct Case {
    const char* name;
    const char* etag;
    std::optional<std::string> if_range;
  } cases[] = {
      {.name = "strong", .etag = "\"abc\"", .if_range = "\"abc\""},
      {.name = "one character", .etag = "x", .if_range = "x"},
      {.name = "weak", .etag = "W/\"abc\"", .if_range = std::nullopt},
      {.name = "none", .etag = "", .if_range = std::nullopt},
  };
  const std::string content = content_of(5'000);
  host.serve_file(kUrlPath, content);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // The previous case left a finished file, so it is removed before the next part is laid down.
    fs::remove(dest, ec);
    reports.clear();
    keep_part(content, 1'000, entry_for(content), c.etag);
    const std::size_t before = host.requests_to(kUrlPath).size();

    auto got = download(entry_for(content));
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_EQ(test::read_file(dest), content);
    EXPECT_EQ(*got, digests_of(content));
    const auto requests = host.requests_to(kUrlPath);
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().header("Range"), "bytes=1000-");
    EXPECT_EQ(requests.back().header("If-Range"), c.if_range);
    // A resume reports the kept 1000 bytes first.
    EXPECT_EQ(reports.front(), 1'000u);
  }
}

// The check uses resume point 1000 and total 5000. The start must be 1000, the end 4999 and the
// total 5000 or `*`. The unit must be `bytes`, and a total must be present. Spaces and `+` signs
// around the numbers are tolerated.
TEST_F(DownloadTest, ContentRangeIsJudgedAgainstTheResumePoint) {
  struct Case {
    const char* value;
    bool accepted;
  } cases[] = {
      {"bytes 1000-4999/5000", true},      {"bytes 1000-4999/*", true},
      {"bytes+1000 - +4999 / 5000", true}, {"bytes 0-4999/5000", false},
      {"bytes 1000-4998/5000", false},     {"bytes 1000-4999/5001", false},
      {"items 1000-4999/5000", false},     {"bytes 1000-4999", false},
      {"bytes 1000-x/5000", false},        {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(content_range_matches(c.value, 1'000, 5'000), c.accepted);
  }
}

// Servers that misbehave: each gives the result of its row, with its WARN lines.
TEST_F(DownloadTest, ServersThatMisbehaveGiveTheirResults) {
  const std::string content = content_of(5'000);
  const ManifestFile entry = entry_for(content);
  using Handler = test::FakeService::Handler;
  // Sends the body in one chunked write with no Content-Length, so the client learns the size only
  // from what arrives. The provider's next call ends the stream.
  const auto whole_chunked = [](std::string body) {
    return [body](const test::FakeRequest&, httplib::Response& res) {
      res.status = 200;
      res.set_chunked_content_provider("application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0)
          sink.write(body.data(), body.size());
        else
          sink.done();
        return true;
      });
    };
  };
  struct Case {
    const char* name;
    std::size_t kept;  // bytes of a matching .part before the download
    Handler handler;
    std::optional<DownloadError::Kind> error;  // none: the file arrives
    std::string text;
    const char* warn;
    std::size_t warns;
    std::size_t requests;
    bool part_left;
    std::uint64_t mismatch_size = 0;
  } cases[] = {
      {.name = "wrong content range restarts",
       .kept = 1'000,
       .handler =
           [&](const test::FakeRequest& req, httplib::Response& res) {
             if (req.request.header("Range")) {
               res.status = 206;
               // Any ranged request gets a 206 that claims to start at 0. The download restarts,
               // and the second request, without `Range`, gets the file.
               res.set_header("Content-Range", "bytes 0-4999/5000");
             }
             res.set_content(content, "application/octet-stream");
           },
       .warn = "maps/arena.pak: the server's Content-Range doesn't match the resume point; starting this file again",
       .warns = 1,
       .requests = 2},
      {.name = "whole file to a resume",
       .kept = 1'000,
       .handler = whole_chunked(content),
       .warn = "maps/arena.pak: the server sent the whole file instead of the rest; starting this file again",
       .warns = 1,
       .requests = 1},
      {.name = "416 every time",
       .kept = 1'000,
       .handler = [](const test::FakeRequest&, httplib::Response& res) { res.status = 416; },
       .error = DownloadError::Kind::Retryable,
       .text = "The download server refuses the range",
       .warn = "maps/arena.pak: the server refused the range (416); starting this file again",
       .warns = 2,
       .requests = 3},
      {.name = "one byte short",
       .kept = 0,
       .handler = whole_chunked(content.substr(0, 4'999)),
       .error = DownloadError::Kind::Retryable,
       .text = "Connection closed early",
       .requests = 1,
       .part_left = true},
      {.name = "longer than listed",
       .kept = 0,
       .handler = whole_chunked(content + "0123456789"),
       .error = DownloadError::Kind::Mismatch,
       .requests = 1},
      {.name = "announced length differs",
       .kept = 0,
       .handler = [&](const test::FakeRequest&,
                      httplib::Response& res) { res.set_content(content + "!", "application/octet-stream"); },
       .error = DownloadError::Kind::Mismatch,
       .requests = 1,
       .mismatch_size = 5'001},
      {.name = "partial answer without a range",
       .kept = 0,
       .handler =
           [&](const test::FakeRequest&, httplib::Response& res) {
             // A 206 to a request without `Range` is refused as retryable.
             res.status = 206;
             res.set_content(content, "application/octet-stream");
           },
       .error = DownloadError::Kind::Retryable,
       .text = "The download server sent a partial file",
       .requests = 1},
      {.name = "token refused",
       .kept = 1'000,
       .handler = [](const test::FakeRequest&, httplib::Response& res) { res.status = 401; },
       .error = DownloadError::Kind::Unauthorized,
       .requests = 1,
       .part_left = true},
      {.name = "other status",
       .kept = 0,
       .handler = [](const test::FakeRequest&, httplib::Response& res) { res.status = 503; },
       .error = DownloadError::Kind::Retryable,
       .text = "The download server answered 503",
       .requests = 1},
      {.name = "damaged content",
       .kept = 0,
       .handler = whole_chunked(content_of(5'000, 'b')),
       .error = DownloadError::Kind::Mismatch,
       .requests = 1,
       .mismatch_size = 5'000},
  };
  // Each case starts from an empty `maps` folder and its own handler. Requests and warnings are
  // counted as differences, because the host and the log carry over between cases.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(dir.path() / "maps", ec);
    host.on("GET", kUrlPath, c.handler);
    if (c.kept > 0) keep_part(content, c.kept, entry);
    const std::size_t requests_before = host.requests_to(kUrlPath).size();
    const std::size_t warns_before = c.warn ? count_in_log(c.warn) : 0;

    auto got = download(entry);
    if (!c.error) {
      ASSERT_TRUE(got.has_value()) << got.error().text;
      EXPECT_EQ(test::read_file(dest), content);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().kind, *c.error);
      if (!c.text.empty()) {
        EXPECT_EQ(got.error().text, c.text);
      }
      if (c.mismatch_size != 0) {
        EXPECT_EQ(got.error().got.size, c.mismatch_size);
      }
      // Whatever the error, no destination file is ever left behind.
      EXPECT_FALSE(fs::exists(dest));
    }
    EXPECT_EQ(part_files_exist(), c.part_left);
    EXPECT_EQ(host.requests_to(kUrlPath).size() - requests_before, c.requests);
    if (c.warn) {
      EXPECT_EQ(count_in_log(c.warn) - warns_before, c.warns);
    }
  }
}

// A body cut at 120000 bytes leaves exactly that part, and the next attempt asks for the rest from
// there.
TEST_F(DownloadTest, AShortBodyLeavesAPartThatTheNextAttemptResumes) {
  const std::string content = content_of(300'000);
  host.on("GET", kUrlPath, [&](const test::FakeRequest&, httplib::Response& res) {
    res.status = 200;
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0)
        sink.write(content.data(), 120'000);
      else
        sink.done();
      return true;
    });
  });
  auto first = download(entry_for(content));
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().text, "Connection closed early");
  EXPECT_EQ(fs::file_size(part_path(dest)), 120'000u);

  host.serve_file(kUrlPath, content);
  auto second = download(entry_for(content));
  ASSERT_TRUE(second.has_value()) << second.error().text;
  EXPECT_EQ(test::read_file(dest), content);
  EXPECT_EQ(host.requests_to(kUrlPath).back().header("Range"), "bytes=120000-");
}

// However long the server's ETag, the record stays within `kPartMetaLimit`. A tag that doesn't fit
// is left out, so the resume sends `Range` without `If-Range`.
TEST_F(DownloadTest, AnETagTooLongForTheRecordIsNotKeptAndTheResumeGoesOnWithoutIt) {
  const std::string content = content_of(300'000);
  const struct {
    const char* name;
    std::string etag;
    std::optional<std::string> if_range;
  } cases[] = {
      {.name = "short", .etag = "\"v1\"", .if_range = "\"v1\""},
      {.name = "longer than a record holds", .etag = "\"" + std::string(5'000, 'e') + "\"", .if_range = std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.on("GET", kUrlPath, [&](const test::FakeRequest&, httplib::Response& res) {
      res.set_header("ETag", c.etag);
      res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0)
          sink.write(content.data(), 120'000);
        else
          sink.done();
        return true;
      });
    });
    ASSERT_FALSE(download(entry_for(content)).has_value());
    EXPECT_LE(fs::file_size(part_meta_path(dest)), kPartMetaLimit);

    host.serve_file(kUrlPath, content);
    auto resumed = download(entry_for(content));
    ASSERT_TRUE(resumed.has_value()) << resumed.error().text;
    EXPECT_EQ(test::read_file(dest), content);
    const auto last = host.requests_to(kUrlPath).back();
    EXPECT_EQ(last.header("Range"), "bytes=120000-");
    EXPECT_EQ(last.header("If-Range"), c.if_range);
    fs::remove(dest);
  }
}

TEST_F(DownloadTest, ALargeBodyHashedBesideTheTransferGivesTheSameResults) {
  // A body of more than a MiB has its MD5 computed on a thread of its own while the next pieces
  // arrive; a resume goes on from the hashing of the kept bytes, and pause still stops at the
  // next piece.
  const std::string content = content_of(3'000'000);
  const ManifestFile entry = entry_for(content);
  host.serve_file(kUrlPath, content);
  struct Case {
    const char* name;
    std::size_t kept;
    std::uint64_t pause_at;  // 0: no pause
  };
  // Covers three runs: a fresh one, one resumed from 1200000 kept bytes, and one where the
  // callback sets `pause` once 600000 bytes are reported.
  for (const Case& c : {Case{"fresh", 0, 0}, Case{"resumed", 1'200'000, 0}, Case{"paused", 0, 600'000}}) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(dest, ignored);
    remove_part_files(dest);
    if (c.kept > 0) keep_part(content, c.kept, entry);
    pause = false;
    std::uint64_t last_report = 0;
    const JobControl control{.limiter = limiter, .cancel = cancel, .pause = pause, .clock = clock, .move_file = move};
    auto got = download_file_resumable(agent, host.url(kUrlPath), "t", dest, entry, control, [&](std::uint64_t bytes) {
      last_report = bytes;
      if (c.pause_at != 0 && bytes >= c.pause_at) pause = true;
    });
    if (c.pause_at != 0) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().kind, DownloadError::Kind::Interrupted);
      // A pause leaves a part exactly as long as the last report, at most one 64 KiB piece past
      // the pause point. `part_file_size` accepts it whole for a resume.
      EXPECT_EQ(fs::file_size(part_path(dest)), last_report);
      EXPECT_LE(last_report, c.pause_at + 65'536);
      EXPECT_EQ(part_file_size(dest, entry), last_report);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_EQ(*got, digests_of(content));
    EXPECT_EQ(test::read_file(dest), content);
    EXPECT_EQ(last_report, content.size());
    if (c.kept > 0) {
      EXPECT_EQ(host.requests_to(kUrlPath).back().header("Range"), "bytes=1200000-");
    }
  }
}

// An empty entry, or a part already as long as the entry and matching its record, needs no request
// at all. The final check covers both cases.
TEST_F(DownloadTest, NoRequestForAnEmptyFileOrACompletePart) {
  struct Case {
    const char* name;
    std::string content;
    bool complete_part;
  } cases[] = {
      {.name = "empty file", .content = "", .complete_part = false},
      {.name = "complete part", .content = content_of(70'000), .complete_part = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ManifestFile entry = entry_for(c.content);
    if (c.complete_part) keep_part(c.content, c.content.size(), entry);
    auto got = download(entry);
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_EQ(test::read_file(dest), c.content);
    EXPECT_TRUE(fs::is_regular_file(dest));
    EXPECT_FALSE(part_files_exist());
  }
  EXPECT_TRUE(host.requests_to(kUrlPath).empty());
}

// Each arrangement leaves a part that a resume can't use. The download drops it and requests the
// whole file without `Range`.
TEST_F(DownloadTest, APartThatCantBeKeptIsDroppedAndTheFileStartsAtZero) {
  const std::string content = content_of(5'000);
  const ManifestFile entry = entry_for(content);
  host.serve_file(kUrlPath, content);
  const fs::path outside = dir.path() / "outside.bin";
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {.name = "longer than its record", .arrange = [&] { keep_part(content + "xx", 5'002, entry); }},
      {.name = "record of another file",
       .arrange =
           [&] {
             // Changing only the MD5 makes the record describe a different file.
             ManifestFile other = entry;
             other.md5 = std::string(32, '0');
             keep_part(content, 1'000, other);
           }},
      {.name = "no record", .arrange = [&] { test::write_file(part_path(dest), content.substr(0, 1'000)); }},
      {.name = "unreadable record",
       .arrange =
           [&] {
             test::write_file(part_path(dest), content.substr(0, 1'000));
             test::write_file(part_meta_path(dest), "{\"etag\":");
           }},
      {.name = "part is a link",
       .arrange =
           [&] {
             test::write_file(outside, content.substr(0, 1'000));
             keep_part(content, 1'000, entry);
             fs::remove(part_path(dest));
             fs::create_symlink(outside, part_path(dest));
           }},
      {.name = "record is a link",
       .arrange =
           [&] {
             keep_part(content, 1'000, entry);
             test::write_file(outside, test::read_file(part_meta_path(dest)));
             fs::remove(part_meta_path(dest));
             fs::create_symlink(outside, part_meta_path(dest));
           }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(dir.path() / "maps", ec);
    fs::create_directories(dest.parent_path());
    c.arrange();
    const std::string outside_before = test::read_file(outside);
    auto got = download(entry);
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_EQ(test::read_file(dest), content);
    EXPECT_FALSE(host.requests_to(kUrlPath).back().header("Range").has_value());
    // A part or record that is a symlink is removed rather than written through, so the file it
    // points to stays unchanged.
    EXPECT_EQ(test::read_file(outside), outside_before) << "nothing is written through a link";
    EXPECT_FALSE(part_files_exist());
  }
}

// Cancel is set before the call, so the run stops while hashing the 2.5 MB kept part. Both part
// files stay and no request is made.
TEST_F(DownloadTest, CancelWhileTheKeptBytesAreHashedKeepsThePartFiles) {
  const std::string content = content_of(3'000'000);
  const ManifestFile entry = entry_for(content);
  keep_part(content, 2'500'000, entry);
  cancel = true;
  auto got = download(entry);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, DownloadError::Kind::Interrupted);
  EXPECT_EQ(fs::file_size(part_path(dest)), 2'500'000u);
  EXPECT_TRUE(read_part_meta(dest).has_value());
  EXPECT_TRUE(host.requests().empty());
}

TEST_F(DownloadTest, PauseStopsAtTheNextPieceAndKeepsWhatArrived) {
  const std::string content = content_of(1'000'000);
  host.serve_file(kUrlPath, content);
  const JobControl control{.limiter = limiter, .cancel = cancel, .pause = pause, .clock = clock, .move_file = move};
  auto got = download_file_resumable(agent, host.url(kUrlPath), "t", dest, entry_for(content), control,
                                     [this](std::uint64_t bytes) {
                                       // Pause is raised at the first report of at least 64 KiB,
                                       // so the part ends between one and two pieces long.
                                       if (bytes >= 65'536) pause = true;
                                     });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, DownloadError::Kind::Interrupted);
  const auto kept = fs::file_size(part_path(dest));
  EXPECT_GE(kept, 65'536u);
  EXPECT_LE(kept, 2u * 65'536u);
  EXPECT_EQ(part_file_size(dest, entry_for(content)), kept);
}

// A move that keeps failing with "text file busy" is tried six times, with five sleeps totalling
// 1250 ms on the manual clock. It then gives `InUse` and keeps the complete part and its record.
TEST_F(DownloadTest, AMoveThatKeepsFailingGivesInUseAfterSixTries) {
  const std::string content = content_of(10'000);
  host.serve_file(kUrlPath, content);
  int tries = 0;
  int fail_first = 0;
  move = [&](const fs::path& from, const fs::path& to) {
    if (++tries <= fail_first) return std::make_error_code(std::errc::text_file_busy);
    return platform::move_replacing(from, to);
  };

  fail_first = 100;
  auto got = download(entry_for(content));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, DownloadError::Kind::InUse);
  EXPECT_EQ(got.error().text, std::make_error_code(std::errc::text_file_busy).message());
  EXPECT_EQ(tries, 6);
  EXPECT_EQ(clock.sleeps(), 5u);
  EXPECT_EQ(clock.slept(), 1250ms);
  EXPECT_EQ(fs::file_size(part_path(dest)), content.size()) << "the complete part stays for the next run";
  EXPECT_TRUE(read_part_meta(dest).has_value());

  tries = 0;
  // With two failures, the third try moves the kept part into place without a new request.
  fail_first = 2;
  auto second = download(entry_for(content));
  ASSERT_TRUE(second.has_value()) << second.error().text;
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(test::read_file(dest), content);
  EXPECT_EQ(host.requests_to(kUrlPath).size(), 1u) << "the complete part needed no request";
}

// Folder errors from the move are disk errors, with the destination path before the reason, and
// they are not retried.
TEST_F(DownloadTest, AFolderInTheWayIsNoFileInUseAndNamesThePlace) {
  const std::string content = content_of(10'000);
  host.serve_file(kUrlPath, content);
  for (const std::errc error :
       {std::errc::is_a_directory, std::errc::not_a_directory, std::errc::directory_not_empty}) {
    const std::string reason = std::make_error_code(error).message();
    SCOPED_TRACE(reason);
    int tries = 0;
    move = [&](const fs::path&, const fs::path&) {
      ++tries;
      return std::make_error_code(error);
    };
    auto got = download(entry_for(content));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, DownloadError::Kind::Disk);
    EXPECT_EQ(got.error().text, dest.string() + ": " + reason);
    EXPECT_EQ(tries, 1) << "no wait makes it work";
  }
  // And the real move onto a folder that holds a file.
  move = platform::move_replacing;
  // The destination is a folder holding a user file. The real move fails as a disk error and
  // leaves that file untouched.
  test::write_file(dest / "user.cfg", "mine");
  auto got = download(entry_for(content));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, DownloadError::Kind::Disk) << got.error().text;
  EXPECT_EQ(test::read_file(dest / "user.cfg"), "mine");
}

TEST_F(DownloadTest, AnExecutableEntryArrivesRunnable) {
  const std::string content = content_of(1'000);
  host.serve_file(kUrlPath, content);
  ManifestFile entry = entry_for(content);
  entry.exec = true;
  ASSERT_TRUE(download(entry).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  // An entry marked `exec` arrives with owner read and execute bits.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_TRUE(st.st_mode & S_IRUSR);
}

// Only ENOSPC and EDQUOT set `full`. Each code still gives a `Disk` error whose text is the system
// message.
TEST(DiskError, OnlyNoSpaceAndQuotaMeanAFullDrive) {
  struct Case {
    int code;
    bool full;
  } cases[] = {{ENOSPC, true}, {EDQUOT, true}, {39, false}, {112, false}, {EACCES, false}, {EIO, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const DownloadError e = disk_error(std::error_code(c.code, std::system_category()));
    EXPECT_EQ(e.kind, DownloadError::Kind::Disk);
    EXPECT_EQ(e.full, c.full);
    EXPECT_EQ(e.text, std::error_code(c.code, std::system_category()).message());
  }
  EXPECT_TRUE(disk_error(std::make_error_code(std::errc::no_space_on_device)).full);
}

// `part_file_size` counts kept bytes only when the part isn't longer than the entry and the
// record's size and SHA-256 match the entry. In every other case it returns 0, also when the
// record is missing.
TEST(PartFileSize, CountsOnlyBytesAResumeCouldKeep) {
  test::TempDir dir;
  const fs::path dest = dir.path() / "a.bin";
  const ManifestFile entry{.path = "a.bin", .md5 = "", .sha256 = std::string(64, 'a'), .size = 100};
  const auto write = [&](std::size_t part_bytes, std::uint64_t record_size, std::string sha256) {
    remove_part_files(dest);
    test::write_file(part_path(dest), std::string(part_bytes, 'x'));
    test::write_file(part_meta_path(dest),
                     encode_part_meta({.etag = "", .size = record_size, .md5 = "", .sha256 = sha256}));
  };
  write(40, 100, entry.sha256);
  EXPECT_EQ(part_file_size(dest, entry), 40u);
  write(101, 100, entry.sha256);
  EXPECT_EQ(part_file_size(dest, entry), 0u) << "longer than listed, even with a matching record";
  write(40, 99, entry.sha256);
  EXPECT_EQ(part_file_size(dest, entry), 0u);
  write(40, 100, std::string(64, 'b'));
  EXPECT_EQ(part_file_size(dest, entry), 0u);
  fs::remove(part_meta_path(dest));
  EXPECT_EQ(part_file_size(dest, entry), 0u);
}

}  // namespace download_test
}  // namespace vantor
