/*
 * Checks that open_https_link hands only https addresses to the system opener and refuses every
 * other one with a warning. The fixture puts a shell script named xdg-open first on PATH, and the
 * script appends each argument it receives, one per line, to a file in a temp directory.
 * opened_until polls that file because the opener runs detached. The refusal test reads the log's
 * tail after each attempt, then opens one valid address to show that none of the refusals reached
 * the file.
 */
#include "ui/app/links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/log.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vantor::ui {
namespace links_test {

namespace fs = std::filesystem;

// A stand-in xdg-open first on PATH writes what it was given into a file.
class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.put_first_on_path(temp.path());
    const fs::path script = temp.path() / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n";
    ::chmod(script.c_str(), 0755);
  }

  // Every address the opener was given, once `last` is among them (bounded wait: the opener
  // runs detached).
  std::string opened_until(const std::string& last) {
    std::string text;
    test::eventually([&] {
      text = test::read_file(opened_);
      return text.find(last + "\n") != std::string::npos;
    });
    return text;
  }

  test::TempDir temp;
  // Declared after temp, so temp's directory already exists when this path is formed from it.
  fs::path opened_ = temp.path() / "opened";
  test::ScopedEnv env;
};

TEST_F(LinksTest, AnHttpsAddressReachesTheBrowser) {
  EXPECT_TRUE(open_https_link("https://vantor.example/status"));
  EXPECT_EQ(opened_until("https://vantor.example/status"), "https://vantor.example/status\n");
}

TEST_F(LinksTest, OtherAddressesAreRefusedWithAWarningThatLeavesThemOut) {
  const char* refused[] = {"http://vantor.example/", "https://vantor.example/a b", "file:///etc/passwd",
                           "-https://x.example", ""};
  for (const char* address : refused) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(open_https_link(address));
    const std::string tail = read_log_tail(200);
    EXPECT_NE(tail.find("WARN a link that isn't https was not opened"), std::string::npos);
    // The empty address is skipped because find of an empty string always matches.
    if (*address != '\0') {
      // The warning must not echo the refused address.
      EXPECT_EQ(tail.find(address), std::string::npos);
    }
  }
  EXPECT_TRUE(open_https_link("https://vantor.example/last"));
  EXPECT_EQ(opened_until("https://vantor.example/last"), "https://vantor.example/last\n");
}

}  // namespace links_test
}  // namespace vantor::ui
