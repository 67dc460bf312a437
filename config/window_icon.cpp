#include "config/window_icon.hpp"

#include <algorithm>
#include <cmath>

namespace ovra::config {

namespace {

// Proportions of the picture, as fractions of its side.
constexpr double kDiscRadius = 0.484375;  // leaves half a pixel of air at 32 px
constexpr double kRingOuterRadius = 0.305;
constexpr double kRingInnerRadius = 0.175;

// Fraction of a pixel that lies inside an edge at signed distance `inside`
// (positive inside the shape), with a one-pixel linear ramp across the edge:
// cheap analytic anti-aliasing, close enough for curves as wide as these.
double coverage(double inside) {
    return std::clamp(inside + 0.5, 0.0, 1.0);
}

std::uint8_t mix(std::uint8_t from, std::uint8_t to, double amount) {
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * amount));
}

}  // namespace

std::vector<std::uint8_t> render_icon(std::uint32_t size) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 0);
    const double side = size;
    const double centre = side / 2.0;
    const double disc = kDiscRadius * side;
    const double ring_outer = kRingOuterRadius * side;
    const double ring_inner = kRingInnerRadius * side;

    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            // Sample at the pixel's centre.
            const double dx = x + 0.5 - centre;
            const double dy = y + 0.5 - centre;
            const double distance = std::sqrt(dx * dx + dy * dy);

            const double disc_alpha = coverage(disc - distance);
            // The ring lies wholly inside the disc, so its coverage is the
            // difference of two nested discs.
            const double ring = std::clamp(
                coverage(ring_outer - distance) - coverage(ring_inner - distance), 0.0, 1.0);

            std::uint8_t* pixel = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            if (disc_alpha <= 0.0) continue;  // stays fully transparent
            pixel[0] = mix(kDiscColour.red, kMonogramColour.red, ring);
            pixel[1] = mix(kDiscColour.green, kMonogramColour.green, ring);
            pixel[2] = mix(kDiscColour.blue, kMonogramColour.blue, ring);
            pixel[3] = static_cast<std::uint8_t>(std::lround(disc_alpha * 255.0));
        }
    }
    return rgba;
}

}  // namespace ovra::config
