// Splits arbitrary bytes at the first two NUL bytes into a public key, a
// signature and the signed data, and runs the release signature check on them
// twice: with the first two parts taken as the base64 texts an update carries,
// and with them taken as minisign file texts that this fuzzer encodes first (so
// that mutations reach the file readers). Also checks the base64 decoder and
// the UTF-8 check against independent references. A breach aborts.
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.hpp"
#include "updater/base64.hpp"
#include "updater/minisign.hpp"

namespace {

namespace minisign = ovra::updater::minisign;

[[noreturn]] void breach(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Code point by code point, by the ranges of RFC 3629 section 4.
bool reference_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        std::uint32_t point;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, point = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF) return false;
        if (point >= 0xD800 && point <= 0xDFFF) return false;
        i += length;
    }
    return true;
}

void check_base64(std::string_view input) {
    // Whatever bytes an encoder writes decode back to those bytes...
    auto decoded = ovra::updater::decode_base64(encode(bytes_of(input)));
    if (!decoded) breach("encoder output refused", decoded.error().message());
    if (std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()) != input)
        breach("round trip changed the bytes", input);
    // ...and only canonical text decodes, so a decoded text is what the encoder writes.
    if (auto direct = ovra::updater::decode_base64(input)) {
        if (encode(*direct) != input) breach("non-canonical base64 accepted", input);
    }
}

// The check from base64 texts, and that a success holds only for these very bytes.
void check_release(std::span<const std::uint8_t> data, std::string_view signature_base64,
                   std::string_view key_base64) {
    auto verified = ovra::updater::verify_release_signature(data, signature_base64, key_base64);
    if (!verified) return;
    std::vector<std::uint8_t> altered(data.begin(), data.end());
    if (altered.empty())
        altered.push_back(0);
    else
        altered[altered.size() / 2] ^= 0x01;
    auto again = ovra::updater::verify_release_signature(altered, signature_base64, key_base64);
    if (again) breach("signature holds for altered data", signature_base64);
    if (again.error().message != minisign::kVerificationFailed)
        breach("altered data gives another error", again.error().message);
}

// File texts: the check must agree with the three steps done one by one.
void check_files(std::span<const std::uint8_t> data, std::string_view signature_text,
                 std::string_view key_text) {
    const std::string key_base64 = encode(bytes_of(key_text));
    const std::string signature_base64 = encode(bytes_of(signature_text));
    auto whole = ovra::updater::verify_release_signature(data, signature_base64, key_base64);
    if (!ovra::is_valid_utf8(key_text) || !ovra::is_valid_utf8(signature_text)) {
        if (whole) breach("text that is not UTF-8 verified", signature_text);
        return;
    }
    std::string expected;
    auto key = minisign::decode_public_key(key_text);
    if (!key) {
        expected = key.error().message;
    } else if (auto signature = minisign::decode_signature(signature_text); !signature) {
        expected = signature.error().message;
    } else if (auto verified = minisign::verify(*key, *signature, data); !verified) {
        expected = verified.error().message;
    }
    const std::string got = whole ? std::string() : whole.error().message;
    if (got != expected) breach("whole check and its steps disagree", got + " / " + expected);
    if (whole) check_release(data, signature_base64, key_base64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (ovra::is_valid_utf8(input) != reference_utf8(input))
        breach("UTF-8 check disagrees with the reference", input);
    check_base64(input);

    const auto first = input.find('\0');
    const std::string_view key = input.substr(0, first);
    std::string_view signature, release;
    if (first != std::string_view::npos) {
        const std::string_view rest = input.substr(first + 1);
        const auto second = rest.find('\0');
        signature = rest.substr(0, second);
        if (second != std::string_view::npos) release = rest.substr(second + 1);
    }
    check_release(bytes_of(release), signature, key);
    check_files(bytes_of(release), signature, key);
    return 0;
}
