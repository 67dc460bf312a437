// UTS #46 Unicode ToASCII as the URL Standard's domain to ASCII calls it (beStrict false).
// https://www.unicode.org/reports/tr46/#ToASCII
#pragma once

#include <string>
#include <string_view>

namespace ovra::url {

// ToASCII of a domain that holds at least one non-ASCII code point, with CheckHyphens false,
// CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules false, Transitional_Processing false,
// VerifyDnsLength false and IgnoreInvalidPunycode false. `domain` is well-formed UTF-8.
// Returns false for a failure value; `out` is then unspecified.
//
// An ASCII domain never comes here: the URL Standard lowercases it whatever ToASCII says.
bool uts46_to_ascii(std::string_view domain, std::string& out);

}  // namespace ovra::url
