// The page zoom steps of the window's zoom keys and Ctrl+wheel: the levels
// that browsers step through, so a page is never zoomed to an odd size.
#pragma once

namespace ovra::shell {

inline constexpr double kDefaultZoom = 1.0;

// The next level above (`steps` > 0) or below (`steps` < 0) `current`, one
// level per step, held at the smallest and largest level. A level between
// two steps moves to the nearer step in that direction.
double step_zoom(double current, int steps);

}  // namespace ovra::shell
