/*
 * Tests the download side of the updater: parse_content_length, download_status_failure_text,
 * release_request, and download_release against a local HTTPS server. Recorder captures what the
 * chunk and finished callbacks receive. With it a test checks that each chunk carries the declared
 * total, that finishing happens once and after the last chunk, and that failures report neither.
 * The DownloadTest fixture starts one server per suite in a scratch directory and skips every test
 * when it did not start. update_for points an AvailableUpdate at a server path and trusts the
 * server's authority.
 */
#include "updater/download.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "url/url.hpp"

namespace ovra::updater {
namespace {

// Accepted: digits with at most one leading plus, leading zeros and values up to the uint64
// maximum. Refused: overflow, minus, a sign alone, spaces, tabs, units, lists, control bytes and
// non-ASCII digits.
TEST(ContentLength, UsableOnlyAsAPlainUnsignedDecimal) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* reason;
        std::string value;
        std::optional<std::uint64_t> total;
    };
    // For example "007" gives 7, and "18446744073709551616" is one past the maximum, so it gives
    // nullopt.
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
    // The reason string is printed only on a failed case.
    for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.total) << c.reason;
}

// 304 counts as a failure too, and codes with no standard phrase, such as 599 or 199, read
// "<unknown status code>".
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

TEST(ReleaseRequest, AddsAcceptUnlessPresentAndKeepsTheChecks) {
    AvailableUpdate update;
    // value() assumes the fixed URL parses.
    update.download_url = url::parse_url("https://files.example.test/r/Ovra_1.4.0.zip").value();
    const auto plain = release_request(update);
    EXPECT_EQ(plain.url, "https://files.example.test/r/Ovra_1.4.0.zip");
    // A request with no extra headers gets exactly one added: Accept with
    // application/octet-stream.
    ASSERT_EQ(plain.headers.size(), 1u);
    EXPECT_EQ(plain.headers[0].name, "Accept");
    EXPECT_EQ(plain.headers[0].value, "application/octet-stream");
    EXPECT_EQ(plain.user_agent, kUpdaterUserAgent);
    EXPECT_TRUE(plain.verify_peer);
    EXPECT_TRUE(plain.verify_host);
    // No ca_file means the system store is used.
    EXPECT_FALSE(plain.ca_file.has_value());

    update.headers = {{"accept", "*/*"}};
    update.settings.dangerous_accept_invalid_certs = true;
    const auto own_accept = release_request(update);
    ASSERT_EQ(own_accept.headers.size(), 1u);
    EXPECT_EQ(own_accept.headers[0].value, "*/*");
    // dangerous_accept_invalid_certs turns off only the peer check; the host check stays on.
    EXPECT_FALSE(own_accept.verify_peer);
    EXPECT_TRUE(own_accept.verify_host);
}

// What the callbacks saw, in order.
struct Recorder {
    // chunks and totals grow together, one entry per chunk callback.
    std::vector<std::size_t> chunks;
    std::vector<std::optional<std::uint64_t>> totals;
    int finished = 0;
    bool chunk_after_finish = false;

    ChunkCallback on_chunk() {
        return [this](std::size_t length, std::optional<std::uint64_t> total) {
            // Any chunk reported after the finished callback is recorded as an ordering fault.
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

std::string pattern(std::size_t n) {
    std::string bytes(n, '\0');
    // Byte i holds i % 251, so a shifted or lost chunk changes the compared string.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

class DownloadTest : public ::testing::Test {
  protected:
    // Created once per suite and deleted in reverse order, so the server stops before its root
    // directory goes.
    static void SetUpTestSuite() {
        dir_ = new testing::ScratchDir();
        server_ = new testing::HttpsServer(dir_->path());
    }
    static void TearDownTestSuite() {
        delete server_;
        delete dir_;
    }
    void SetUp() override {
        // Skipping in SetUp skips the test body when the server did not start.
        if (!server_->running()) GTEST_SKIP() << "the test HTTPS server did not start";
    }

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
    constexpr std::size_t kSize = 300000;  // several chunks of the HTTP client
    Recorder seen;
    // The /sized route is expected to send pattern(kSize) with a Content-Length.
    auto release = download_release(update_for("/sized/" + std::to_string(kSize)), seen.on_chunk(),
                                    seen.on_finished());
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_EQ(std::string(release->begin(), release->end()), pattern(kSize));
    EXPECT_GT(seen.chunks.size(), 1u);
    EXPECT_EQ(seen.received(), kSize);
    // Each chunk reports the total from Content-Length, 300000, and not a running count.
    for (const auto& total : seen.totals) EXPECT_EQ(total, std::optional<std::uint64_t>(kSize));
    EXPECT_EQ(seen.finished, 1);
    EXPECT_FALSE(seen.chunk_after_finish);
}

TEST_F(DownloadTest, WithoutContentLengthEveryChunkHasNoTotal) {
    Recorder seen;
    auto release =
        download_release(update_for("/unsized/70000"), seen.on_chunk(), seen.on_finished());
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_EQ(release->size(), 70000u);
    ASSERT_FALSE(seen.totals.empty());
    // Without Content-Length every chunk reports nullopt, never a guess.
    for (const auto& total : seen.totals) EXPECT_EQ(total, std::nullopt);
    EXPECT_EQ(seen.finished, 1);
}

TEST_F(DownloadTest, EmptyBodyFinishesWithoutAnyChunk) {
    Recorder seen;
    // A zero-length body still succeeds, with finished called once and no chunk at all.
    auto release = download_release(update_for("/sized/0"), seen.on_chunk(), seen.on_finished());
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_TRUE(release->empty());
    EXPECT_TRUE(seen.chunks.empty());
    EXPECT_EQ(seen.finished, 1);
}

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
    // A non-2xx status fails before the body: no chunk and no finished call, and the message comes
    // from download_status_failure_text.
    for (const auto& c : cases) {
        Recorder seen;
        auto release = download_release(update_for("/status/" + std::to_string(c.status)),
                                        seen.on_chunk(), seen.on_finished());
        ASSERT_FALSE(release) << c.status;
        EXPECT_EQ(release.error().message, c.text);
        EXPECT_TRUE(seen.chunks.empty()) << c.status;
        EXPECT_EQ(seen.finished, 0) << c.status;
    }
}

TEST_F(DownloadTest, BrokenStreamFailsWithTheClientsMessage) {
    Recorder seen;
    // The test expects this route to break off the stream, with no more than 20000 bytes
    // delivered.
    const auto update = update_for("/broken/100000/20000");
    auto release = download_release(update, seen.on_chunk(), seen.on_finished());
    ASSERT_FALSE(release);
    // The failure message is the client's transport error, which names the address.
    EXPECT_NE(release.error().message.find(server_->url("/broken/100000/20000")), std::string::npos)
        << release.error().message;
    EXPECT_EQ(seen.finished, 0);
    EXPECT_LE(seen.received(), 20000u);
}

TEST_F(DownloadTest, SendsAcceptAndUserAgent) {
    // Empty callbacks are accepted; the test expects the /headers route to echo Accept and
    // User-Agent one per line.
    auto release = download_release(update_for("/headers"), {}, {});
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_EQ(std::string(release->begin(), release->end()),
              std::string("application/octet-stream\n") + kUpdaterUserAgent + "\n");
}

TEST_F(DownloadTest, ServerCertificateMustChainToTrustedAuthority) {
    // Without the test authority the system's store is used, which does not know it.
    AvailableUpdate update = update_for("/sized/10");
    // Without ca_file the system store is used, which does not know the test authority.
    update.ca_file.reset();
    Recorder seen;
    auto release = download_release(update, seen.on_chunk(), seen.on_finished());
    ASSERT_FALSE(release);
    EXPECT_NE(release.error().message.find(server_->url("/sized/10")), std::string::npos)
        << release.error().message;
    // The certificate is refused before any body byte is delivered.
    EXPECT_TRUE(seen.chunks.empty());

    // The danger switch (off in the client) is the only way past the check.
    update.settings.dangerous_accept_invalid_certs = true;
    // With the peer check off the download succeeds, while the host check stays on.
    auto accepted = download_release(update, {}, {});
    EXPECT_TRUE(accepted) << accepted.error().message;
}

}  // namespace
}  // namespace ovra::updater
