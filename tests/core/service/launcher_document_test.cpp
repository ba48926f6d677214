/*
 * Tests the reader that turns launcher JSON into a LauncherDocument, the lookups that pick a
 * channel, notice or link from it, and the fetch that downloads the document and keeps a cache
 * file. The reader tests feed hand-built JSON and check defaults, clamping, type filtering and
 * caps. DocumentFetchTest runs get_launcher_document against a FakeService, a temporary cache path
 * and a ManualClock, so that ETag handling, cache writes and failures can be checked one call
 * after another. The last test writes cache files by hand and checks which ones load.
 */
#include "core/service/launcher_document.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_service.h"
#include "support/manual_clock.h"
#include "support/printers.h"
#include "support/temp_dir.h"

namespace vantor {
namespace launcher_document_test {

// A literal that fails to parse stops the test at value() instead of reaching the reader with
// something unintended.
json::Value parse(std::string_view text) {
  return json::parse_strict(text).value();
}

TEST(LauncherDocumentReader, EmptyObjectGivesTheDefaultDocument) {
  const LauncherDocument doc = parse_launcher_document(json::Value::object());
  // Equality with a value-initialised LauncherDocument pins every default at once; the lines after
  // it spell out the few defaults other tests rely on.
  EXPECT_EQ(doc, LauncherDocument{});
  EXPECT_TRUE(doc.bug_report.enabled);
  EXPECT_EQ(doc.bug_report.max_log_bytes, 262144);
  EXPECT_FALSE(doc.maintenance.on);
  // Places of the wrong kind are read as absent.
  EXPECT_EQ(parse_launcher_document(parse(R"({"launcher":[],"channels":[1],"notes":{},"links":"x","beta":5})")),
            LauncherDocument{});
}

TEST(LauncherDocumentReader, MaxLogBytesAndFlags) {
  struct Case {
    const char* value;
    std::int64_t max_log_bytes;
  };
  // Zero and negative sizes fall back to the default 262144, 10000000 is clamped down to 4194304,
  // and a number written as a string is still read.
  for (const Case& c :
       {Case{"0", 262144}, Case{"-5", 262144}, Case{"100", 100}, Case{"10000000", 4194304}, Case{"\"2048\"", 2048}}) {
    SCOPED_TRACE(c.value);
    const auto doc = parse_launcher_document(parse(std::string(R"({"bug_report":{"max_log_bytes":)") + c.value + "}}"));
    EXPECT_EQ(doc.bug_report.max_log_bytes, c.max_log_bytes);
  }
  struct Flag {
    const char* value;
    bool required;
  };
  // Only integer 1 and boolean true mark a channel as required; a string, a fraction and null all
  // read as false.
  for (const Flag& f : {Flag{"1", true}, Flag{"0", false}, Flag{"\"yes\"", false}, Flag{"2.5", false},
                        Flag{"true", true}, Flag{"null", false}}) {
    SCOPED_TRACE(f.value);
    const auto doc =
        parse_launcher_document(parse(std::string(R"({"channels":{"live":{"required":)") + f.value + "}}}"));
    EXPECT_EQ(doc.channels.at("live").required, f.required);
  }
  // A string leaves enabled at its default true, but integer 0 turns it off, so numbers count as
  // flags here and strings do not.
  EXPECT_TRUE(parse_launcher_document(parse(R"({"bug_report":{"enabled":"no"}})")).bug_report.enabled);
  EXPECT_FALSE(parse_launcher_document(parse(R"({"bug_report":{"enabled":0}})")).bug_report.enabled);
}

TEST(LauncherDocumentReader, MapsAndListsAreCapped) {
  json::Value doc = json::Value::object();
  // Twenty channels go in, and because the names are already in sorted order the sixteen kept are
  // a1 to b7.
  for (const char* name : {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "b1",
                           "b2", "b3", "b4", "b5", "b6", "b7", "b8", "b9", "c1", "c2"}) {
    doc["channels"][name] = {{"version", name}};
  }
  // Only the https link with no space and a text value survives; plain http, a space and a number
  // each drop their entry.
  doc["links"] = {{"site", "https://vantor.example/"},
                  {"plain", "http://vantor.example/"},
                  {"spaced", "https://vantor.example/a b"},
                  {"number", 5}};
  doc["notices"] = json::Value::array({1, "x"});
  for (int i = 0; i < 10; ++i) doc["notices"].push_back({{"text", "n" + std::to_string(i)}});
  // The second note's items lose the empty string, the blank one with a control character and the
  // number, and the 500-character item is cut to 300 characters.
  doc["notes"] = json::Value::array({
      {{"date", 5}},
      {{"title", ""}, {"items", {"", " \u0001 ", "fix", std::string(500, 'i'), 7}}},
  });
  // The issue that has only an id is dropped, and the full one is kept.
  doc["issues"] = json::Value::array({{{"id", 1}}, {{"id", 2}, {"title", "Crash"}, {"status", "open"}}});
  // Downloads may be objects (unknown keys ignored) or arrays of url, size and sha256; the entry
  // with only a negative size and the five-element array for win are dropped.
  doc["launcher"] = {{"latest", "1.0.16"},
                     {"downloads",
                      {{"linux", {{"url", "https://d/l"}, {"size", 10}, {"extra", true}}},
                       {"mac", {"https://d/m", 5, "ab"}},
                       {"odd", {{"size", -1}}},
                       {"win", {"u", 1, "s", "g", "fifth"}}}}};

  const LauncherDocument parsed = parse_launcher_document(doc);
  ASSERT_EQ(parsed.channels.size(), 16u);
  EXPECT_EQ(parsed.channels.begin()->first, "a1");
  EXPECT_EQ(parsed.channels.rbegin()->first, "b7");
  EXPECT_EQ(parsed.links, (std::map<std::string, std::string>{{"site", "https://vantor.example/"}}));
  ASSERT_EQ(parsed.notices.size(), 8u);  // 10 looked at, the first two aren't objects
  EXPECT_EQ(parsed.notices.back().text, "n7");
  ASSERT_EQ(parsed.notes.size(), 1u);  // a note with only a date is dropped
  EXPECT_EQ(parsed.notes[0].items, (std::vector<std::string>{"fix", std::string(300, 'i')}));
  EXPECT_EQ(parsed.issues, (std::vector<KnownIssue>{{.id = 2, .title = "Crash", .status = "open"}}));
  EXPECT_EQ(parsed.latest, "1.0.16");
  EXPECT_EQ(parsed.downloads,
            (std::map<std::string, LauncherDownload>{{"linux", {.url = "https://d/l", .size = 10}},
                                                     {"mac", {.url = "https://d/m", .size = 5, .sha256 = "ab"}}}));
}

TEST(LauncherDocumentLookups, ChannelNoticeAndLinks) {
  const auto doc = parse_launcher_document(parse(R"({
    "channels": {"beta": {"version": "2"}, "live": {"version": "1"}},
    "default_channel": "live",
    "notices": [{"level": "warn", "text": "w1"}, {"level": "danger", "text": "d", "until": 100},
                {"level": "info", "text": "i"}, {"level": "warn", "text": "w2"}],
    "links": {"support": "https://help.example/ban#top", "website": "https://vantor.example/home/?ref=1#x"}})"));
  EXPECT_EQ(find_channel(doc, "beta")->first, "beta");
  // An unknown channel name falls back to default_channel, and so does no name at all.
  EXPECT_EQ(find_channel(doc, "nightly")->first, "live");
  EXPECT_EQ(find_channel(doc, std::nullopt)->first, "live");
  auto no_default = doc;
  no_default.default_channel.clear();
  // With no default, the fallback is the first channel in key order, and beta sorts before live.
  EXPECT_EQ(find_channel(no_default, "nightly")->first, "beta");
  EXPECT_EQ(find_channel(LauncherDocument{}, "live"), std::nullopt);

  // At time 50 the danger notice, still before its until of 100, is chosen over the two warn
  // notices.
  EXPECT_EQ(current_notice(doc, 50)->text, "d");
  EXPECT_EQ(current_notice(doc, 3700)->text, "w2");  // danger ended; the later warn wins
  EXPECT_EQ(current_notice(LauncherDocument{}, 0), std::nullopt);

  // The appeal link keeps the support link and replaces its fragment; the deletion link drops the
  // website's query and fragment and appends account#delete after the trailing slash of its path.
  EXPECT_EQ(appeal_link(doc), "https://help.example/ban#appeal");
  EXPECT_EQ(account_deletion_link(doc), "https://vantor.example/home/account#delete");
  EXPECT_EQ(appeal_link(LauncherDocument{}), std::nullopt);
}

class DocumentFetchTest : public ::testing::Test {
 protected:
  // Each call sends one request; the base URL is given a trailing slash, and the requests still
  // arrive at /v1/launcher.
  std::expected<DocumentFetch, RequestError> fetch(const std::optional<CachedDocument>& held) {
    return get_launcher_document(agent, svc.base_url() + "/", cache, held, clock);
  }

  test::FakeService svc;
  HttpAgent agent = test::trusting_agent();
  test::TempDir dir;
  std::filesystem::path cache = dir / "data" / "remote.json";
  // The manual clock is where fetched_at comes from, so tests set it before each fetch they check.
  test::ManualClock clock;
};

TEST_F(DocumentFetchTest, FirstFetchWritesTheCacheAnd304ReusesIt) {
  svc.answer("GET", "/v1/launcher", 200, R"({"server_time":9,"beta":{"label":"Open beta"},"a":{"z":1,"b":2}})",
             "application/json", {{"ETag", "\"doc-1\""}});
  clock.set_unix_seconds(1'700'000'000);
  auto first = fetch(std::nullopt);
  ASSERT_TRUE(first) << first.error().describe();
  EXPECT_FALSE(first->not_modified);
  EXPECT_EQ(first->cached.etag, "\"doc-1\"");
  EXPECT_EQ(first->cached.document.beta_label, "Open beta");
  // The cache holds the ETag, the clock's time and the body with its keys sorted (a before beta, b
  // before z), not in the order the server sent them.
  EXPECT_EQ(test::read_file(cache),
            R"({"etag":"\"doc-1\"","fetched_at":1700000000,"body":{"a":{"b":2,"z":1},"beta":{"label":"Open beta"},)"
            R"("server_time":9}})");
  EXPECT_EQ(load_cached_launcher_document(cache), first->cached);
  // A first fetch with nothing held sends no If-None-Match.
  EXPECT_FALSE(svc.requests_to("/v1/launcher")[0].header("If-None-Match"));

  // The next fetch gets 304: it should reuse the held document and update fetched_at, while the
  // file on disk stays as it was.
  svc.answer("GET", "/v1/launcher", 304, "");
  clock.set_unix_seconds(1'700'000'300);
  const std::string before = test::read_file(cache);
  auto second = fetch(first->cached);
  ASSERT_TRUE(second) << second.error().describe();
  EXPECT_TRUE(second->not_modified);
  EXPECT_EQ(second->cached.fetched_at, 1'700'000'300u);
  EXPECT_EQ(second->cached.document, first->cached.document);
  EXPECT_EQ(svc.requests_to("/v1/launcher")[1].header("If-None-Match"), "\"doc-1\"");
  EXPECT_EQ(test::read_file(cache), before);  // untouched

  // A 304 is only usable with a held copy; with nothing held it is reported as a transport error.
  EXPECT_EQ(fetch(std::nullopt).error(), RequestError::transport("304 without a cached copy"));
}

TEST_F(DocumentFetchTest, NoETagMeansNoConditionalRequestNext) {
  // No ETag header is stored as an empty etag, and an empty etag must not produce If-None-Match.
  svc.answer("GET", "/v1/launcher", 200, "{}");
  auto first = fetch(std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->cached.etag, "");
  ASSERT_TRUE(fetch(first->cached));
  EXPECT_FALSE(svc.requests_to("/v1/launcher")[1].header("If-None-Match"));
}

TEST_F(DocumentFetchTest, AKeyGivenTwiceIsReadWithItsLaterValue) {
  // A key repeated in the server's body keeps its later value, unlike the cache file, where a
  // repeated field makes the whole file unusable.
  svc.answer("GET", "/v1/launcher", 200, R"({"beta":{"label":"Alpha","label":"Open beta"},"server_time":9})");
  clock.set_unix_seconds(5);
  auto fetched = fetch(std::nullopt);
  ASSERT_TRUE(fetched) << fetched.error().describe();
  EXPECT_EQ(fetched->cached.document.beta_label, "Open beta");
  EXPECT_EQ(test::read_file(cache),
            R"({"etag":"","fetched_at":5,"body":{"beta":{"label":"Open beta"},"server_time":9}})");
}

TEST_F(DocumentFetchTest, BadAnswersChangeNothing) {
  // The cache starts as a non-JSON marker so that any write by a failed fetch would show.
  test::write_file(cache, "kept");
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;  // how the log describes it, or how that begins
  };
  const Case cases[] = {
      {"array", 200, "[1]", "the launcher document isn't a JSON object"},
      {"not JSON", 200, "{oops", "the launcher document isn't JSON ("},
      {"refused", 503, "{}", "the server answered 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc.answer("GET", "/v1/launcher", c.status, c.body);
    auto result = fetch(std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().describe().starts_with(c.error)) << result.error().describe();
    EXPECT_EQ(test::read_file(cache), "kept");
  }
  // A chunked answer one byte over kApiAnswerLimit is cut off with a transport error that states
  // the limit.
  svc.answer_oversized("GET", "/v1/launcher", kApiAnswerLimit + 1, test::FakeService::Length::Chunked);
  EXPECT_EQ(fetch(std::nullopt).error(), RequestError::transport("the answer is larger than 1048576 bytes"));
}

TEST_F(DocumentFetchTest, ConcurrentFetchesLeaveOneWholeCacheFile) {
  json::Value big = json::Value::object();
  // The body is about 200 kB (2000 fields of 100 bytes), large enough that interleaved writes from
  // the four threads would leave a broken file.
  for (int i = 0; i < 2000; ++i) big["notes_" + std::to_string(i)] = std::string(100, 'x');
  svc.answer_json("GET", "/v1/launcher", 200, big);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 3; ++j) EXPECT_TRUE(fetch(std::nullopt));
    });
  }
  for (auto& t : threads) t.join();
  auto loaded = load_cached_launcher_document(cache);
  ASSERT_TRUE(loaded);
  // After twelve overlapping fetches the file must still parse and hold exactly one full body.
  EXPECT_EQ(json::parse_strict(test::read_file(cache))->at("body"), big);
}

TEST(CachedDocumentFile, MalformedFilesAreIgnored) {
  test::TempDir dir;
  const auto path = dir / "remote.json";
  EXPECT_EQ(load_cached_launcher_document(path), std::nullopt);  // missing
  const char* bad[] = {
      "not json",
      R"({"etag":"e","body":{}})",                                // no fetched_at
      R"({"etag":"e","fetched_at":-1,"body":{}})",                // not unsigned
      R"({"etag":5,"fetched_at":1,"body":{}})",                   // etag not a text
      R"({"etag":"e","fetched_at":1,"body":[]})",                 // body not an object
      R"({"etag":"e","fetched_at":1,"fetched_at":2,"body":{}})",  // a field twice
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    test::write_file(path, text);
    EXPECT_EQ(load_cached_launcher_document(path), std::nullopt);
  }
  // Field order is free, an unknown field is ignored and an empty etag is accepted.
  test::write_file(path, R"({"body":{"default_channel":"live"},"fetched_at":7,"etag":"","extra":1})");
  auto ok = load_cached_launcher_document(path);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->fetched_at, 7u);
  EXPECT_EQ(ok->document.default_channel, "live");
}

}  // namespace launcher_document_test
}  // namespace vantor
