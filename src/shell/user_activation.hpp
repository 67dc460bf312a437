// What one real press of the user's lets a window's page do. The web view
// treats every window.open and link that a click's handlers (and the timers
// and promises they start) ask for as the user's own, so a single click in
// any frame could open windows and start programs without end. The window
// counts the presses that it sees itself, below the page, and each one lets
// the page carry out a single effect that leaves it.
#pragma once

#include <cstdint>
#include <optional>

namespace ovra::shell {

// One press as the toolkit reports it: the same press may be reported more
// than once (the web view hands a key that the page left alone back to the
// window, where it passes the window's watch again), a new one never has
// all three the same.
struct Press {
    int kind = 0;            // button, key or touch, in the toolkit's numbering
    std::uint32_t code = 0;  // the button or key
    std::uint32_t time = 0;  // the toolkit's time stamp, in milliseconds
    bool operator==(const Press&) const = default;
};

class UserActivation {
  public:
    // A real press in the window. Presses do not add up: a double click, or
    // typing before an effect, still allows one.
    void press(const Press& press) {
        if (last_ == press) return;
        last_ = press;
        armed_ = true;
    }
    // True for the first effect after a press, which the caller then
    // carries out; every later one waits for the next press.
    bool take() {
        const bool armed = armed_;
        armed_ = false;
        return armed;
    }

  private:
    std::optional<Press> last_;
    bool armed_ = false;
};

}  // namespace ovra::shell
