/*
 * Checks is_product_host against a table of addresses. Each address is first parsed by
 * url::parse_url, so a row fails if parsing fails or if the rule's verdict differs. A second test
 * checks that PRODUCT_URL parses, passes the rule and serializes to the expected href.
 */
#include "client/host_rule.hpp"

#include <gtest/gtest.h>

#include "client/product.hpp"

namespace ovra {
namespace {

struct HostCase {
    // Printed with every failure of its row, together with the address.
    const char* why;
    const char* address;
    // The verdict the row expects from is_product_host.
    bool product;
};

// Every address is parsed first: the rule sees the parser's host, so these rows
// also pin down how hostile spellings normalise.
const HostCase kHostCases[] = {
    {"the product host", "https://app.getovra.com", true},
    {"product host with path, query, fragment", "https://app.getovra.com/a/b?c=d#e", true},
    {"port never matters", "https://app.getovra.com:8443/", true},
    {"scheme never matters", "http://app.getovra.com/", true},
    {"a non-web scheme with a host", "ftp://app.getovra.com/", true},
    {"a subdomain", "https://other.getovra.com/", true},
    {"a deep subdomain", "https://a.b.c.getovra.com/x", true},
    {"upper case is lowered by the parser", "https://APP.GetOvra.COM/", true},
    {"full-width dots map to dots",
     "https://app\xEF\xBC\x8Egetovra\xEF\xBC\x8E"
     "com/",
     true},
    {"percent-encoded host label decodes", "https://%61pp.getovra.com/", true},
    {"user information is not the host", "https://evil.example@app.getovra.com/", true},
    {"the bare domain", "https://getovra.com/", false},
    {"a look-alike suffix without the dot", "https://evilgetovra.com/", false},
    {"product host followed by another domain", "https://app.getovra.com.evil.example/", false},
    {"a trailing dot is not trimmed", "https://app.getovra.com./", false},
    {"credentials before a foreign host", "https://app.getovra.com@evil.example/", false},
    {"backslash ends the authority in special URLs", "https://evil.example\\@app.getovra.com/",
     false},
    {"a foreign host", "https://example.com/", false},
    {"dotted IPv4", "https://127.0.0.1/", false},
    {"numeric IPv4 forms", "https://2130706433/", false},
    {"hex IPv4", "https://0x7f.1/", false},
    {"IPv6", "https://[::1]/", false},
    {"about:blank has no host", "about:blank", false},
    {"javascript: has no host", "javascript:alert(1)//app.getovra.com", false},
    {"data: has no host", "data:text/html,app.getovra.com", false},
    {"blob: has no host", "blob:https://app.getovra.com/uuid", false},
    {"mailto: has no host", "mailto:someone@app.getovra.com", false},
    {"opaque host of a non-special scheme keeps its case", "foo://APP.getovra.com/", true},
    {"opaque host upper-cased suffix fails", "foo://app.GETOVRA.com/", false},
};

// The rows pass a subdomain at any depth, any port and any scheme. They refuse the bare domain, a
// suffix without its dot, a trailing dot, and numeric or IPv6 hosts. For a non-special scheme the
// host keeps its case, so only an exact lower-case suffix passes.
TEST(HostRule, Table) {
    for (const auto& c : kHostCases) {
        auto parsed = url::parse_url(c.address);
        // Every row, including about:, javascript: and data:, must parse, since the rule only
        // takes a parsed URL. ASSERT stops at the first address that does not parse.
        ASSERT_TRUE(parsed.has_value()) << c.why << ": " << c.address;
        // EXPECT keeps going, so one run lists every row whose verdict differs.
        EXPECT_EQ(is_product_host(*parsed), c.product) << c.why << ": " << c.address;
    }
}

TEST(HostRule, ProductUrlPassesItsOwnRule) {
    auto parsed = url::parse_url(PRODUCT_URL);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(is_product_host(*parsed));
    // The href must equal this string exactly, so PRODUCT_URL has to serialize to this form.
    EXPECT_EQ(parsed->href(), "https://app.getovra.com/");
}

}  // namespace
}  // namespace ovra
