#include "shell/zoom_level.hpp"

#include <array>
#include <cstddef>

namespace ovra::shell {
namespace {

constexpr std::array<double, 17> kLevels = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                            1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
// Zoom levels pass through floating-point setters; a level read back may
// differ from the step in its last digits.
constexpr double kSlack = 1e-6;

}  // namespace

double step_zoom(double current, int steps) {
    for (; steps > 0; --steps) {
        std::size_t i = 0;
        while (i + 1 < kLevels.size() && kLevels[i] <= current + kSlack) ++i;
        current = kLevels[i] > current + kSlack ? kLevels[i] : kLevels.back();
    }
    for (; steps < 0; ++steps) {
        std::size_t i = kLevels.size() - 1;
        while (i > 0 && kLevels[i] >= current - kSlack) --i;
        current = kLevels[i] < current - kSlack ? kLevels[i] : kLevels.front();
    }
    return current;
}

}  // namespace ovra::shell
