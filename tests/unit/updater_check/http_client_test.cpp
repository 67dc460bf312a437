/*
 * Exercises http_get and http_get_streamed against the shared local HTTPS server, covering status,
 * headers, body, redirects, certificate and host checks, streaming and failure messages.
 * request_to builds a request that trusts the server's own authority and refuses non-HTTPS
 * addresses. Each test then changes single fields to show which check each switch controls. Routes
 * are replaced per test with set_routes, and the server's request log is read back to see what the
 * client really sent.
 */
#include <gtest/gtest.h>

#include "https_server.hpp"
#include "net/http_client.hpp"

namespace ovra::net {
namespace {

using ovra::testing::Route;
using ovra::testing::shared_https_server;

// The authority and https_only are set here once; tests that want the system store reset ca_file
// afterwards.
HttpRequest request_to(const std::string& path) {
    HttpRequest request;
    request.url = shared_https_server().url(path);
    request.ca_file = shared_https_server().ca_file();
    request.https_only = true;
    return request;
}

TEST(HttpClient, ReturnsStatusHeadersInOrderAndBody) {
    // Clearing the log first makes sent.size() count only this test's request.
    shared_https_server().clear_requests();
    // The route repeats X-First in lower case and pads X-Second with spaces, to check duplicates,
    // order and trimming.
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
    // Only the X- headers are collected, so any other header in the response does not affect the
    // check.
    for (const auto& h : response->headers())
        if (h.name.rfind("X-", 0) == 0 || h.name.rfind("x-", 0) == 0)
            names.push_back(h.name + "=" + h.value);
    // Headers keep the order sent, duplicates stay separate entries, and " two " arrives trimmed
    // to "two".
    EXPECT_EQ(names, (std::vector<std::string>{"X-First=1", "X-Second=two", "x-first=again"}));
    // Lookup ignores case and returns the first match, "1" and not "again".
    EXPECT_EQ(response->head.header("x-FIRST"), "1");
    EXPECT_FALSE(response->head.header("X-Missing"));

    const auto sent = shared_https_server().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("User-Agent"), "test-agent/1");
    std::vector<std::string> order;
    for (const auto& [n, v] : sent[0].headers)
        if (n == "X-A" || n == "X-B") order.push_back(n);
    // Custom headers reach the server in the order given, X-B before X-A.
    EXPECT_EQ(order, (std::vector<std::string>{"X-B", "X-A"}));
}

TEST(HttpClient, FollowsRedirectsButNeverOffHttpsWhenAskedNotTo) {
    const std::string plain =
        "http://127.0.0.1:" + std::to_string(shared_https_server().port()) + "/t";
    shared_https_server().set_routes({{"/r", Route{302, "", {{"Location", "/t"}}}},
                                      {"/t", Route{200, "there", {{"X-Final", "yes"}}}},
                                      {"/down", Route{301, "", {{"Location", plain}}}}});
    // /r redirects with a relative Location, which effective_url shows resolved against the
    // server.
    auto followed = http_get(request_to("/r"));
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->status(), 200);
    EXPECT_EQ(followed->body_text(), "there");
    EXPECT_EQ(followed->head.effective_url, shared_https_server().url("/t"));
    // Only the final response's headers are kept.
    EXPECT_FALSE(followed->head.header("Location"));
    EXPECT_EQ(followed->head.header("X-Final"), "yes");

    auto downgraded = http_get(request_to("/down"));
    ASSERT_FALSE(downgraded);
    // rfind at position 0 is a prefix test: the message starts with the address first requested,
    // not the redirect target.
    EXPECT_EQ(downgraded.error().message.rfind(
                  "HTTP request to " + shared_https_server().url("/down") + " failed: ", 0),
              0u)
        << downgraded.error().message;

    HttpRequest plain_request;
    plain_request.url = plain;
    plain_request.https_only = true;
    EXPECT_FALSE(http_get(plain_request));
}

TEST(HttpClient, VerifiesTheCertificateChainAndTheHostName) {
    shared_https_server().set_routes({{"/v", Route{200, "ok", {}}}});
    // The system store does not know the test's authority.
    auto system_store = request_to("/v");
    // No ca_file means the system store is used.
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
    EXPECT_TRUE(http_get(other_name));
    system_store.verify_peer = false;
    EXPECT_TRUE(http_get(system_store));
}

TEST(HttpClient, StreamsTheBodyAfterOneHeadAndCanStopBeforeIt) {
    std::string big(300000, 'x');
    // A repeating alphabet means a lost or reordered chunk changes the body, and the size makes
    // the client deliver it in more than one chunk.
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
    auto stream = [](const char* path, bool want_body, Run& run) {
        return http_get_streamed(
            request_to(path),
            [&](const HttpResponseHead& head) {
                ++run.heads;
                // The head callback's result decides whether the body is read; here only a 200 is
                // wanted.
                return want_body && head.status == 200;
            },
            [&](const std::uint8_t* data, std::size_t length) {
                // Flags a chunk that arrives before the head was reported.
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
    EXPECT_GT(whole.chunks, 1);
    EXPECT_EQ(whole.body, big);

    Run empty;
    ASSERT_TRUE(stream("/empty", true, empty));
    EXPECT_EQ(empty.heads, 1);
    // An empty body reports the head once and never calls the chunk callback.
    EXPECT_EQ(empty.chunks, 0);

    Run stopped;
    auto missing = stream("/missing", true, stopped);
    ASSERT_TRUE(missing) << missing.error().message;
    // A 404 is not a transport failure: the call succeeds and returns the head, and declining the
    // body leaves chunks at 0.
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(stopped.heads, 1);
    EXPECT_EQ(stopped.chunks, 0);
}

TEST(HttpClient, TransportFailuresNameTheAddress) {
    HttpRequest request;
    // Nothing from the test server listens on port 1, so the request fails in transport.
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
    // Codes with no standard phrase give an empty result, e.g. 299 and 0.
    EXPECT_FALSE(reason_phrase(299));
    EXPECT_FALSE(reason_phrase(0));
}

}  // namespace
}  // namespace ovra::net
