/*
 * Drives http_get and http_get_streamed against a shared local HTTPS server whose routes, recorded
 * requests, plain-HTTP address and CA file the tests set and read. Because the server is shared,
 * each test replaces the routes it needs and clears the recorded requests where it counts them.
 * The checks cover headers in both directions, redirects under the https_only switch, credentials
 * across redirects, proxy variables from the environment, Content-Length parsing, the body size
 * bound, certificate and host-name checks, streaming callbacks, and error texts that begin with
 * the request's address.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "loopback_proxy.hpp"
#include "net/http_client.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/skip.hpp"

namespace ovra::net {
namespace {

using ovra::testing::Route;
using ovra::testing::shared_https_server;

// Each request built here trusts only the test server's CA file and refuses schemes other than
// HTTPS; tests that need plain HTTP turn https_only off afterwards.
HttpRequest request_to(const std::string& path) {
    HttpRequest request;
    request.url = shared_https_server().url(path);
    request.ca_file = shared_https_server().ca_file();
    request.https_only = true;
    return request;
}

TEST(HttpClient, ReturnsStatusHeadersInOrderAndBody) {
    // Cleared first, so that the single recorded request checked below belongs to this test.
    shared_https_server().clear_requests();
    shared_https_server().set_routes(
        {{"/h",
          Route{201, "payload", {{"X-First", "1"}, {"X-Second", " two "}, {"x-first", "again"}}}}});
    auto request = request_to("/h");
    request.user_agent = "test-agent/1";
    request.headers = {{"X-B", "b"}, {"X-A", "a"}};
    auto response = http_get(request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status(), 201);
    EXPECT_EQ(response->body_text(), "payload");
    std::vector<std::string> names;
    for (const auto& h : response->headers())
        if (h.name.rfind("X-", 0) == 0 || h.name.rfind("x-", 0) == 0)
            names.push_back(h.name + "=" + h.value);
    // Response headers keep the server's order, including a second header with the same name in
    // other case. Values lose surrounding spaces, so " two " reads "two".
    EXPECT_EQ(names, (std::vector<std::string>{"X-First=1", "X-Second=two", "x-first=again"}));
    // header() matches names regardless of case and returns the first match, so "x-FIRST" finds
    // "1" and not "again".
    EXPECT_EQ(response->head.header("x-FIRST"), "1");
    EXPECT_FALSE(response->head.header("X-Missing"));

    const auto sent = shared_https_server().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("User-Agent"), "test-agent/1");
    std::vector<std::string> order;
    for (const auto& [n, v] : sent[0].headers)
        if (n == "X-A" || n == "X-B") order.push_back(n);
    // Caller headers are sent in the order given, not sorted.
    EXPECT_EQ(order, (std::vector<std::string>{"X-B", "X-A"}));
}

// libcurl's refusal of a scheme that the request does not allow.
bool refused_scheme(const HttpError& error) {
    // Looks for libcurl's text for a disallowed protocol inside the client's error message.
    return error.message.find("Protocol \"http\" not supported") != std::string::npos;
}

TEST(HttpClient, FollowsRedirectsButNeverOffHttpsWhenAskedNotTo) {
    // A real plain HTTP server behind the address: a client that let "http"
    // through would get its answer, so only the scheme can refuse it.
    const std::string plain = shared_https_server().plain_url("/t");
    shared_https_server().set_routes({{"/r", Route{302, "", {{"Location", "/t"}}}},
                                      {"/t", Route{200, "there", {{"X-Final", "yes"}}}},
                                      {"/down", Route{301, "", {{"Location", plain}}}}});
    auto followed = http_get(request_to("/r"));
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->status(), 200);
    EXPECT_EQ(followed->body_text(), "there");
    // effective_url reports the last address reached after redirects.
    EXPECT_EQ(followed->head.effective_url, shared_https_server().url("/t"));
    // Only the final response's headers are kept.
    EXPECT_FALSE(followed->head.header("Location"));
    EXPECT_EQ(followed->head.header("X-Final"), "yes");

    auto downgraded = http_get(request_to("/down"));
    ASSERT_FALSE(downgraded);
    // rfind at position 0 is a prefix test: the message starts with the address first requested,
    // not the one redirected to.
    EXPECT_EQ(downgraded.error().message.rfind(
                  "HTTP request to " + shared_https_server().url("/down") + " failed: ", 0),
              0u)
        << downgraded.error().message;
    EXPECT_TRUE(refused_scheme(downgraded.error())) << downgraded.error().message;

    HttpRequest plain_request;
    plain_request.url = plain;
    plain_request.https_only = true;
    // With https_only set, a direct plain address is refused too, not only a redirect to one.
    auto refused = http_get(plain_request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message.rfind("HTTP request to " + plain + " failed: ", 0), 0u);
    EXPECT_TRUE(refused_scheme(refused.error())) << refused.error().message;

    // Allowed, the same addresses answer.
    plain_request.https_only = false;
    auto allowed = http_get(plain_request);
    ASSERT_TRUE(allowed) << allowed.error().message;
    EXPECT_EQ(allowed->body_text(), "there");
    auto down_allowed = request_to("/down");
    down_allowed.https_only = false;
    auto followed_down = http_get(down_allowed);
    ASSERT_TRUE(followed_down) << followed_down.error().message;
    // With the switch off, the redirect from HTTPS to HTTP is followed and effective_url ends on
    // the plain address.
    EXPECT_EQ(followed_down->head.effective_url, plain);
}

// A caller's credentials go along a redirect to the same server, and never to another one (here
// another port and scheme of the same address, which libcurl tells apart as well).
TEST(HttpClient, CredentialsNeverFollowARedirectToAnotherServer) {
    const std::string elsewhere = shared_https_server().plain_url("/landed-elsewhere");
    shared_https_server().set_routes({{"/to-same", Route{302, "", {{"Location", "/landed-here"}}}},
                                      {"/to-other", Route{302, "", {{"Location", elsewhere}}}},
                                      {"/landed-here", Route{200, "here", {}}},
                                      {"/landed-elsewhere", Route{200, "elsewhere", {}}}});
    // The placeholder for a path that never arrived cannot match the empty value that the second
    // row expects, so a lost redirect is told apart from stripped credentials.
    const auto authorization_on_arrival = [](const std::string& path) {
        for (const auto& request : shared_https_server().requests()) {
            if (request.path == path) return request.header("Authorization");
        }
        return std::string("(no request arrived)");
    };
    const struct {
        const char* start;
        const char* end;
        const char* authorization;
    } rows[] = {
        {"/to-same", "/landed-here", "Bearer secret-token"},
        {"/to-other", "/landed-elsewhere", ""},
    };
    for (const auto& row : rows) {
        shared_https_server().clear_requests();
        auto request = request_to(row.start);
        // https_only is off so that the redirect to the plain-HTTP address can be followed at all.
        request.https_only = false;
        request.headers = {{"Authorization", "Bearer secret-token"}};
        auto response = http_get(request);
        ASSERT_TRUE(response) << row.start << ": " << response.error().message;
        EXPECT_EQ(response->status(), 200) << row.start;
        // The first hop always gets the caller's header; only the second hop differs between rows.
        EXPECT_EQ(authorization_on_arrival(row.start), "Bearer secret-token") << row.start;
        EXPECT_EQ(authorization_on_arrival(row.end), row.authorization) << row.start;
    }
}

// Sets the proxy variables that libcurl reads for one scope, and clears them after.
class ProxyEnvironment {
  public:
    // Clears all seven names first, so that values from the process environment, such as an
    // upper-case HTTPS_PROXY, cannot leak into the scope; no_proxy is set only when one is given.
    ProxyEnvironment(const std::string& proxy, const std::string& no_proxy) {
        for (const char* name : kNames) unsetenv(name);
        setenv("https_proxy", proxy.c_str(), 1);
        setenv("http_proxy", proxy.c_str(), 1);
        if (!no_proxy.empty()) setenv("no_proxy", no_proxy.c_str(), 1);
    }
    ~ProxyEnvironment() {
        for (const char* name : kNames) unsetenv(name);
    }
    // Not copyable, so a single object does the clearing at the end of a scope.
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

  private:
    // Lower- and upper-case spellings are cleared, except http_proxy, which appears only in lower
    // case.
    static constexpr const char* kNames[] = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                             "all_proxy",   "ALL_PROXY",   "no_proxy",
                                             "NO_PROXY"};
};

TEST(HttpClient, GoesThroughTheEnvironmentsProxyUnlessNoProxyNamesTheHost) {
    ovra::testing::LoopbackProxy proxy;
    if (!proxy.running()) OVRA_SKIP_OR_FAIL("tinyproxy did not start");
    shared_https_server().set_routes({{"/p", Route{200, "proxied", {}}}});
    // The host:port that the CONNECT line must name.
    const std::string host = "127.0.0.1:" + std::to_string(shared_https_server().port());
    {
        ProxyEnvironment environment(proxy.url(), "");
        auto tunnelled = http_get(request_to("/p"));
        ASSERT_TRUE(tunnelled) << tunnelled.error().message;
        EXPECT_EQ(tunnelled->body_text(), "proxied");
        // TLS to the server itself, through a tunnel: the certificate is still checked.
        EXPECT_EQ(proxy.requests(), std::vector<std::string>{"CONNECT " + host + " HTTP/1.1"});

        HttpRequest plain;
        plain.url = shared_https_server().plain_url("/p");
        auto forwarded = http_get(plain);
        ASSERT_TRUE(forwarded) << forwarded.error().message;
        EXPECT_EQ(forwarded->body_text(), "proxied");
        ASSERT_EQ(proxy.requests().size(), 2u);
        // A plain-HTTP request is forwarded rather than tunnelled, so the proxy sees a GET with
        // the full address.
        EXPECT_EQ(proxy.requests()[1], "GET " + plain.url + " HTTP/1.1");
    }
    {
        ProxyEnvironment environment(proxy.url(), "127.0.0.1");
        auto direct = http_get(request_to("/p"));
        ASSERT_TRUE(direct) << direct.error().message;
        EXPECT_EQ(direct->body_text(), "proxied");
        // With no_proxy naming the server's address, the request goes direct and the proxy's count
        // stays at the two from the first scope.
        EXPECT_EQ(proxy.requests().size(), 2u) << "no_proxy was not honoured";
    }
}

// RFC 9112 section 6.3: a length that is not a number frames no body; the
// response is refused, never cut at what a lenient parse would read.
TEST(HttpClient, RefusesAMalformedContentLengthAndNeverCutsTheBody) {
    // A 100-byte body, so a lenient parse that read only the leading "5" would visibly cut it
    // short.
    const std::string body(100, 'b');
    struct Case {
        const char* reason;
        const char* value;
        bool refused;
    };
    const Case cases[] = {
        {"a number and a unit", "5 MB", true},
        {"a list", "5, 5", true},
        {"minus five", "-5", true},
        {"a plus sign alone", "+", true},
        {"empty", "", true},
        {"a letter", "x", true},
        {"digits", "100", false},
        {"one plus sign", "+100", false},
        {"more than 64 bits: read to the end", "18446744073709551616", false},
    };
    // Every case reuses the same route path and replaces only its Content-Length.
    for (const auto& c : cases) {
        shared_https_server().set_routes(
            {{"/cl", Route{200, body, {{"Content-Length", c.value}}}}});
        auto response = http_get(request_to("/cl"));
        if (c.refused) {
            ASSERT_FALSE(response) << c.reason << ": " << response->body.size() << " bytes";
            // The refusal text is exact: the address prefix plus kInvalidContentLengthText,
            // whatever the bad value was.
            EXPECT_EQ(response.error().message, "HTTP request to " +
                                                    shared_https_server().url("/cl") +
                                                    " failed: " + kInvalidContentLengthText)
                << c.reason;
        } else {
            ASSERT_TRUE(response) << c.reason << ": " << response.error().message;
            // Accepted values deliver all 100 bytes. This includes a leading plus sign, and a
            // value beyond 64 bits, for which the body is read to the end of the stream.
            EXPECT_EQ(response->body_text(), body) << c.reason;
        }
    }
}

TEST(HttpClient, ABodyOverTheBoundFailsBeforeItFillsMemory) {
    const std::string kib(1024, 'k');
    shared_https_server().set_routes({{"/announced", Route{200, kib, {}, 64}},
                                      {"/endless", Route{200, kib, {}, 1, true}},
                                      {"/at-bound", Route{200, kib, {}, 32}},
                                      {"/missing", Route{404, kib, {}, 64}}});
    // 32 * 1024 = 32768, the max_body_bytes set below, given in bytes in the message.
    const std::string over = " failed: the response body exceeds the limit of 32768 bytes";
    struct Case {
        const char* path;
        bool refused;
    };
    for (const Case& c :
         {Case{"/announced", true}, Case{"/endless", true}, Case{"/at-bound", false}}) {
        auto request = request_to(c.path);
        request.max_body_bytes = 32 * 1024;
        std::size_t received = 0;
        auto head = http_get_streamed(
            request, [](const HttpResponseHead&) { return true; },
            [&](const std::uint8_t*, std::size_t length) { received += length; });
        if (c.refused) {
            ASSERT_FALSE(head) << c.path;
            EXPECT_EQ(head.error().message, "HTTP request to " + request.url + over);
        } else {
            ASSERT_TRUE(head) << c.path << ": " << head.error().message;
        }
        // Even a refused download must not pass more than the bound to the body callback.
        EXPECT_LE(received, 32u * 1024) << c.path;
    }
    // A body the caller does not read is not held to the bound.
    auto request = request_to("/missing");
    request.max_body_bytes = 32 * 1024;
    // The head callback returns false, so no body is read and the bound does not apply; the 404
    // head comes back as a success.
    auto missing = http_get_streamed(request, [](const HttpResponseHead&) { return false; }, {});
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_EQ(missing->status, 404);
    // Limits that are whole mebibytes or gibibytes print in those units: 16 << 20 as 16 MiB and 1
    // << 30 as 1 GiB.
    EXPECT_EQ(body_limit_text(std::uint64_t{16} << 20),
              "the response body exceeds the limit of 16 MiB");
    EXPECT_EQ(body_limit_text(std::uint64_t{1} << 30),
              "the response body exceeds the limit of 1 GiB");
}

TEST(HttpClient, VerifiesTheCertificateChainAndTheHostName) {
    shared_https_server().set_routes({{"/v", Route{200, "ok", {}}}});
    // The system store does not know the test's authority.
    auto system_store = request_to("/v");
    // Without the test CA file the client uses the system store, and the chain check fails.
    system_store.ca_file.reset();
    auto refused = http_get(system_store);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find(system_store.url), std::string::npos);

    // The certificate names 127.0.0.1 only.
    auto other_name = request_to("/v");
    other_name.url = "https://localhost:" + std::to_string(shared_https_server().port()) + "/v";
    EXPECT_FALSE(http_get(other_name));

    // Each check goes only by its own switch.
    other_name.verify_host = false;
    // With host verification off, the name mismatch passes while the chain is still checked
    // against the test CA.
    EXPECT_TRUE(http_get(other_name));
    system_store.verify_peer = false;
    EXPECT_TRUE(http_get(system_store));
}

TEST(HttpClient, StreamsTheBodyAfterOneHeadAndCanStopBeforeIt) {
    std::string big(300000, 'x');
    // A repeating alphabet rather than a single byte, so a dropped, doubled or reordered chunk
    // changes the result.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    shared_https_server().set_routes({{"/big", Route{200, big, {}}},
                                      {"/empty", Route{200, "", {}}},
                                      {"/missing", Route{404, "no such file", {}}}});
    struct Run {
        int heads = 0;
        bool chunk_before_head = false;
        std::string body;
        int chunks = 0;
    };
    // The head callback asks for the body only when it is wanted and the status is 200. The body
    // callback records whether any chunk came before the head.
    auto stream = [](const char* path, bool want_body, Run& run) {
        return http_get_streamed(
            request_to(path),
            [&](const HttpResponseHead& head) {
                ++run.heads;
                return want_body && head.status == 200;
            },
            [&](const std::uint8_t* data, std::size_t length) {
                if (run.heads == 0) run.chunk_before_head = true;
                ++run.chunks;
                run.body.append(reinterpret_cast<const char*>(data), length);
            });
    };
    Run whole;
    auto head = stream("/big", true, whole);
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("Content-Length"), std::to_string(big.size()));
    EXPECT_EQ(whole.heads, 1);
    EXPECT_FALSE(whole.chunk_before_head);
    // More than one chunk shows that the 300000 bytes arrive in pieces rather than as one buffer.
    EXPECT_GT(whole.chunks, 1);
    EXPECT_EQ(whole.body, big);

    Run empty;
    ASSERT_TRUE(stream("/empty", true, empty));
    EXPECT_EQ(empty.heads, 1);
    // An empty body calls the head callback once and the body callback never.
    EXPECT_EQ(empty.chunks, 0);

    Run stopped;
    auto missing = stream("/missing", true, stopped);
    ASSERT_TRUE(missing) << missing.error().message;
    // The 404 head is returned as a success; the head callback's refusal keeps the body out, so no
    // chunks arrive.
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(stopped.heads, 1);
    EXPECT_EQ(stopped.chunks, 0);
}

TEST(HttpClient, TransportFailuresNameTheAddress) {
    HttpRequest request;
    // Port 1 on loopback, where the test expects no server, so the connection fails before any
    // HTTP exchange.
    request.url = "https://127.0.0.1:1/latest.json";
    auto result = http_get(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error().message.rfind("HTTP request to https://127.0.0.1:1/latest.json failed: ", 0),
        0u)
        << result.error().message;
}

TEST(HttpClient, KnowsTheStandardReasonPhrases) {
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(500), "Internal Server Error");
    EXPECT_EQ(reason_phrase(203), "Non-Authoritative Information");
    // 299 has no standard phrase and 0 is no status, so both return an empty result.
    EXPECT_FALSE(reason_phrase(299));
    EXPECT_FALSE(reason_phrase(0));
}

}  // namespace
}  // namespace ovra::net
