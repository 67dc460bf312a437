// The packaged icon files in icons/: well-formed containers of the right
// sizes, and still the picture that the renderer draws today.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "config/window_icon.hpp"

namespace ovra::config {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the named file under the source tree's icons/ directory as raw bytes. A missing or
// unreadable file yields an empty vector, which every check below then rejects as too short or as
// a wrong value.
Bytes read_icon(const std::string& name) {
    std::ifstream in(std::string(OVRA_SOURCE_DIR) + "/icons/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Big-endian 32-bit read, the byte order that PNG and ICNS use for lengths and sizes; the caller
// must keep at + 3 inside b.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// Little-endian reads for the ICO directory; le32 joins two 16-bit halves, low half first.
std::uint32_t le16(const Bytes& b, std::size_t at) {
    return b[at] | std::uint32_t{b[at + 1]} << 8;
}
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

// Side length of a square 8-bit RGBA PNG held in `b` at [at, at + length), or 0
// when it is not one.
std::uint32_t png_side(const Bytes& b, std::size_t at, std::size_t length) {
    static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes is the smallest span that holds the 8-byte signature and a whole IHDR chunk (4
    // length + 4 type + 13 data + 4 CRC), so every fixed offset read below stays inside b.
    if (length < 33 || at + length > b.size()) return 0;
    if (!std::equal(std::begin(signature), std::end(signature), b.begin() + at)) return 0;
    // The first chunk must be IHDR with its fixed 13-byte data length; width and height follow at
    // offsets 16 and 20.
    if (be32(b, at + 8) != 13 || std::string(b.begin() + at + 12, b.begin() + at + 16) != "IHDR")
        return 0;
    const std::uint32_t width = be32(b, at + 16), height = be32(b, at + 20);
    // Byte 24 of the file is the IHDR bit depth and byte 25 the colour type, where 6 means RGBA. A
    // non-square image also counts as not an icon.
    if (width != height || b[at + 24] != 8 || b[at + 25] != 6) return 0;
    return width;
}

// Decodes a PNG that the generator wrote (RGBA 8, no interlace, any filter).
Bytes decode_png(const Bytes& png, std::uint32_t side) {
    Bytes packed;
    // Walks the chunks from just past the signature and joins every IDAT payload in file order,
    // since the zlib stream may be split across several chunks. Each chunk spends 12 bytes on
    // length, type and CRC besides its data.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(png, at);
        const std::string type(png.begin() + at + 4, png.begin() + at + 8);
        if (type == "IDAT")
            packed.insert(packed.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        at += 12 + length;
    }
    const std::size_t stride = std::size_t{side} * 4;
    // Each unfiltered row carries one filter-type byte before its side * 4 pixel bytes, so 32
    // pixels make 32 rows of 129 bytes. A stream that inflates to any other size is refused.
    Bytes raw((stride + 1) * side);
    uLongf raw_size = raw.size();
    if (uncompress(raw.data(), &raw_size, packed.data(), packed.size()) != Z_OK ||
        raw_size != raw.size())
        return {};
    Bytes out(stride * side);
    for (std::size_t y = 0; y < side; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* row = &out[y * stride];
        const std::uint8_t* up = y ? &out[(y - 1) * stride] : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            // a, b and c are the left, upper and upper-left bytes of the same channel, 4 bytes
            // apart in RGBA, and count as 0 past the left or top edge.
            const int a = i >= 4 ? row[i - 4] : 0, b = up ? up[i] : 0,
                      c = (up && i >= 4) ? up[i - 4] : 0;
            int predicted = 0;
            switch (filter) {
                case 0:
                    predicted = 0;
                    break;
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    // The average filter floors through integer division: a = 7 and b = 10 predict
                    // 8.
                    predicted = (a + b) / 2;
                    break;
                case 4: {
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                              pc = std::abs(p - c);
                    // Paeth predictor: ties go to a, then b, then c, in the order PNG defines.
                    predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default:
                    // An unknown filter type makes the whole decode return empty, so the
                    // comparison with the renderer fails instead of reading garbage.
                    return {};
            }
            // The cast makes reconstruction wrap modulo 256, matching the filter's byte
            // arithmetic.
            row[i] = static_cast<std::uint8_t>(in[i] + predicted);
        }
    }
    return out;
}

TEST(IconFiles, PngsHaveTheirNamedSizes) {
    // The @2x file holds twice the 128 side, so 256.
    for (auto [name, side] : {std::pair<const char*, std::uint32_t>{"32x32.png", 32},
                              {"128x128.png", 128},
                              {"128x128@2x.png", 256}}) {
        const Bytes png = read_icon(name);
        EXPECT_EQ(png_side(png, 0, png.size()), side) << name;
    }
}

TEST(IconFiles, PngMatchesTheRenderer) {
    // A stale icons/ after a change of the picture shows up here.
    const Bytes png = read_icon("32x32.png");
    // Pixels are compared byte for byte, in the row-major RGBA layout that decode_png produces.
    EXPECT_EQ(decode_png(png, 32), render_icon(32));
}

TEST(IconFiles, IcoDirectoryListsEveryPngEntry) {
    const Bytes ico = read_icon("icon.ico");
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(le16(ico, 0), 0u);
    EXPECT_EQ(le16(ico, 2), 1u);  // icon, not cursor
    const std::uint32_t expected[] = {16, 24, 32, 48, 64, 256};
    // Offset 4 of the ICO header is the entry count, and each 16-byte entry starts at 6 + 16 * i.
    ASSERT_EQ(le16(ico, 4), std::size(expected));
    ASSERT_GE(ico.size(), 6 + 16 * std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::uint32_t listed = ico[entry] == 0 ? 256 : ico[entry];  // 0 stands for 256
        EXPECT_EQ(listed, expected[i]);
        // The height byte must equal the width byte, so a 256 entry stores 0 in both.
        EXPECT_EQ(ico[entry + 1], ico[entry]);
        EXPECT_EQ(le16(ico, entry + 6), 32u);  // bits per pixel
        // Bytes 8 and 12 of an entry give the embedded image's length and its offset from the file
        // start. png_side checks that the span lies inside the file, so every entry must hold a
        // PNG.
        const std::uint32_t length = le32(ico, entry + 8), offset = le32(ico, entry + 12);
        EXPECT_EQ(png_side(ico, offset, length), expected[i]) << "entry " << i;
    }
}

TEST(IconFiles, IcnsLengthsAddUpAndEntriesArePngs) {
    const Bytes icns = read_icon("icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    // The header's length field must equal the file size, so trailing or missing bytes fail.
    EXPECT_EQ(be32(icns, 4), icns.size());

    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
    std::vector<std::pair<std::string, std::uint32_t>> found;
    // Each ICNS element is a four-character type, then a big-endian length that counts its own
    // 8-byte header, then the data. The asserts stop the walk on a length under 8, which would
    // never advance, or on one that runs past the file.
    for (std::size_t at = 8; at < icns.size();) {
        ASSERT_LE(at + 8, icns.size());
        const std::uint32_t length = be32(icns, at + 4);  // after the four-character type
        ASSERT_GE(length, 8u);
        ASSERT_LE(at + length, icns.size());
        found.emplace_back(std::string(icns.begin() + at, icns.begin() + at + 4),
                           png_side(icns, at + 8, length - 8));
        at += length;
    }
    // The comparison also pins the element order and rules out any extra type; a payload that is
    // not a PNG shows up as side 0.
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace ovra::config
