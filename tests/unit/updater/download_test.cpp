/*
 * Tests the updater's release download: parsing of a Content-Length value, the text for a failed
 * status, the request built from an update, and download_release against a local HTTPS test
 * server. The server and its scratch directory are created once for the whole suite. Each test
 * picks the response's shape through the path it asks for, such as /sized/N, /unsized/N,
 * /length/V/N, /endless, /status/S, /broken/N/M or /headers. A Recorder collects the chunk and
 * finish callbacks so a test can check their counts, their totals and their order. Every server
 * test is skipped or failed up front if the server did not start.
 */
#include "updater/download.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tests/support/skip.hpp"
#include "url/url.hpp"

namespace ovra::updater {
namespace {

// Only ASCII digits are accepted, with at most one leading plus sign. Anything that does not fit
// in 64 bits gives nullopt rather than a wrapped value.
TEST(ContentLength, UsableOnlyAsAPlainUnsignedDecimal) {
    // 18446744073709551615 still parses, while one more ("…616") overflows and is refused.
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* reason;
        std::string value;
        // nullopt marks a value that must be refused.
        std::optional<std::uint64_t> total;
    };
    const Case cases[] = {
        {"plain", "52428800", 52428800},
        {"one plus sign", "+52428800", 52428800},
        {"zero", "0", 0},
        {"leading zeros", "007", 7},
        {"largest", "18446744073709551615", kMax},
        {"one above the largest", "18446744073709551616", std::nullopt},
        {"far above", "99999999999999999999999", std::nullopt},
        {"minus five", "-5", std::nullopt},
        {"plus alone", "+", std::nullopt},
        {"minus alone", "-", std::nullopt},
        {"two plus signs", "++5", std::nullopt},
        {"empty", "", std::nullopt},
        {"number and unit", "5 MB", std::nullopt},
        {"tab after the number", "5\t", std::nullopt},
        {"list of lengths", "5, 5", std::nullopt},
        {"control byte", std::string("5\x7F"), std::nullopt},
        {"non-ASCII digit", "5\xD9\xA5", std::nullopt},
    };
    // The reason is streamed so that a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.total) << c.reason;
}

// Codes with no standard phrase, 199 and 599 here, fall back to "<unknown status code>". A 304
// also gets a failure text.
TEST(DownloadStatusText, CodeAndStandardReasonPhraseInBackticks) {
    struct Case {
        long status;
        const char* text;
    };
    const Case cases[] = {
        {404, "`Download request failed with status: 404 Not Found`"},
        {403, "`Download request failed with status: 403 Forbidden`"},
        {500, "`Download request failed with status: 500 Internal Server Error`"},
        {304, "`Download request failed with status: 304 Not Modified`"},
        {599, "`Download request failed with status: 599 <unknown status code>`"},
        {199, "`Download request failed with status: 199 <unknown status code>`"},
    };
    for (const auto& c : cases) EXPECT_EQ(download_status_failure_text(c.status), c.text);
}

// The update's own Accept header replaces the default even when its name is written in lower case,
// so there is still exactly one header.
TEST(ReleaseRequest, AddsAcceptUnlessPresentAndKeepsTheChecks) {
    AvailableUpdate update;
    update.download_url = url::parse_url("https://files.example.test/r/Ovra_1.4.0.zip").value();
    const auto plain = release_request(update);
    EXPECT_EQ(plain.url, "https://files.example.test/r/Ovra_1.4.0.zip");
    ASSERT_EQ(plain.headers.size(), 1u);
    EXPECT_EQ(plain.headers[0].name, "Accept");
    EXPECT_EQ(plain.headers[0].value, "application/octet-stream");
    EXPECT_EQ(plain.user_agent, kUpdaterUserAgent);
    EXPECT_TRUE(plain.verify_peer);
    EXPECT_TRUE(plain.verify_host);
    EXPECT_FALSE(plain.ca_file.has_value());
    // With no override, the body limit is kMaxReleaseBytes.
    EXPECT_EQ(plain.max_body_bytes, std::optional<std::uint64_t>(kMaxReleaseBytes));

    update.headers = {{"accept", "*/*"}};
    // The danger switch turns off only the peer check, as the two lines at the end of this test
    // show. The host check stays on.
    update.settings.dangerous_accept_invalid_certs = true;
    const auto own_accept = release_request(update);
    ASSERT_EQ(own_accept.headers.size(), 1u);
    EXPECT_EQ(own_accept.headers[0].value, "*/*");
    EXPECT_FALSE(own_accept.verify_peer);
    EXPECT_TRUE(own_accept.verify_host);
}

// What the callbacks saw, in order.
struct Recorder {
    // The length of each chunk callback, in the order they arrived.
    std::vector<std::size_t> chunks;
    // The total passed with each chunk, kept in step with chunks.
    std::vector<std::optional<std::uint64_t>> totals;
    // Counts finish callbacks, so a second call shows up as 2.
    int finished = 0;
    // Set when a chunk arrives after finish has already been called.
    bool chunk_after_finish = false;

    ChunkCallback on_chunk() {
        // The lambda captures this, so the Recorder must still exist whenever the callback runs.
        // Each test keeps it on the stack around a call that returns only after the transfer.
        return [this](std::size_t length, std::optional<std::uint64_t> total) {
            if (finished != 0) chunk_after_finish = true;
            chunks.push_back(length);
            totals.push_back(total);
        };
    }
    DownloadFinishedCallback on_finished() {
        return [this] { ++finished; };
    }
    std::size_t received() const {
        std::size_t sum = 0;
        for (const auto n : chunks) sum += n;
        return sum;
    }
};

// Byte i is i mod 251, so byte 251 is 0 and byte 252 is 1. A dropped or doubled byte moves the
// values that follow it, and the comparison fails.
std::string pattern(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

class DownloadTest : public ::testing::Test {
  protected:
    // One server serves the whole suite. The raw pointers are freed in TearDownTestSuite, the
    // server before the directory it serves from.
    static void SetUpTestSuite() {
        dir_ = new testing::ScratchDir();
        server_ = new testing::HttpsServer(dir_->path());
    }
    static void TearDownTestSuite() {
        delete server_;
        delete dir_;
    }
    void SetUp() override {
        // Each test needs the server, so it stops here when the server is not running.
        if (!server_->running()) OVRA_SKIP_OR_FAIL("the test HTTPS server did not start");
    }

    // The server's CA file is set so that its certificate chains to a trusted authority. value()
    // throws if the URL does not parse.
    static AvailableUpdate update_for(const std::string& path) {
        AvailableUpdate update;
        update.download_url = url::parse_url(server_->url(path)).value();
        update.ca_file = server_->ca_file();
        return update;
    }

    static testing::ScratchDir* dir_;
    static testing::HttpsServer* server_;
};

testing::ScratchDir* DownloadTest::dir_ = nullptr;
testing::HttpsServer* DownloadTest::server_ = nullptr;

TEST_F(DownloadTest, ChunksCarryTheDeclaredTotalThenFinishOnce) {
    // Several of the download's chunks, each gathered from many pieces of the HTTP client.
    const std::size_t kSize = 2 * kChunkBytes + kChunkBytes / 2;
    Recorder seen;
    auto release = download_release(update_for("/sized/" + std::to_string(kSize)), seen.on_chunk(),
                                    seen.on_finished());
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_EQ(std::string(release->begin(), release->end()), pattern(kSize));
    // The 2.5-chunk body is delivered as exactly three callbacks: two of at least kChunkBytes,
    // then the remainder. Their sum is checked below.
    ASSERT_EQ(seen.chunks.size(), 3u);
    EXPECT_GE(seen.chunks[0], kChunkBytes);
    EXPECT_GE(seen.chunks[1], kChunkBytes);
    EXPECT_EQ(seen.received(), kSize);
    // A sized response passes its declared length with every chunk.
    for (const auto& total : seen.totals) EXPECT_EQ(total, std::optional<std::uint64_t>(kSize));
    EXPECT_EQ(seen.finished, 1);
    // Finish is called once, and only after the last chunk.
    EXPECT_FALSE(seen.chunk_after_finish);
}

// With an announced length the observer reads the filled buffer on a thread
// of its own; without one it sees the pieces as they arrive.
TEST_F(DownloadTest, TheObserverSeesEveryByteOnceInOrder) {
    // Three full chunks plus 12345 bytes, so the last piece is partial.
    const std::size_t kSize = 3 * kChunkBytes + 12345;
    for (const char* kind : {"/sized/", "/unsized/"}) {
        std::string observed;
        // Empty chunk and finish callbacks are passed; only the observer collects bytes.
        auto release = download_release(update_for(kind + std::to_string(kSize)), {}, {},
                                        [&](std::span<const std::uint8_t> bytes) {
                                            observed.append(bytes.begin(), bytes.end());
                                        });
        ASSERT_TRUE(release) << kind << release.error().message;
        EXPECT_EQ(observed, pattern(kSize)) << kind;
        EXPECT_EQ(std::string(release->begin(), release->end()), pattern(kSize)) << kind;
    }
}

// The exception thrown in the observer escapes download_release, and finish is never called. This
// holds with and without a declared length.
TEST_F(DownloadTest, AnObserversExceptionReachesTheCallerAfterTheTransfer) {
    for (const char* kind : {"/sized/", "/unsized/"}) {
        int finished = 0;
        EXPECT_THROW(
            (void)download_release(
                update_for(kind + std::to_string(2 * kChunkBytes)), {}, [&] { ++finished; },
                [](std::span<const std::uint8_t>) { throw std::runtime_error("full"); }),
            std::runtime_error)
            << kind;
        EXPECT_EQ(finished, 0) << kind;
    }
}

// RFC 9112 section 6.3: a length that is not a number leaves the end of the
// body unknown. The download is refused in one line of its own rather than cut
// at what a lenient reading takes ("5 MB" as 5 bytes) or read to a guessed end.
TEST_F(DownloadTest, AMalformedContentLengthIsRefusedAndNeverCutsTheRelease) {
    struct Case {
        const char* reason;
        const char* value;    // percent-encoded for the address
        const char* refusal;  // nullptr: the release arrives whole
        std::optional<std::uint64_t> total;
    };
    // Both refusals share the prefix "HTTP request to <url>" and differ only in this suffix.
    const std::string invalid = std::string(" failed: ") + net::kInvalidContentLengthText;
    const std::string too_large = " failed: the response body exceeds the limit of 1 GiB";
    const Case cases[] = {
        {"a number and a unit", "5%20MB", invalid.c_str(), std::nullopt},
        {"minus five", "-5", invalid.c_str(), std::nullopt},
        {"a plus sign alone", "%2B", invalid.c_str(), std::nullopt},
        {"empty", "", invalid.c_str(), std::nullopt},
        {"one plus sign", "%2B3000", nullptr, 3000},
        {"the largest 64-bit number: over the bound", "18446744073709551615", too_large.c_str(),
         std::nullopt},
        {"more than 64 bits: over the bound", "18446744073709551616", too_large.c_str(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        Recorder seen;
        // The path carries the header value as given and a 3000-byte body.
        const auto update = update_for(std::string("/length/") + c.value + "/3000");
        auto release = download_release(update, seen.on_chunk(), seen.on_finished());
        if (c.refusal) {
            // release->size() is read only when the assertion fails, that is, when a release
            // arrived although it should not have.
            ASSERT_FALSE(release) << c.reason << ": " << release->size() << " bytes";
            EXPECT_EQ(release.error().kind, UpdateErrorKind::Network) << c.reason;
            EXPECT_EQ(release.error().message,
                      "HTTP request to " + update.download_url.serialize() + c.refusal)
                << c.reason;
            // The refusal comes before any chunk is reported or finish is called.
            EXPECT_TRUE(seen.chunks.empty()) << c.reason;
            EXPECT_EQ(seen.finished, 0) << c.reason;
        } else {
            ASSERT_TRUE(release) << c.reason << ": " << release.error().message;
            EXPECT_EQ(std::string(release->begin(), release->end()), pattern(3000)) << c.reason;
            // "+3000" is read as 3000, and the whole 3000-byte body arrives as one chunk carrying
            // that total.
            EXPECT_EQ(seen.totals, std::vector<std::optional<std::uint64_t>>{c.total}) << c.reason;
        }
    }
}

TEST_F(DownloadTest, AReleaseOverTheBoundEndsInOneFailureWithoutFillingMemory) {
    // Announced over the real bound: refused before the body.
    Recorder announced;
    // One byte over the bound is enough to be refused on the header alone.
    const auto huge = update_for("/length/" + std::to_string(kMaxReleaseBytes + 1) + "/1000");
    auto refused = download_release(huge, announced.on_chunk(), announced.on_finished());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, UpdateErrorKind::Network);
    EXPECT_EQ(refused.error().message, "HTTP request to " + huge.download_url.serialize() +
                                           " failed: the response body exceeds the limit of 1 GiB");
    EXPECT_TRUE(announced.chunks.empty());

    // A body without end stops at the bound (a smaller one here, the same rule).
    constexpr std::uint64_t kBound = 3 * kChunkBytes;
    Recorder endless;
    const auto update = update_for("/endless");
    // The fifth argument replaces the limit. The expected text names 3 MiB for 3 * kChunkBytes.
    auto stopped = download_release(update, endless.on_chunk(), endless.on_finished(), {}, kBound);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, UpdateErrorKind::Network);
    EXPECT_EQ(stopped.error().message, "HTTP request to " + update.download_url.serialize() +
                                           " failed: the response body exceeds the limit of 3 MiB");
    // Reading stops at the bound, never past it, and no finish is reported.
    EXPECT_LE(endless.received(), kBound);
    EXPECT_EQ(endless.finished, 0);
}

TEST_F(DownloadTest, WithoutContentLengthEveryChunkHasNoTotal) {
    Recorder seen;
    auto release =
        download_release(update_for("/unsized/70000"), seen.on_chunk(), seen.on_finished());
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_EQ(release->size(), 70000u);
    ASSERT_FALSE(seen.totals.empty());
    // Without Content-Length, every chunk's total is nullopt.
    for (const auto& total : seen.totals) EXPECT_EQ(total, std::nullopt);
    EXPECT_EQ(seen.finished, 1);
}

// A zero-length body still finishes once, but no chunk callback runs.
TEST_F(DownloadTest, EmptyBodyFinishesWithoutAnyChunk) {
    Recorder seen;
    auto release = download_release(update_for("/sized/0"), seen.on_chunk(), seen.on_finished());
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_TRUE(release->empty());
    EXPECT_TRUE(seen.chunks.empty());
    EXPECT_EQ(seen.finished, 1);
}

// Each of these statuses fails with kind Status and the standard text, before any chunk or finish.
TEST_F(DownloadTest, StatusOutside2xxFailsWithoutReadingTheBody) {
    struct Case {
        long status;
        const char* text;
    };
    const Case cases[] = {
        {404, "`Download request failed with status: 404 Not Found`"},
        {500, "`Download request failed with status: 500 Internal Server Error`"},
        {599, "`Download request failed with status: 599 <unknown status code>`"},
    };
    for (const auto& c : cases) {
        Recorder seen;
        auto release = download_release(update_for("/status/" + std::to_string(c.status)),
                                        seen.on_chunk(), seen.on_finished());
        ASSERT_FALSE(release) << c.status;
        EXPECT_EQ(release.error().kind, UpdateErrorKind::Status) << c.status;
        EXPECT_EQ(release.error().message, c.text);
        EXPECT_TRUE(seen.chunks.empty()) << c.status;
        EXPECT_EQ(seen.finished, 0) << c.status;
    }
}

TEST_F(DownloadTest, BrokenStreamFailsWithTheClientsMessage) {
    Recorder seen;
    // The path asks for 100000 bytes with a break after 20000. The test checks that at most 20000
    // are reported and that finish is never called.
    const auto update = update_for("/broken/100000/20000");
    auto release = download_release(update, seen.on_chunk(), seen.on_finished());
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error().kind, UpdateErrorKind::Network);
    // The client's error text includes the request URL.
    EXPECT_NE(release.error().message.find(server_->url("/broken/100000/20000")), std::string::npos)
        << release.error().message;
    EXPECT_EQ(seen.finished, 0);
    EXPECT_LE(seen.received(), 20000u);
}

// The /headers response echoes the Accept and User-Agent lines it received.
TEST_F(DownloadTest, SendsAcceptAndUserAgent) {
    auto release = download_release(update_for("/headers"), {}, {});
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_EQ(std::string(release->begin(), release->end()),
              std::string("application/octet-stream\n") + kUpdaterUserAgent + "\n");
}

TEST_F(DownloadTest, ServerCertificateMustChainToTrustedAuthority) {
    // Without the test authority the system's store is used, which does not know it.
    AvailableUpdate update = update_for("/sized/10");
    // With ca_file cleared, verification falls back to the system store. That store does not know
    // the test authority, so the handshake fails as a Network error.
    update.ca_file.reset();
    Recorder seen;
    auto release = download_release(update, seen.on_chunk(), seen.on_finished());
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error().kind, UpdateErrorKind::Network);
    EXPECT_NE(release.error().message.find(server_->url("/sized/10")), std::string::npos)
        << release.error().message;
    EXPECT_TRUE(seen.chunks.empty());

    // The danger switch (off in the client) is the only way past the check.
    update.settings.dangerous_accept_invalid_certs = true;
    // The same update succeeds once dangerous_accept_invalid_certs is set.
    auto accepted = download_release(update, {}, {});
    EXPECT_TRUE(accepted) << accepted.error().message;
}

}  // namespace
}  // namespace ovra::updater
