/*
 * Tests for the Result type. parse_digit is the shared fallible step, giving a digit's value or an
 * Error naming the bad character. The tests chain it through and_then, transform, or_else and
 * transform_error in both value and void forms, checking that each callback runs only on its
 * branch and that the result types change as the callbacks say. Small helpers count the steps they
 * reach to test OVRA_RETURN_IF_ERROR, including conversion to a wider error type and moving out a
 * move-only error.
 */
#include "common/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ovra {
namespace {

struct Error {
    std::string what;
};

Result<int, Error> parse_digit(char c) {
    // fail wraps the Error so it converts into the error side; the plain int below converts into
    // the value side. Example: '7' gives 7, 'x' gives "not a digit: x".
    if (c < '0' || c > '9') return fail(Error{std::string("not a digit: ") + c});
    return c - '0';
}

TEST(Result, ChainsValuesAndStopsAtTheFirstError) {
    auto doubled = parse_digit('4').and_then([](int v) -> Result<int, Error> { return v * 2; });
    ASSERT_TRUE(doubled);
    EXPECT_EQ(*doubled, 8);

    // Stays 0 because and_then skips its callback on an error and passes that error on.
    int calls = 0;
    auto stopped = parse_digit('x').and_then([&](int v) -> Result<int, Error> {
        ++calls;
        return v;
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().what, "not a digit: x");
    EXPECT_EQ(calls, 0);
}

TEST(Result, TransformMapsTheValueAndKeepsTheError) {
    auto text = parse_digit('7').transform([](int v) { return std::to_string(v); });
    // transform takes the callback's return type as the new value type and keeps the error type.
    static_assert(std::is_same_v<decltype(text), Result<std::string, Error>>);
    EXPECT_EQ(*text, "7");
    EXPECT_EQ(parse_digit('-').transform([](int v) { return v + 1; }).error().what,
              "not a digit: -");

    int seen = 0;
    // A callback returning void gives a void Result that still reports success.
    Result<void, Error> done = parse_digit('3').transform([&](int v) { seen = v; });
    EXPECT_TRUE(done);
    EXPECT_EQ(seen, 3);
}

TEST(Result, OrElseRecoversAndTransformErrorRewrites) {
    // or_else runs only on an error, here replacing it with 0; on success the value passes through
    // untouched.
    auto recovered = parse_digit('q').or_else([](const Error&) -> Result<int, Error> { return 0; });
    EXPECT_EQ(*recovered, 0);
    EXPECT_EQ(*parse_digit('5').or_else([](const Error&) -> Result<int, Error> { return 0; }), 5);

    // Only the error type changes: the callback's size_t becomes the error and int stays the value
    // type.
    auto coded = parse_digit('q').transform_error([](const Error& e) { return e.what.size(); });
    static_assert(std::is_same_v<decltype(coded), Result<int, std::size_t>>);
    EXPECT_EQ(coded.error(), std::string("not a digit: q").size());
}

TEST(Result, VoidFormSharesTheChainingOperations) {
    // A default-constructed void Result is a success.
    Result<void, Error> ok;
    EXPECT_TRUE(ok);
    EXPECT_EQ(*ok.and_then([]() -> Result<int, Error> { return 1; }), 1);
    EXPECT_EQ(*ok.transform([] { return 2; }), 2);

    Result<void, Error> failed = fail(Error{"gone"});
    EXPECT_EQ(failed.and_then([]() -> Result<int, Error> { return 1; }).error().what, "gone");
    EXPECT_TRUE(failed.or_else([](const Error&) -> Result<void, Error> { return Ok{}; }));
    EXPECT_EQ(failed.transform_error([](Error e) { return e.what + "!"; }).error(), "gone!");
}

TEST(Result, MoveOnlyValuesTravelThroughTheChain) {
    Result<std::unique_ptr<int>, Error> owned = std::make_unique<int>(9);
    // Called on an rvalue, so the unique_ptr is moved into the callback, which takes it by value.
    auto inner = std::move(owned).transform([](std::unique_ptr<int> p) { return *p; });
    EXPECT_EQ(*inner, 9);
    auto moved = Result<std::unique_ptr<int>, Error>(std::make_unique<int>(4))
                     .and_then([](std::unique_ptr<int> p) -> Result<std::unique_ptr<int>, Error> {
                         *p += 1;
                         return p;
                     });
    // The value 4 is incremented inside and_then and the owning pointer comes back out, giving 5.
    EXPECT_EQ(**moved, 5);
}

// An error type that another one is built from, as a layer wraps the one below.
struct WrappedError {
    std::string what;
    // This implicit conversion lets the macro return an Error from a function whose error type is
    // WrappedError, prefixing "wrapped: " on the way.
    WrappedError(Error inner) : what("wrapped: " + inner.what) {}
};

// Sums two digits, step by step; `steps` counts the steps that ran.
Result<int, WrappedError> add_digits(char a, char b, int& steps) {
    auto first = parse_digit(a);
    // On error returns at once with first's error converted; otherwise execution carries on.
    OVRA_RETURN_IF_ERROR(first);
    ++steps;
    auto second = parse_digit(b);
    // For ('4', 'x') the first step has already counted, so steps ends at 1 and the sum is never
    // built.
    OVRA_RETURN_IF_ERROR(second);
    ++steps;
    return *first + *second;
}

Result<void, Error> check_digit(char c) {
    // Keeps only success or the error, dropping the digit's value.
    return parse_digit(c).transform([](int) {});
}

// A void step passed on from a temporary; `else` after the macro binds to the caller's `if`.
Result<std::string, Error> describe(bool check, char c) {
    std::string path;
    if (check)
        OVRA_RETURN_IF_ERROR(check_digit(c));
    else
        path = "unchecked";
    // path is still empty only when the check ran and passed, so a digit gives "checked".
    if (path.empty()) path = "checked";
    return path;
}

TEST(Result, ReturnIfErrorPassesTheFirstFailureOnAndLetsSuccessContinue) {
    int steps = 0;
    auto sum = add_digits('4', '5', steps);
    ASSERT_TRUE(sum);
    EXPECT_EQ(*sum, 9);
    EXPECT_EQ(steps, 2);

    steps = 0;
    auto stopped = add_digits('4', 'x', steps);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().what, "wrapped: not a digit: x");
    EXPECT_EQ(steps, 1);

    EXPECT_EQ(*describe(true, '1'), "checked");
    EXPECT_EQ(describe(true, 'z').error().what, "not a digit: z");
    EXPECT_EQ(*describe(false, 'z'), "unchecked");
}

TEST(Result, ReturnIfErrorMovesAMoveOnlyErrorOut) {
    using Owned = std::unique_ptr<std::string>;
    // The error is a unique_ptr, so it can only be moved, never copied.
    const auto step = [](bool ok) -> Result<int, Owned> {
        if (ok) return 1;
        return fail(std::make_unique<std::string>("owned"));
    };
    const auto run = [&](bool ok) -> Result<void, Owned> {
        // Must move the error out of the temporary returned by step, since it cannot be copied.
        OVRA_RETURN_IF_ERROR(step(ok));
        return Ok{};
    };
    EXPECT_TRUE(run(true));
    EXPECT_EQ(*run(false).error(), "owned");
}

}  // namespace
}  // namespace ovra
