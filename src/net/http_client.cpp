#include "net/http_client.hpp"

#include "common/ascii.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <mutex>

namespace ovra::net {

void add_header_unless_present(std::vector<HttpHeader>& headers, std::string_view name,
                               std::string_view value) {
    for (const auto& header : headers) {
        if (equal_ignoring_ascii_case(header.name, name)) return;
    }
    headers.push_back({std::string(name), std::string(value)});
}

namespace {

std::string_view trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

void global_init_once() {
    static std::once_flag once;
    // curl_global_init is not thread-safe in older releases; do it exactly once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What libcurl frames a body by: digits, after at most one "+" (RFC 9112
// asks for digits alone; the sign is read the same way by libcurl, so it
// cannot cut a body short). More digits than 64 bits hold make libcurl read
// to the end of the connection, which cuts nothing either.
bool frames_a_body(std::string_view content_length) {
    if (!content_length.empty() && content_length.front() == '+') content_length.remove_prefix(1);
    if (content_length.empty()) return false;
    return std::all_of(content_length.begin(), content_length.end(),
                       [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// State shared with the libcurl callbacks of one transfer.
struct Transfer {
    CURL* easy = nullptr;
    HttpResponseHead head;
    const HeadHandler* on_head = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    std::optional<std::uint64_t> max_body_bytes;
    std::uint64_t body_bytes = 0;
    bool head_delivered = false;
    bool stopped_by_caller = false;
    // A cause of our own that ended the transfer (a refused length, a body
    // over the bound); libcurl then reports only that a callback said no.
    std::string refusal;

    // Returns false when the caller wants no body, or when the body it would
    // get is announced larger than its bound.
    bool deliver_head() {
        if (head_delivered) return !stopped_by_caller && refusal.empty();
        head_delivered = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        head.status = status;
        char* effective = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            head.effective_url = effective;
        if (on_head && *on_head && !(*on_head)(head)) {
            stopped_by_caller = true;
            return false;
        }
        const auto length = head.header("Content-Length");
        // Only framing lengths got this far: one without a value is beyond 64
        // bits, and so over any bound.
        if (max_body_bytes && length &&
            parse_content_length(*length).value_or(std::numeric_limits<std::uint64_t>::max()) >
                *max_body_bytes) {
            refusal = body_limit_text(*max_body_bytes);
            return false;
        }
        return true;
    }
};

size_t header_callback(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    // Every response (redirects and interim 1xx included) starts with its
    // status line; only the last response's headers are kept.
    if (line.substr(0, 5) == "HTTP/") {
        transfer->head.headers.clear();
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;  // the blank end line, or junk
    HttpHeader header{std::string(trim(line.substr(0, colon))),
                      std::string(trim(line.substr(colon + 1)))};
    // libcurl has read the length by now and would hold the body to it: a
    // value such as "5 MB" would end the body after 5 bytes. Returning a
    // short count aborts the transfer.
    if (equal_ignoring_ascii_case(header.name, "Content-Length") && !frames_a_body(header.value)) {
        transfer->refusal = kInvalidContentLengthText;
        return 0;
    }
    transfer->head.headers.push_back(std::move(header));
    return length;
}

size_t write_callback(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Returning a short count makes libcurl abort the transfer.
    if (!transfer->deliver_head()) return 0;
    transfer->body_bytes += length;
    if (transfer->max_body_bytes && transfer->body_bytes > *transfer->max_body_bytes) {
        transfer->refusal = body_limit_text(*transfer->max_body_bytes);
        return 0;
    }
    if (transfer->on_chunk && *transfer->on_chunk && length > 0)
        (*transfer->on_chunk)(reinterpret_cast<const std::uint8_t*>(data), length);
    return length;
}

HttpError transfer_error(const HttpRequest& request, const Transfer& transfer, CURLcode code,
                         const char* detail) {
    std::string cause = (detail && *detail) ? detail : curl_easy_strerror(code);
    if (!transfer.refusal.empty()) cause = transfer.refusal;
    // A length that libcurl itself refuses ("-5", "+", an empty value) never
    // reaches the header callback; it is the same fault as the others.
    if (code == CURLE_WEIRD_SERVER_REPLY && cause.find("Content-Length") != std::string::npos)
        cause = kInvalidContentLengthText;
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r')) cause.pop_back();
    return HttpError{"HTTP request to " + request.url + " failed: " + cause};
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    for (const char c : value) {
        if (!is_ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (total > (kMax - digit) / 10) return std::nullopt;
        total = total * 10 + digit;
    }
    return total;
}

std::string byte_size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string body_limit_text(std::uint64_t max_body_bytes) {
    return "the response body exceeds the limit of " + byte_size_text(max_body_bytes);
}

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
    for (const auto& h : headers)
        if (equal_ignoring_ascii_case(h.name, name)) return h.value;
    return std::nullopt;
}

Result<HttpResponseHead, HttpError> http_get_streamed(const HttpRequest& request,
                                                      const HeadHandler& on_head,
                                                      const ChunkHandler& on_chunk) {
    global_init_once();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail(HttpError{"HTTP request to " + request.url + " failed: out of memory"});
    CURL* h = easy.get();

    Transfer transfer;
    transfer.easy = h;
    transfer.on_head = &on_head;
    transfer.on_chunk = &on_chunk;
    transfer.max_body_bytes = request.max_body_bytes;
    char error_buffer[CURL_ERROR_SIZE] = {0};

    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    for (const auto& header : request.headers) {
        const std::string line = header.name + ": " + header.value;
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (!grown)
            return fail(HttpError{"HTTP request to " + request.url + " failed: out of memory"});
        header_list.release();
        header_list.reset(grown);
    }

    const char* protocols = request.https_only ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.max_redirects);
    // Credentials never travel to another host along a redirect.
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, request.verify_peer ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, request.verify_host ? 2L : 0L);
    if (request.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file->c_str());
#ifdef _WIN32
    // Chain to the Windows certificate store rather than a bundled file.
    if (!request.ca_file) curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, (long)CURLSSLOPT_NATIVE_CA);
#endif
    // No proxy option is set: libcurl's default takes the proxy from the
    // environment (https_proxy, http_proxy, all_proxy, with no_proxy's
    // exceptions), as every other program of the user's session does.
    //
    // No phase has a time limit, and libcurl sets none on the transfer or on
    // a slow peer by default. Only the connect phase (name, TCP, TLS) has one
    // of libcurl's own, 300 s, which 0 brings back: the longest value that it
    // takes (about 24 days) stands for none. A stalled server holds only the
    // calling thread.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::numeric_limits<int>::max()));
    if (request.receive_buffer_bytes > 0)
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, request.receive_buffer_bytes);
    // Worker threads must not receive the resolver's SIGALRM.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (!request.user_agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    if (header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_callback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);

    const CURLcode code = curl_easy_perform(h);
    if (transfer.stopped_by_caller) return transfer.head;
    if (code != CURLE_OK) return fail(transfer_error(request, transfer, code, error_buffer));
    // An empty body never reached the write callback.
    transfer.deliver_head();
    return transfer.head;
}

Result<HttpResponse, HttpError> http_get(const HttpRequest& request) {
    HttpResponse response;
    auto head = http_get_streamed(
        request, [](const HttpResponseHead&) { return true; },
        [&response](const std::uint8_t* data, std::size_t length) {
            response.body.insert(response.body.end(), data, data + length);
        });
    OVRA_RETURN_IF_ERROR(head);
    response.head = std::move(head).value();
    return response;
}

std::optional<std::string_view> reason_phrase(long status) {
    // https://www.iana.org/assignments/http-status-codes
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return std::nullopt;
    }
}

}  // namespace ovra::net
