// The update facility's one failure value: what failed, as a kind a caller can
// branch on, and a displayable text, written after the update task's failure
// prefix.
#pragma once

#include <string>
#include <string_view>

namespace ovra::updater {

enum class UpdateErrorKind {
    // The facility's settings are unusable: a wrong type or value, a
    // duplicate key, no endpoint, an endpoint without HTTPS, or an endpoint
    // that no longer parses once its placeholders are filled in.
    Settings,
    // This program cannot be updated where it runs: the updater is not
    // registered, the program's path or directory is unknown, or its
    // architecture is not one that releases are named for.
    Environment,
    // The HTTP client failed: refused scheme, name, connection, TLS, a body
    // over its bound or a stream that broke (the client's message).
    Network,
    // An answer outside 2xx: the release download's status, or no manifest
    // address that answered with one.
    Status,
    // The manifest is not JSON, not a valid update manifest, or has no
    // entry for this client.
    Manifest,
    // The public key or the release's signature does not decode, or the
    // signature does not hold over the release.
    Signature,
    // The release is of no known kind, or its zip archive is damaged, holds
    // an entry that is not unpacked, or holds no installer.
    Archive,
    // The installer cannot be written out: the temporary directory or a
    // file in it (the operating system's text).
    Install,
};

// A stable lower-case name per kind, for logs and test output; never shown to the user.
constexpr std::string_view update_error_kind_name(UpdateErrorKind kind) {
    switch (kind) {
        case UpdateErrorKind::Settings:
            return "settings";
        case UpdateErrorKind::Environment:
            return "environment";
        case UpdateErrorKind::Network:
            return "network";
        case UpdateErrorKind::Status:
            return "status";
        case UpdateErrorKind::Manifest:
            return "manifest";
        case UpdateErrorKind::Signature:
            return "signature";
        case UpdateErrorKind::Archive:
            return "archive";
        case UpdateErrorKind::Install:
            return "install";
    }
    return "unknown";
}

struct UpdateError {
    UpdateErrorKind kind;
    std::string message;

    const std::string& to_string() const { return message; }
};

}  // namespace ovra::updater
