// Verification of minisign signatures, by the published format:
// https://jedisct1.github.io/minisign/ ("Signature format" and "Public key format").
//
// Public-key file:   untrusted comment: <text>
//                    base64(<signature_algorithm> || <key_id> || <public_key>)
// Signature file:    untrusted comment: <text>
//                    base64(<signature_algorithm> || <key_id> || <signature>)
//                    trusted comment: <text>
//                    base64(<global_signature>)
//
// The key algorithm is "Ed"; a signature is "ED" (Ed25519 over the BLAKE2b-512
// digest of the file) or "Ed" (legacy: Ed25519 over the file itself). The global
// signature is Ed25519 over <signature> || <trusted comment text>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "updater/update_error.hpp"

namespace ovra::updater::minisign {

inline constexpr std::string_view kUntrustedCommentPrefix = "untrusted comment: ";
inline constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
inline constexpr std::size_t kAlgorithmSize = 2;
inline constexpr std::size_t kKeyIdSize = 8;
inline constexpr std::size_t kPublicKeySize = 32;  // crypto_sign_PUBLICKEYBYTES
inline constexpr std::size_t kSignatureSize = 64;  // crypto_sign_BYTES
inline constexpr std::size_t kPrehashSize = 64;    // BLAKE2b-512
inline constexpr std::size_t kKeyLineSize = kAlgorithmSize + kKeyIdSize + kPublicKeySize;
inline constexpr std::size_t kSignatureLineSize = kAlgorithmSize + kKeyIdSize + kSignatureSize;
inline constexpr std::array<std::uint8_t, 2> kAlgorithmEd25519 = {'E', 'd'};
inline constexpr std::array<std::uint8_t, 2> kAlgorithmPrehashed = {'E', 'D'};

inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";

struct MinisignError {
    std::string message;
};

using KeyId = std::array<std::uint8_t, kKeyIdSize>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, kPublicKeySize> key{};
};

struct Signature {
    bool prehashed = true;
    KeyId key_id{};
    std::array<std::uint8_t, kSignatureSize> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, kSignatureSize> global_signature{};
};

// The text of a public-key file (not its base64 form).
Result<PublicKey, MinisignError> decode_public_key(std::string_view text);
// The text of a signature file (not its base64 form).
Result<Signature, MinisignError> decode_signature(std::string_view text);
// Checks the key identifier, the file signature and the global signature, in that order.
Result<void, MinisignError> verify(const PublicKey& key, const Signature& signature,
                                   std::span<const std::uint8_t> data);

using Digest = std::array<std::uint8_t, kPrehashSize>;

// The BLAKE2b-512 digest that a prehashed signature covers, fed piece by
// piece, so that a file is hashed as it arrives.
class Prehash {
  public:
    Prehash();
    ~Prehash();
    Prehash(Prehash&&) noexcept;
    Prehash& operator=(Prehash&&) noexcept;
    void update(std::span<const std::uint8_t> bytes);
    Digest finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// As `verify`, for a prehashed signature whose file is known by its digest.
Result<void, MinisignError> verify_prehashed(const PublicKey& key, const Signature& signature,
                                             const Digest& digest);

}  // namespace ovra::updater::minisign

namespace ovra::updater {

// The text for a key or signature whose base64 form decodes to bytes that are
// not UTF-8; {} is the base64 text.
inline constexpr std::string_view kUndecodableSignatureFirst = "The signature ";
inline constexpr std::string_view kUndecodableSignatureRest =
    " could not be decoded, please check if it is a valid base64 string. The signature must be "
    "the contents of the release's `.sig` file as a string.";

// Checks a downloaded release against the manifest entry's signature and the
// update public key, both the base64 form of a minisign file. The key is read
// first, so a bad key is reported even when the signature is bad as well.
Result<void, UpdateError> verify_release_signature(std::span<const std::uint8_t> release,
                                                   std::string_view signature_base64,
                                                   std::string_view public_key_base64);

// The same check in two halves around the download: made before it (the key
// and the signature decoded; a failure is kept and reported by `finish`, so a
// download failure still comes first), fed the release's bytes as they arrive
// (a prehashed signature's digest is computed there; a legacy signature needs
// the whole file and ignores them), and finished with the whole release.
class ReleaseSignatureCheck {
  public:
    ReleaseSignatureCheck(std::string_view signature_base64, std::string_view public_key_base64);
    void update(std::span<const std::uint8_t> bytes);
    // `release` must be the bytes fed to `update`, all of them.
    Result<void, UpdateError> finish(std::span<const std::uint8_t> release);

  private:
    std::optional<UpdateError> decode_failure_;
    minisign::PublicKey key_;
    minisign::Signature signature_;
    std::optional<minisign::Prehash> prehash_;
};

}  // namespace ovra::updater
