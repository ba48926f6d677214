/*
 * A table-driven test of `check_https_address`. Each case gives an address, whether plain http to
 * a loopback host is allowed, and either the expected refusal text or nullptr for acceptance.
 * gtest names each case after its `name`.
 */
#include "base/address_check.h"

#include <gtest/gtest.h>

namespace vantor {
namespace address_check_test {

struct AddressCase {
  const char* name;
  std::string address;
  LoopbackHttp loopback;
  const char* refusal;  // nullptr: accepted
};

class AddressCheck : public testing::TestWithParam<AddressCase> {};

// An accepted case prints the refusal text if it fails; a refused case must match the text
// exactly.
TEST_P(AddressCheck, Case) {
  const auto& c = GetParam();
  const auto result = check_https_address(c.address, c.loopback);
  if (c.refusal == nullptr) {
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    // ASSERT stops the case here, so `error()` is never read from a result that holds a value.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.refusal);
  }
}

const auto R = LoopbackHttp::Refused;
const auto A = LoopbackHttp::Allowed;

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressCheck,
    testing::Values(
        AddressCase{"https_localhost_port_path", "https://localhost:8443/v1/x", R, nullptr},
        AddressCase{"https_capitals", "HTTPS://api.vantor.gg", R, nullptr},
        AddressCase{"http_loopback_refused", "http://localhost:8443/v1", R, "plain http is refused; only https"},
        AddressCase{"http_loopback_allowed", "http://localhost:8443/v1", A, nullptr},
        AddressCase{"http_ipv4_loopback_allowed", "http://127.0.0.1:80", A, nullptr},
        AddressCase{"http_ipv6_loopback_allowed", "http://[::1]:8080/x", A, nullptr},
        AddressCase{"http_loopback_capitals", "http://LOCALHOST:1/", A, "plain http is refused; only https"},
        AddressCase{"http_other_host", "http://example.com", A, "plain http is refused; only https"},
        AddressCase{"empty_host", "https://", R, "no host"}, AddressCase{"port_only", "https://:443", R, "no host"},
        AddressCase{"empty_brackets", "https://[]:1/", R, "no host"},
        AddressCase{"user_info", "https://user@host.com/", R, "odd host"},
        AddressCase{"backslash", "https://host.com\\evil/", R, "odd host"},
        AddressCase{"at_in_query", "https://host.com/a?mail=a@b.c", R, nullptr},
        AddressCase{"ftp", "ftp://host.com/", R, "not an https:// address"},
        AddressCase{"no_scheme", "host.com/path", R, "not an https:// address"},
        AddressCase{"space", "https://host.com/a b", R, "contains spaces or control characters"},
        AddressCase{"nbsp", "https://host.com/a\u00A0b", R, "contains spaces or control characters"},
        AddressCase{"control", std::string("https://host.com/\x7f"), R, "contains spaces or control characters"},
        AddressCase{"too_long_wins", "ftp:// " + std::string(2042, 'a'), R, "too long"},
        AddressCase{"longest_allowed", "https://h/" + std::string(2038, 'a'), R, nullptr}),
    [](const auto& info) { return info.param.name; });

}  // namespace address_check_test
}  // namespace vantor
