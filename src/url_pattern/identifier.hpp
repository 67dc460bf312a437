// ECMAScript identifier code points, which name the groups of a pattern string.
#pragma once

namespace ovra::url_pattern {

// https://tc39.es/ecma262/#prod-IdentifierStartChar
bool is_identifier_start(char32_t c);
// https://tc39.es/ecma262/#prod-IdentifierPartChar
bool is_identifier_part(char32_t c);

}  // namespace ovra::url_pattern
