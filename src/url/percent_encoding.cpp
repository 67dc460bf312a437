#include "url/percent_encoding.hpp"

#include "common/ascii.hpp"
#include "common/utf8.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovra::url {

namespace {
constexpr char kUpperHex[] = "0123456789ABCDEF";
}  // namespace

// https://url.spec.whatwg.org/#percent-encode
void percent_encode_byte(unsigned char byte, std::string& out) {
    const char encoded[3] = {'%', kUpperHex[byte >> 4], kUpperHex[byte & 0x0F]};
    out.append(encoded, 3);
}

namespace {

char* percent_encode_byte(unsigned char byte, char* out) {
    out[0] = '%';
    out[1] = kUpperHex[byte >> 4];
    out[2] = kUpperHex[byte & 0x0F];
    return out + 3;
}

// The printable ASCII bytes (0x21 to 0x7E) that a set holds, for the vector scan; sets with
// more of them than fit are scanned with the table alone.
struct PrintableMembers {
    char bytes[12] = {};
    int count = 0;
};

constexpr PrintableMembers printable_members(const EncodeTable& set) {
    PrintableMembers members;
    for (int c = 0x21; c <= 0x7E; ++c) {
        if (!set[c]) continue;
        if (members.count == static_cast<int>(sizeof members.bytes))
            return PrintableMembers{{}, -1};
        members.bytes[members.count++] = static_cast<char>(c);
    }
    return members;
}

constexpr PrintableMembers kPrintable[] = {
    printable_members(encode_sets::kC0Control), printable_members(encode_sets::kFragment),
    printable_members(encode_sets::kQuery),     printable_members(encode_sets::kSpecialQuery),
    printable_members(encode_sets::kPath),      printable_members(encode_sets::kUserinfo),
    printable_members(encode_sets::kComponent), printable_members(encode_sets::kFormUrlencoded),
};

#if defined(__SSE2__)
// Sixteen bytes at a time: a byte needs no encoding when it is printable ASCII (a signed
// compare sends every byte above 0x7F below 0x21) and none of the set's printable members.
std::size_t vector_scan(const unsigned char* in, std::size_t size,
                        const PrintableMembers& members) {
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    __m128i wanted[sizeof members.bytes];
    for (int k = 0; k < members.count; ++k) wanted[k] = _mm_set1_epi8(members.bytes[k]);
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i encoded = _mm_or_si128(
            _mm_cmpeq_epi8(v, del), _mm_andnot_si128(_mm_cmpgt_epi8(v, space), _mm_set1_epi8(-1)));
        for (int k = 0; k < members.count; ++k) {
            encoded = _mm_or_si128(encoded, _mm_cmpeq_epi8(v, wanted[k]));
        }
        const int mask = _mm_movemask_epi8(encoded);
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    return i;
}
#endif

}  // namespace

bool in_encode_set(char32_t code_point, EncodeSet set) {
    return code_point > 0x7E || encode_table(set)[code_point];
}

// https://url.spec.whatwg.org/#code-point-utf-8-percent-encode, through
// https://url.spec.whatwg.org/#string-percent-encode-after-encoding with UTF-8, whose encoder
// never reports an error, so the "%26%23...%3B" branch cannot happen.
void utf8_percent_encode(char32_t code_point, EncodeSet set, std::string& out) {
    if (code_point < 0x80) {
        if (encode_table(set)[code_point]) {
            percent_encode_byte(static_cast<unsigned char>(code_point), out);
        } else {
            out.push_back(static_cast<char>(code_point));
        }
        return;
    }
    // Every byte of a multi-byte sequence is above 0x7E and therefore in the set.
    std::string bytes;
    append_utf8(bytes, code_point);
    for (char b : bytes) percent_encode_byte(static_cast<unsigned char>(b), out);
}

std::size_t first_byte_to_encode(std::string_view utf8, EncodeSet set) {
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const EncodeTable& table = encode_table(set);
    std::size_t i = 0;
#if defined(__SSE2__)
    const PrintableMembers& members = kPrintable[static_cast<int>(set)];
    if (members.count >= 0) i = vector_scan(in, utf8.size(), members);
#endif
    while (i < utf8.size() && !table[in[i]]) ++i;
    return i;
}

void append_utf8_percent_encoded(std::string& out, std::string_view utf8, EncodeSet set) {
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    const EncodeTable& table = encode_table(set);
    // Most components need no encoding at all.
    const std::size_t first = first_byte_to_encode(utf8, set);
    if (first == size) {
        if (out.empty()) {
            out = std::string(utf8);
        } else {
            out.append(utf8);
        }
        return;
    }
    std::size_t encoded = 0;
    for (std::size_t i = first; i < size; ++i) encoded += table[in[i]];
    const std::size_t old_size = out.size();
    const std::size_t new_size = old_size + size + 2 * encoded;
    if (old_size == 0) {
        out = std::string(new_size, '\0');
    } else {
        out.resize(new_size);
    }
    char* write = out.data() + old_size;
    std::memcpy(write, utf8.data(), first);
    write += first;
    for (std::size_t i = first; i < size; ++i) {
        if (table[in[i]]) {
            write = percent_encode_byte(in[i], write);
        } else {
            *write++ = static_cast<char>(in[i]);
        }
    }
}

std::string utf8_percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
    // Ill-formed sequences are encoded as the U+FFFD that decoding would give.
    const std::string scrubbed = is_valid_utf8(input) ? std::string() : utf8_scrub(input);
    const std::string_view text = scrubbed.empty() ? input : std::string_view(scrubbed);
    std::string out;
    if (!space_as_plus) {
        append_utf8_percent_encoded(out, text, set);
        return out;
    }
    const EncodeTable& table = encode_table(set);
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // https://url.spec.whatwg.org/#string-percent-encode-after-encoding step 5.3.1.
        if (byte == ' ') {
            out.push_back('+');
        } else if (table[byte]) {
            percent_encode_byte(byte, out);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
    // 1. Let output be an empty byte sequence.
    std::string out;
    out.reserve(input.size());
    // 2. For each byte byte in input:
    for (std::size_t i = 0; i < input.size(); ++i) {
        // 2.1. If byte is not 0x25 (%), then append byte to output.
        // 2.2. Otherwise, if the next two bytes are not ASCII hex digits, append byte to output.
        int hi = -1;
        int lo = -1;
        if (input[i] == '%' && i + 2 < input.size()) {
            hi = ascii_hex_value(static_cast<unsigned char>(input[i + 1]));
            lo = ascii_hex_value(static_cast<unsigned char>(input[i + 2]));
        }
        if (input[i] != '%' || hi < 0 || lo < 0) {
            out.push_back(input[i]);
            continue;
        }
        // 2.3. Otherwise: append the byte the two hex digits name and skip them.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // 3. Return output.
    return out;
}

}  // namespace ovra::url
