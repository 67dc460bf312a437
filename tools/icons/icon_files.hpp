// Encoders for the packaged icon files: PNG (RGBA, 8 bits a channel), a
// multi-size Windows ICO and an Apple ICNS, both holding PNG-compressed images.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ovra::tools {

using Bytes = std::vector<std::uint8_t>;

// Renders the picture at a given side length (RGBA, size * size * 4 bytes).
using Renderer = std::function<Bytes(std::uint32_t size)>;

// PNG of a square RGBA image (https://www.w3.org/TR/png/): signature, IHDR,
// one IDAT, IEND.
Bytes encode_png(std::uint32_t size, const Bytes& rgba);

// ICO with one PNG entry per size; sizes 1 to 256 (256 is written as 0 in the
// directory, as the format asks).
Bytes encode_ico(const std::vector<std::uint32_t>& sizes, const Renderer& render);

struct IcnsEntry {
    std::string type;  // four-character element type, e.g. "ic07"
    std::uint32_t size;
};

// ICNS: the "icns" header with the file's total length, then one element per
// entry (type, length including its 8-byte header, PNG data).
Bytes encode_icns(const std::vector<IcnsEntry>& entries, const Renderer& render);

}  // namespace ovra::tools
