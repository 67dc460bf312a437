// What a window's real presses let its page do: one effect each, never more.
#include <gtest/gtest.h>

#include <string>

#include "shell/user_activation.hpp"

namespace ovra::shell {
namespace {

// A step: 'a'..'z' a press (the same letter again: the same press reported
// again, an upper-case one: the same button at another time), 't' an effect
// that asks. The result says which effects were let through.
struct ActivationCase {
    const char* why;
    const char* steps;
    const char* granted;
};

constexpr ActivationCase kActivationCases[] = {
    {"nothing without a press", "tt", "--"},
    {"one press lets exactly one effect through", "atttt", "+---"},
    {"presses do not add up", "abctt", "+-"},
    {"each new press lets one more through", "atbtt", "++-"},
    {"a press reported again is no new press", "atat", "+-"},
    {"the same button pressed again later is", "atAt", "++"},
};

Press press_for(char step) {
    // Key presses; the case of the letter gives the time, the letter the key.
    const bool later = step >= 'A' && step <= 'Z';
    const char key = later ? static_cast<char>(step - 'A' + 'a') : step;
    return Press{.kind = 1, .code = static_cast<std::uint32_t>(key), .time = later ? 2000u : 1000u};
}

TEST(UserActivationTest, EachPressLetsOneEffectThrough) {
    for (const auto& c : kActivationCases) {
        UserActivation activation;
        std::string granted;
        for (const char* step = c.steps; *step; ++step) {
            if (*step == 't') {
                granted += activation.take() ? '+' : '-';
            } else {
                activation.press(press_for(*step));
            }
        }
        EXPECT_EQ(granted, c.granted) << c.why;
    }
}

}  // namespace
}  // namespace ovra::shell
