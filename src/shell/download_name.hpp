// The names under which a download is saved: the suggested name made safe for
// a folder of the user's, and the numbered forms that keep it unique.
#pragma once

#include <string>
#include <string_view>

namespace ovra::shell {

// The longest name, in bytes, that sanitize_file_name gives: room is left for
// a number and for the file systems' 255-byte limit.
inline constexpr std::size_t kMaxFileNameBytes = 200;

// The last path part of `suggested` (after any '/' or '\'), as UTF-8, without
// control and bidirectional formatting characters, with the characters that
// Windows forbids in names replaced by '_', without leading dots or spaces and
// trailing dots or spaces, a device name of Windows (CON, NUL, COM1, ...)
// prefixed by '_', and at most kMaxFileNameBytes long (the extension kept).
// `fallback` when nothing is left.
std::string sanitize_file_name(std::string_view suggested, std::string_view fallback);

// The n-th name to try for `name`: the name itself for 0, else the number in
// brackets before the extension ("report (2).pdf", "notes (1)").
std::string numbered_file_name(std::string_view name, unsigned n);

// The highest number tried: past it, a download fails rather than search on.
inline constexpr unsigned kMaxFileNumber = 9999;

// A fresh hidden name for the file that receives a download's bytes
// (".download-" and twelve random letters or digits).
std::string partial_download_name();

}  // namespace ovra::shell
