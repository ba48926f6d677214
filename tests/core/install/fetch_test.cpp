/*
 * Tests the fetching of the signed file list with `InstallRunTest`, which publishes a build,
 * serves it from a fake host and counts download-token requests. Each case changes the host's
 * answers or the token and channel addresses before `fetch_signed_file_list` runs. It then checks
 * the fetched version, token and signature, or the error's retryable flag, text and logged ERROR
 * line. A second test checks that `fetch_file_list_with_retry` keeps waiting and retrying a
 * failing server until cancel.
 */
#include "core/install/fetch.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "run_fixture.h"

namespace vantor {
namespace fetch_test {

using namespace std::chrono_literals;
using test::BuildFile;
using test::content_of;
using test::InstallRunTest;

// A two-file build, with one executable, published before each case.
const std::vector<BuildFile> kBuild{
    {.path = "bin/vantor", .content = content_of(2'000, 'a'), .exec = true},
    {.path = "data/base.pak", .content = content_of(3'000, 'b')},
};

using FileListFetchTest = InstallRunTest;

// Answers 401 to the first `refusals` requests of `path`, then what `then` answers.
test::FakeService::Handler refused_first(int refusals, std::string body) {
  // The counter is shared, so every copy of the handler counts the same requests. `fetch_add`
  // returns the earlier value: with `refusals` = 1 only the first request gets 401.
  auto count = std::make_shared<std::atomic<int>>(0);
  return [count, refusals, body](const test::FakeRequest&, httplib::Response& res) {
    if (count->fetch_add(1) < refusals) {
      res.status = 401;
      return;
    }
    res.set_content(body, "text/plain");
  };
}

// A 401 makes the fetch ask for a new token and try again. After three refusals it gives up as
// retryable, with three tokens requested. Any other status fails retryably and asks for no new
// token.
TEST_F(FileListFetchTest, EachFailureGivesItsResultAndTheTokenIsAskedForAgainOnlyAfter401) {
  struct Case {
    const char* name;
    std::function<void(FileListFetchTest&)> setup;
    bool fetched = false;
    bool retryable = false;
    std::string text;  // the retry text or the refusal sentence; a prefix when it ends in "..."
    int token_requests = 1;
    const char* error_line = nullptr;  // an ERROR line that must be written once
  } cases[] = {
      {.name = "fetched", .setup = [](FileListFetchTest&) {}, .fetched = true},
      {.name = "401 then the list",
       .setup = [](FileListFetchTest& t) { t.host.on("GET", "/live/list.json", refused_first(1, t.published_list)); },
       .fetched = true,
       .token_requests = 2},
      {.name = "401 on the signature, then both",
       .setup =
           [](FileListFetchTest& t) {
             t.host.on("GET", "/live/list.json.sig", refused_first(1, t.published_signature));
           },
       .fetched = true,
       .token_requests = 2},
      {.name = "401 three times",
       .setup = [](FileListFetchTest& t) { t.host.answer("GET", "/live/list.json", 401, "{}"); },
       .retryable = true,
       .text = "The download server answered 401",
       .token_requests = 3},
      {.name = "another status",
       .setup = [](FileListFetchTest& t) { t.host.answer("GET", "/live/list.json", 503, "{}"); },
       .retryable = true,
       .text = "The download server answered 503"},
      {.name = "list one byte over its cap",
       .setup =
           [](FileListFetchTest& t) {
             // A list one byte over its cap is refused from the announced length. The signature
             // over its cap is refused while it streams in chunks.
             t.host.answer_oversized("GET", "/live/list.json", kFileListLimit + 1,
                                     test::FakeService::Length::Announced);
           },
       .retryable = true,
       .text = "the answer is larger than 33554432 bytes"},
      {.name = "signature one byte over its cap",
       .setup =
           [](FileListFetchTest& t) {
             t.host.answer_oversized("GET", "/live/list.json.sig", kSignatureLimit + 1,
                                     test::FakeService::Length::Chunked);
           },
       .retryable = true,
       .text = "the answer is larger than 4096 bytes"},
      {.name = "list of exactly its cap is judged",
       .setup =
           [](FileListFetchTest& t) {
             // A list of exactly the cap passes the size check and fails only when read, as a
             // refusal with one ERROR line.
             const std::string list(kFileListLimit, 'x');
             t.host.answer("GET", "/live/list.json", 200, list);
             t.host.answer("GET", "/live/list.json.sig", 200, t.signer.sign_base64(list), "text/plain");
           },
       .text = "the file list can't be read: ...",
       .error_line = "ERROR manifest refused: the file list can't be read: "},
      {.name = "signed by another key",
       .setup =
           [](FileListFetchTest& t) {
             t.host.answer("GET", "/live/list.json.sig", 200,
                           test::TestSigner::generate().sign_base64(t.published_list), "text/plain");
           },
       .text = "The file list from the download server isn't signed by Brightmoor Studios. Nothing was installed. "
               "Try again later or send a bug report.",
       .error_line = "ERROR manifest refused: the file list's signature is wrong: "},
      {.name = "the token's own addresses",
       .setup =
           [](FileListFetchTest& t) {
             // The token's addresses win over the channel's, which points where nothing is
             // published.
             t.token_manifest_url = t.host.url("/live/list.json");
             t.token_signature_url = t.host.url("/live/list.json.sig");
             t.channel_list_url = t.host.url("/elsewhere/list.json");
           },
       .fetched = true},
      {.name = "a token without a signature address uses the channel's",
       .setup = [](FileListFetchTest& t) { t.token_manifest_url = t.host.url("/elsewhere/list.json"); },
       .fetched = true},
      {.name = "no address anywhere",
       .setup =
           [](FileListFetchTest& t) {
             // With no channel address and no token signature address, the fetch is refused for
             // lack of an address.
             t.token_manifest_url = t.host.url("/elsewhere/list.json");
             t.channel_list_url.reset();
           },
       .text = "The API didn't say where the file list is."},
      {.name = "an address that isn't https",
       .setup = [](FileListFetchTest& t) { t.channel_list_url = "http://localhost/live/list.json"; },
       .text = "The file list's address was refused (...",
       .token_requests = 1},
  };
  // Every case republishes the build and resets the token counter and addresses, so the setup
  // changes only what it names.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("1.0.0", kBuild);
    token_requests = 0;
    token_manifest_url.clear();
    token_signature_url.clear();
    channel_list_url = host.url("/live/list.json");
    c.setup(*this);
    const std::size_t errors_before = c.error_line ? count_in_log(c.error_line) : 0;

    const InstallRequest r = request();
    const auto got = fetch_signed_file_list(r);
    EXPECT_EQ(token_requests, c.token_requests);
    if (c.fetched) {
      ASSERT_TRUE(got.has_value()) << got.error().text << outcome_text(got.error().outcome);
      EXPECT_EQ(got->manifest.version, "1.0.0");
      // The token text carries the fixture's request count, so this shows the last token issued
      // was used.
      EXPECT_EQ(got->token.token, "dl-token-" + std::to_string(c.token_requests));
      EXPECT_EQ(got->signature_bytes, published_signature);
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().retryable, c.retryable);
    std::string text = got.error().text;
    // Failures that aren't retryable must be `Refused` outcomes, and their text is what gets
    // compared.
    if (!c.retryable) {
      ASSERT_TRUE(std::holds_alternative<outcome::Refused>(got.error().outcome)) << outcome_text(got.error().outcome);
      text = std::get<outcome::Refused>(got.error().outcome).text;
    }
    // An expected text ending in "..." is matched as a prefix.
    if (c.text.ends_with("...")) {
      EXPECT_TRUE(text.starts_with(c.text.substr(0, c.text.size() - 3))) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
    if (c.error_line) {
      EXPECT_EQ(count_in_log(c.error_line) - errors_before, 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(install)) << "a failed fetch writes nothing";
  }
}

TEST_F(FileListFetchTest, WithRetryWaitsForAServerThatStaysAwayUntilCancelled) {
  publish("1.0.0", kBuild);
  host.answer("GET", "/live/list.json", 503, "{}");
  // Each sleep checks the job's attempt and raises cancel during the wait before try 4.
  clock.on_sleep([&](test::ManualClock&) {
    if (job.lock()->attempt == 3) cancel = true;
  });
  const InstallRequest r = request();
  const auto got = fetch_file_list_with_retry(r);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().outcome, InstallOutcome(outcome::Cancelled{}));
  EXPECT_EQ(token_requests, 3);
  // The wait before try 4 is logged once. No try 5 is ever scheduled.
  EXPECT_EQ(count_in_log("server not answering (The download server answered 503); try 4 in 20s"), 1u);
  EXPECT_EQ(count_in_log("; try 5 in"), 0u);
  // The bound is three full waits added together; the cancel cuts the third one short.
  EXPECT_LT(clock.slept(), 5s + 10s + 20s) << "the cancel ends the third wait at once";
}

}  // namespace fetch_test
}  // namespace vantor
