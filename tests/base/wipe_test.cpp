#include "base/wipe.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/object_bytes.h"

namespace vantor {
namespace wipe_test {

// A password short enough to live inside the string object itself, so that what a copy leaves
// behind stays in bytes the test may read: those of a live object, moved from or given another
// value. What a destroyed one or a longer password's own buffer leaves can't be read without
// reading memory no object owns any more; the destructor and the buffer go through the same wipe.
constexpr std::string_view kPassword = "hunter22";
// Clearing a short string, or writing a shorter value over it, leaves the end of the old value.
constexpr std::string_view kTail = "ter22";

// Whether the bytes an act leaves behind still hold the password.
bool leaves_the_password(const std::function<std::string()>& act) {
  return act().find(kTail) != std::string::npos;
}

TEST(SecretText, LeavesNoCopyOfItsTextBehind) {
  const struct {
    const char* name;
    std::function<std::string()> act;  // the bytes left where the password was
    bool left;
  } cases[] = {
      // The premise: a plain string leaves the bytes the cases look for.
      {"a plain string moved from",
       [] {
         std::string text(kPassword);
         std::string taken = std::move(text);
         return test::object_bytes(text);
       },
       true},
      {"moved from",
       [] {
         SecretText secret(kPassword);
         const SecretText taken = std::move(secret);
         return test::object_bytes(secret);
       },
       false},
      {"given another value",
       [] {
         SecretText secret(kPassword);
         const SecretText other("x");
         secret = other;
         return test::object_bytes(secret);
       },
       false},
      {"moved over",
       [] {
         SecretText secret(kPassword);
         secret = SecretText("x");
         return test::object_bytes(secret);
       },
       false},
      {"a string it took over",
       [] {
         std::string text(kPassword);
         const SecretText secret(std::move(text));
         return test::object_bytes(text);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(leaves_the_password(c.act), c.left);
  }
}

TEST(SecretText, HoldsItsTextAndComparesByIt) {
  const std::string long_text(100, 'p');  // a buffer of its own
  SecretText secret(long_text);
  EXPECT_EQ(secret.text(), long_text);
  const SecretText copy = secret;
  EXPECT_EQ(copy, secret);
  secret = SecretText(kPassword);
  EXPECT_EQ(secret.text(), kPassword);
  EXPECT_NE(copy, secret);
  EXPECT_TRUE(SecretText().empty());
}

}  // namespace wipe_test
}  // namespace vantor
