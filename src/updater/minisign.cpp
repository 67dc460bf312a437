/*
 * Checks minisign signatures over a release using libsodium's Ed25519 verification. A signature
 * either covers the file itself or, when prehashed, its BLAKE2b digest. Public key and signature
 * files are split into lines, their base64 lines are decoded to fixed sizes, and the algorithm
 * tag, key identifier and signature bytes are copied out by offset. ReleaseSignatureCheck decodes
 * both inputs at construction and keeps the first failure to report later. It feeds downloaded
 * bytes into a prehash through update and gives the result at finish, so calls go constructor,
 * update for each chunk in order, then finish once.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "common/utf8.hpp"
#include "updater/base64.hpp"

namespace ovra::updater::minisign {
namespace {

MinisignError invalid_encoding() {
    return MinisignError{std::string(kInvalidEncoding)};
}

// Splits a file's text into its lines. A final line break is optional, CR LF
// is read as a line break, and blank lines after the content are ignored, so
// a file that went through an editor still reads; blank lines inside it do not.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // Example: "a\r\nb\n\n" gives "a", "b" and "" here, and dropping the trailing blank leaves "a"
    // and "b"; empty text gives no lines, which every caller rejects by count.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// One base64 line of a minisign file, which must decode to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size) {
    // Both undecodable base64 and a wrong length give nullopt, so callers may read `size` bytes by
    // fixed offsets without further checks.
    auto bytes = decode_base64(line);
    if (!bytes || bytes->size() != size) return std::nullopt;
    return std::move(bytes).value();
}

bool ensure_sodium() {
    // Safe to call from several threads and more than once (libsodium >= 1.0.11).
    return sodium_init() >= 0;
}

}  // namespace

Result<PublicKey, MinisignError> decode_public_key(std::string_view text) {
    // A key file is exactly two lines, an untrusted comment then a base64 line holding the
    // algorithm tag, key identifier and key, in that order.
    const auto lines = split_lines(text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedCommentPrefix)) {
        return fail(invalid_encoding());
    }
    const auto bytes = decode_line(lines[1], kKeyLineSize);
    if (!bytes) return fail(invalid_encoding());
    // Safe to compare from begin() only because decode_line has already guaranteed kKeyLineSize
    // bytes.
    if (!std::equal(kAlgorithmEd25519.begin(), kAlgorithmEd25519.end(), bytes->begin())) {
        return fail(MinisignError{std::string(kUnexpectedAlgorithm)});
    }
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + kAlgorithmSize, kKeyIdSize);
    std::memcpy(key.key.data(), bytes->data() + kAlgorithmSize + kKeyIdSize, kPublicKeySize);
    return key;
}

Result<Signature, MinisignError> decode_signature(std::string_view text) {
    // The four lines are the untrusted comment, the signature line (tag, key identifier,
    // signature), the trusted comment, and the global signature over signature plus trusted
    // comment.
    const auto lines = split_lines(text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedCommentPrefix) ||
        !lines[2].starts_with(kTrustedCommentPrefix)) {
        return fail(invalid_encoding());
    }
    const auto bytes = decode_line(lines[1], kSignatureLineSize);
    const auto global = decode_line(lines[3], kSignatureSize);
    if (!bytes || !global) return fail(invalid_encoding());

    Signature signature;
    // The tag picks what the file signature covers: the digest for the prehashed tag, the whole
    // file for the Ed25519 tag; any other tag is refused.
    if (std::equal(kAlgorithmPrehashed.begin(), kAlgorithmPrehashed.end(), bytes->begin())) {
        signature.prehashed = true;
    } else if (std::equal(kAlgorithmEd25519.begin(), kAlgorithmEd25519.end(), bytes->begin())) {
        signature.prehashed = false;
    } else {
        return fail(MinisignError{std::string(kUnsupportedAlgorithm)});
    }
    std::memcpy(signature.key_id.data(), bytes->data() + kAlgorithmSize, kKeyIdSize);
    std::memcpy(signature.signature.data(), bytes->data() + kAlgorithmSize + kKeyIdSize,
                kSignatureSize);
    // The text after the prefix, with any CR already stripped by split_lines, is exactly what the
    // global signature must cover.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
    std::memcpy(signature.global_signature.data(), global->data(), kSignatureSize);
    return signature;
}

namespace {

// The key identifier, then the file signature over `message` (the file, or
// its digest for a prehashed signature), then the global signature.
Result<void, MinisignError> verify_message(const PublicKey& key, const Signature& signature,
                                           std::span<const std::uint8_t> message) {
    const MinisignError failed{std::string(kVerificationFailed)};
    // A key mismatch gets its own error and is checked before libsodium is even initialised.
    if (signature.key_id != key.key_id) return fail(MinisignError{std::string(kDifferentKey)});
    if (!ensure_sodium()) return fail(failed);
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0)
        return fail(failed);

    // The global signature binds the trusted comment to this very signature.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0) {
        return fail(failed);
    }
    return Ok{};
}

}  // namespace

Result<void, MinisignError> verify(const PublicKey& key, const Signature& signature,
                                   std::span<const std::uint8_t> data) {
    // A prehashed signature is checked against a BLAKE2b digest of all of `data`, computed here in
    // one pass.
    if (!signature.prehashed) return verify_message(key, signature, data);
    Prehash prehash;
    prehash.update(data);
    return verify_prehashed(key, signature, prehash.finish());
}

Result<void, MinisignError> verify_prehashed(const PublicKey& key, const Signature& signature,
                                             const Digest& digest) {
    // A digest cannot satisfy a signature made over the whole file, so a non-prehashed signature
    // always fails here.
    if (!signature.prehashed) return fail(MinisignError{std::string(kVerificationFailed)});
    return verify_message(key, signature, digest);
}

struct Prehash::State {
    crypto_generichash_state blake2b;
};

// Moves of Prehash transfer this pointer, so the hashing state is never copied.
Prehash::Prehash() : state_(std::make_unique<State>()) {
    // Picks the fastest implementation for this processor before the first use.
    (void)ensure_sodium();
    // Unkeyed BLAKE2b with an output length of kPrehashSize.
    crypto_generichash_init(&state_->blake2b, nullptr, 0, kPrehashSize);
}
Prehash::~Prehash() = default;
Prehash::Prehash(Prehash&&) noexcept = default;
Prehash& Prehash::operator=(Prehash&&) noexcept = default;

void Prehash::update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_update(&state_->blake2b, bytes.data(), bytes.size());
}

Digest Prehash::finish() {
    Digest digest{};
    crypto_generichash_final(&state_->blake2b, digest.data(), digest.size());
    return digest;
}

}  // namespace ovra::updater::minisign

namespace ovra::updater {
namespace {

// A minisign file's text from its base64 form.
Result<std::string, UpdateError> decode_minisign_text(std::string_view base64) {
    // Base64 failures keep the decoder's message, marked as a signature error.
    auto bytes = decode_base64(base64);
    if (!bytes) return fail(UpdateError{UpdateErrorKind::Signature, bytes.error().message()});
    std::string text(bytes->begin(), bytes->end());
    // Text that is not UTF-8 is refused, and the error message quotes the base64 input itself.
    if (!is_valid_utf8(text)) {
        return fail(UpdateError{UpdateErrorKind::Signature,
                                std::string(kUndecodableSignatureFirst) + std::string(base64) +
                                    std::string(kUndecodableSignatureRest)});
    }
    return text;
}

}  // namespace

ReleaseSignatureCheck::ReleaseSignatureCheck(std::string_view signature_base64,
                                             std::string_view public_key_base64) {
    // The key is decoded before the signature, and the first failure is stored and stops decoding,
    // so finish reports only that one.
    auto key_text = decode_minisign_text(public_key_base64);
    if (!key_text) {
        decode_failure_ = std::move(key_text).error();
        return;
    }
    auto key = minisign::decode_public_key(*key_text);
    if (!key) {
        decode_failure_ = UpdateError{UpdateErrorKind::Signature, std::move(key).error().message};
        return;
    }
    auto signature_text = decode_minisign_text(signature_base64);
    if (!signature_text) {
        decode_failure_ = std::move(signature_text).error();
        return;
    }
    auto signature = minisign::decode_signature(*signature_text);
    if (!signature) {
        decode_failure_ =
            UpdateError{UpdateErrorKind::Signature, std::move(signature).error().message};
        return;
    }
    key_ = *key;
    signature_ = std::move(signature).value();
    // The prehash exists only for prehashed signatures, which makes update a no-op for the other
    // kind.
    if (signature_.prehashed) prehash_.emplace();
}

void ReleaseSignatureCheck::update(std::span<const std::uint8_t> bytes) {
    // For a non-prehashed signature these bytes are ignored; finish then verifies the full
    // `release` it is given instead.
    if (prehash_) prehash_->update(bytes);
}

Result<void, UpdateError> ReleaseSignatureCheck::finish(std::span<const std::uint8_t> release) {
    if (decode_failure_) return fail(*decode_failure_);
    // With a prehash, `release` is unused and the digest comes solely from the bytes passed to
    // update, so every chunk must have reached update.
    auto verified = prehash_ ? minisign::verify_prehashed(key_, signature_, prehash_->finish())
                             : minisign::verify(key_, signature_, release);
    if (!verified)
        return fail(UpdateError{UpdateErrorKind::Signature, std::move(verified).error().message});
    return Ok{};
}

Result<void, UpdateError> verify_release_signature(std::span<const std::uint8_t> release,
                                                   std::string_view signature_base64,
                                                   std::string_view public_key_base64) {
    // The whole release goes through update and then finish, so both signature kinds check the
    // same bytes.
    ReleaseSignatureCheck check(signature_base64, public_key_base64);
    check.update(release);
    return check.finish(release);
}

}  // namespace ovra::updater
