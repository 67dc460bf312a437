/*
 * Builds PNG, ICO and ICNS files in memory from a Renderer that returns RGBA pixels for a given
 * side length. encode_png does the real work: it writes the signature, an IHDR chunk, one
 * zlib-compressed IDAT of Sub-filtered scanlines and an IEND chunk, each through put_chunk.
 * encode_ico and encode_icns call the renderer and encode_png once per requested size and wrap the
 * PNGs in their container headers, little-endian for ICO and big-endian for ICNS. Errors are
 * reported as exceptions.
 */
#include "icon_files.hpp"

#include <stdexcept>

#include <zlib.h>

namespace ovra::tools {

namespace {

// Most significant byte first, as PNG and ICNS lengths need; 300 becomes 00 00 01 2C.
void put_be32(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_le16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low half first, then high half, so 0x00012345 becomes 45 23 01 00.
void put_le32(Bytes& out, std::uint32_t value) {
    put_le16(out, static_cast<std::uint16_t>(value));
    put_le16(out, static_cast<std::uint16_t>(value >> 16));
}

// Only the four letters of the literal are copied, not its terminator. type_at marks where they
// start, so the CRC can be run over the type and data just appended.
void put_chunk(Bytes& out, const char (&type)[5], const Bytes& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the chunk type and data, not the length.
    const uLong crc = crc32(0L, out.data() + type_at, static_cast<uInt>(4 + data.size()));
    put_be32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

Bytes encode_png(std::uint32_t size, const Bytes& rgba) {
    // The product is computed in std::size_t. The size check is needed because with size 0 an
    // empty buffer would pass the first test.
    if (rgba.size() != static_cast<std::size_t>(size) * size * 4 || size == 0)
        throw std::invalid_argument("RGBA buffer does not match the image size");

    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

    // Thirteen bytes: width and height, both size, then five one-byte fields.
    Bytes header;
    put_be32(header, size);
    put_be32(header, size);
    header.push_back(8);  // bit depth
    header.push_back(6);  // colour type: truecolour with alpha
    header.push_back(0);  // compression: deflate
    header.push_back(0);  // filter method 0
    header.push_back(0);  // no interlace
    put_chunk(out, "IHDR", header);

    // Every scanline starts with its filter type; "Sub" (1) suits the large
    // flat areas of the picture and keeps the files small.
    const std::size_t stride = static_cast<std::size_t>(size) * 4;
    Bytes filtered;
    filtered.reserve((stride + 1) * size);
    for (std::uint32_t y = 0; y < size; ++y) {
        const std::uint8_t* row = rgba.data() + y * stride;
        filtered.push_back(1);
        for (std::size_t i = 0; i < stride; ++i)
            filtered.push_back(static_cast<std::uint8_t>(row[i] - (i >= 4 ? row[i - 4] : 0)));
    }
    // compressBound gives the worst-case output length so compress2 cannot run out of room;
    // compress2 writes the actual length back into packed_size.
    uLongf packed_size = compressBound(static_cast<uLong>(filtered.size()));
    Bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, filtered.data(), static_cast<uLong>(filtered.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the image");
    packed.resize(packed_size);
    put_chunk(out, "IDAT", packed);
    // An empty IEND still gets its zero length, type and CRC.
    put_chunk(out, "IEND", {});
    return out;
}

Bytes encode_ico(const std::vector<std::uint32_t>& sizes, const Renderer& render) {
    std::vector<Bytes> images;
    for (std::uint32_t size : sizes) {
        // The ICO directory holds each side in one byte, hence this limit.
        if (size == 0 || size > 256) throw std::invalid_argument("ICO sizes run from 1 to 256");
        images.push_back(encode_png(size, render(size)));
    }

    Bytes out;
    put_le16(out, 0);  // reserved
    put_le16(out, 1);  // type: icon
    put_le16(out, static_cast<std::uint16_t>(sizes.size()));
    // The first image starts after the 6-byte header and one 16-byte entry per image; six sizes
    // give 6 + 96 = 102.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto side = static_cast<std::uint8_t>(sizes[i] == 256 ? 0 : sizes[i]);
        out.push_back(side);  // width
        out.push_back(side);  // height
        out.push_back(0);     // no palette
        out.push_back(0);     // reserved
        put_le16(out, 1);     // colour planes
        put_le16(out, 32);    // bits per pixel
        put_le32(out, static_cast<std::uint32_t>(images[i].size()));
        put_le32(out, offset);
        // Images are appended below in the same order, so each offset lands on its image.
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

Bytes encode_icns(const std::vector<IcnsEntry>& entries, const Renderer& render) {
    Bytes body;
    for (const IcnsEntry& entry : entries) {
        // Checked before rendering, so a bad type fails before any encoding work.
        if (entry.type.size() != 4) throw std::invalid_argument("ICNS types have four characters");
        const Bytes png = encode_png(entry.size, render(entry.size));
        body.insert(body.end(), entry.type.begin(), entry.type.end());
        // The element length counts its own 4-byte type and 4-byte length plus the PNG.
        put_be32(body, static_cast<std::uint32_t>(8 + png.size()));
        body.insert(body.end(), png.begin(), png.end());
    }
    Bytes out{'i', 'c', 'n', 's'};
    // The total includes this 8-byte header, the same rule as the element lengths.
    put_be32(out, static_cast<std::uint32_t>(8 + body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace ovra::tools
