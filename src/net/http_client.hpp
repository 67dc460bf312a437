// A small blocking HTTP(S) client: one GET per call, TLS always verified unless
// a caller's explicit switch says otherwise. Backed by libcurl; nothing here
// exposes curl types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.hpp"
#include "common/result.hpp"

namespace ovra::net {

struct HttpHeader {
    std::string name;
    std::string value;
};

// Header names compare without regard to ASCII case.
using ovra::equal_ignoring_ascii_case;
// Adds `name: value` unless the list already holds a header of that name.
void add_header_unless_present(std::vector<HttpHeader>& headers, std::string_view name,
                               std::string_view value);

struct HttpRequest {
    std::string url;
    // Sent as given, in this order (after the User-Agent).
    std::vector<HttpHeader> headers;
    // Empty: no User-Agent header at all.
    std::string user_agent;

    // Only "https" is allowed, for the request and for every redirect it
    // follows; otherwise "http" and "https".
    bool https_only = false;

    // Certificate chain and host-name checks. Both stay on unless a caller's
    // explicit danger switch turns one off.
    bool verify_peer = true;
    bool verify_host = true;

    // A PEM bundle used in place of the system's certificate store. Meant for
    // tests that run their own certificate authority; production leaves it unset.
    std::optional<std::string> ca_file;

    long max_redirects = 10;

    // The most body bytes the caller takes. A response that announces more
    // (Content-Length) fails before its body is read; one that sends more
    // fails as the first byte over arrives. Unset: no bound.
    std::optional<std::uint64_t> max_body_bytes;

    // Size of libcurl's receive buffer, the largest piece handed to the chunk
    // handler; 0 keeps libcurl's default (16 KiB). Over TLS a piece is at most
    // one record (16 KiB) whatever the buffer.
    long receive_buffer_bytes = 0;

    // No phase of a request has a time limit, and no proxy is set here: the
    // environment's https_proxy, http_proxy, all_proxy and no_proxy apply, as
    // libcurl reads them by default.
};

// Status and headers of the final response (after redirects).
struct HttpResponseHead {
    long status = 0;
    // Raw header lines of the final response, split at the first ':', the
    // value trimmed of surrounding blanks, in the order received.
    std::vector<HttpHeader> headers;
    // The address that answered, after redirects.
    std::string effective_url;

    // The first header of that name (compared without case), if any.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
    HttpResponseHead head;
    std::vector<std::uint8_t> body;

    long status() const { return head.status; }
    const std::vector<HttpHeader>& headers() const { return head.headers; }
    std::string body_text() const { return std::string(body.begin(), body.end()); }
};

// The total length a Content-Length value gives: the whole value a decimal
// number that fits in 64 bits, after at most one leading "+" (libcurl reads
// the sign the same way). Anything else: no total.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Causes of our own, written after "HTTP request to <address> failed: ".
// RFC 9112 section 6.3: a Content-Length that is not a number leaves the end
// of the body unknown, so the response is refused rather than cut short.
inline constexpr const char* kInvalidContentLengthText =
    "the response's Content-Length is not a decimal number";
// "16 MiB", "1 GiB", or "1000 bytes" for a size that is not a whole number of either.
std::string byte_size_text(std::uint64_t bytes);
// "the response body exceeds the limit of 16 MiB"
std::string body_limit_text(std::uint64_t max_body_bytes);

struct HttpError {
    // Names the request's address, then the cause, e.g.
    // "HTTP request to https://example.test/latest.json failed: Couldn't connect to server".
    std::string message;
};

// Sends GET and reads the whole body.
Result<HttpResponse, HttpError> http_get(const HttpRequest& request);

// Returns false to stop before the body is read; the call then succeeds with the head.
using HeadHandler = std::function<bool(const HttpResponseHead& head)>;
// Called for every piece of the body, in order, as it arrives.
using ChunkHandler = std::function<void(const std::uint8_t* data, std::size_t length)>;

// Sends GET and hands the body over piece by piece. `on_head` is called exactly
// once, before the first chunk (also for an empty body). A transport failure
// after some chunks were delivered still fails the call.
Result<HttpResponseHead, HttpError> http_get_streamed(const HttpRequest& request,
                                                      const HeadHandler& on_head,
                                                      const ChunkHandler& on_chunk);

// The standard reason phrase of a status code (RFC 9110 and its registry), or
// nothing for a code without one.
std::optional<std::string_view> reason_phrase(long status);

}  // namespace ovra::net
