// The client's icon picture, drawn by code so that every packaged size and the
// window icon come from one source: a yellow-green disc with a dark ring
// monogram "O", anti-aliased, on a transparent square.
#pragma once

#include <cstdint>
#include <vector>

namespace ovra::config {

struct IconColour {
    std::uint8_t red, green, blue;
};

inline constexpr IconColour kDiscColour{207, 220, 79};
inline constexpr IconColour kMonogramColour{34, 38, 18};

// Size of the default window icon, in pixels on each side.
inline constexpr std::uint32_t kWindowIconSize = 32;

// The picture at `size` by `size` pixels: RGBA, 8 bits a channel, rows top to
// bottom, alpha not premultiplied. size * size * 4 bytes; empty for size 0.
std::vector<std::uint8_t> render_icon(std::uint32_t size);

}  // namespace ovra::config
