// UTS #46 through ICU's implementation: the system's only UTS #46 data (no Debian package ships
// IdnaMappingTable.txt), updated with the system. ICU's errors for the checks that the URL
// Standard turns off are dropped, and the UTS #46 changes that ICU 72's data predates are
// applied first.
#include "url/idna.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common/utf8.hpp"

namespace ovra::url {

namespace {

// ICU's UTS #46 errors for the checks that the URL Standard switches off: VerifyDnsLength
// (empty labels, label and name length) and CheckHyphens (hyphens at the start, the end, or
// the third and fourth places).
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// UTS #46 status changes since Unicode 15.0 (the data of Debian 12's ICU 72) for code points
// that 15.0 already assigned, each now "mapped" to one code point or "ignored" (to == 0):
// U+1E9E maps to U+00DF since 15.1; Georgian capitals, U+04C0, U+2132, U+2183 and five CJK
// compatibility ideographs became mapped, and Hangul fillers, Khmer inherent vowels, invisible
// operators and musical format controls became ignored in 16.0. Each mapping target is valid
// in every version, so applying these before ICU's own mapping gives the current result.
// (U+1806 became valid in 16.0 and is one of the departures that no premapping can mend.)
struct Remap {
    char32_t first;
    char32_t last;
    char32_t to;  // the mapping of `first`; the range maps in step. 0: ignored
};
constexpr Remap kRemaps[] = {
    {0x04C0, 0x04C0, 0x04CF},    {0x10A0, 0x10C5, 0x2D00},   {0x115F, 0x1160, 0},
    {0x17B4, 0x17B5, 0},         {0x180E, 0x180E, 0},        {0x1E9E, 0x1E9E, 0x00DF},
    {0x2061, 0x2063, 0},         {0x206A, 0x206F, 0},        {0x2132, 0x2132, 0x214E},
    {0x2183, 0x2183, 0x2184},    {0x3164, 0x3164, 0},        {0xFFA0, 0xFFA0, 0},
    {0x1D173, 0x1D17A, 0},       {0x2F868, 0x2F868, 0x36FC}, {0x2F874, 0x2F874, 0x5F53},
    {0x2F91F, 0x2F91F, 0x243AB}, {0x2F95F, 0x2F95F, 0x7AEE}, {0x2F9BF, 0x2F9BF, 0x45D7},
};

const Remap* find_remap(char32_t c) {
    if (c < kRemaps[0].first) return nullptr;
    const auto* it = std::upper_bound(std::begin(kRemaps), std::end(kRemaps), c,
                                      [](char32_t v, const Remap& r) { return v < r.first; });
    --it;
    return c <= it->last ? it : nullptr;
}

// Returns true and sets `out` to `domain` with kRemaps applied when any of them applies.
bool remap(std::string_view domain, std::string& out) {
    std::size_t i = 0;
    std::size_t start = 0;
    bool changed = false;
    while (i < domain.size()) {
        if (static_cast<unsigned char>(domain[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t at = i;
        char32_t c = 0;
        if (!utf8_decode_one(domain, i, c)) continue;
        const Remap* r = find_remap(c);
        if (r == nullptr) continue;
        if (!changed) {
            out.clear();
            out.reserve(domain.size());
            changed = true;
        }
        out.append(domain.substr(start, at - start));
        if (r->to != 0) append_utf8(out, r->to + (c - r->first));
        start = i;
    }
    if (changed) out.append(domain.substr(start));
    return changed;
}

// One instance for the process: ICU's UTS #46 object is immutable and safe to share between
// threads. It is never closed, so that no parse can race a shutdown.
const UIDNA* uts46() {
    static const UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* idna =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

using Convert = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*,
                            UErrorCode*);

// Runs one of ICU's UTF-8 name conversions into `out`; returns its errors, or false when ICU
// itself failed (no instance, input too long for int32_t).
bool run(Convert convert, std::string_view input, std::string& out, std::uint32_t& errors) {
    const UIDNA* idna = uts46();
    if (idna == nullptr || input.size() > static_cast<std::size_t>(INT32_MAX / 8)) return false;
    const auto length = static_cast<int32_t>(input.size());
    // Punycode and mapping rarely more than double a name; a longer result takes a second run.
    out.resize(input.size() * 2 + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = convert(idna, input.data(), length, out.data(),
                                  static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.resize(static_cast<std::size_t>(n));
            continue;
        }
        if (U_FAILURE(status)) return false;
        out.resize(static_cast<std::size_t>(n));
        errors = info.errors;
        return true;
    }
    return false;
}

bool starts_with_xn(std::string_view label) {
    return label.size() >= 4 && label.substr(0, 4) == "xn--";
}

// Validity criterion 4 of UTS #46 (a label must not begin with "xn--" when CheckHyphens is
// false) for the labels that Punycode decoding produced: ICU folds it into the third-and-fourth
// hyphen error that the URL Standard ignores, so it is checked here on the decoded labels.
bool has_decoded_xn_label(std::string_view ascii) {
    std::string unicode;
    std::uint32_t errors = 0;
    if (!run(uidna_nameToUnicodeUTF8, ascii, unicode, errors)) return true;
    std::string_view rest = unicode;
    for (;;) {
        const std::size_t dot = rest.find('.');
        if (starts_with_xn(rest.substr(0, dot))) return true;
        if (dot == std::string_view::npos) return false;
        rest.remove_prefix(dot + 1);
    }
}

}  // namespace

bool uts46_to_ascii(std::string_view domain, std::string& out) {
    std::string remapped;
    if (remap(domain, remapped)) domain = remapped;
    std::uint32_t errors = 0;
    if (!run(uidna_nameToASCII_UTF8, domain, out, errors)) return false;
    if ((errors & ~kIgnoredErrors) != 0) return false;
    if ((errors & UIDNA_ERROR_HYPHEN_3_4) != 0 && has_decoded_xn_label(out)) return false;
    return true;
}

}  // namespace ovra::url
