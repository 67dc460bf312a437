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
    if (c < '0' || c > '9') return fail(Error{std::string("not a digit: ") + c});
    return c - '0';
}

TEST(Result, ChainsValuesAndStopsAtTheFirstError) {
    auto doubled = parse_digit('4').and_then([](int v) -> Result<int, Error> { return v * 2; });
    ASSERT_TRUE(doubled);
    EXPECT_EQ(*doubled, 8);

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
    static_assert(std::is_same_v<decltype(text), Result<std::string, Error>>);
    EXPECT_EQ(*text, "7");
    EXPECT_EQ(parse_digit('-').transform([](int v) { return v + 1; }).error().what, "not a digit: -");

    int seen = 0;
    Result<void, Error> done = parse_digit('3').transform([&](int v) { seen = v; });
    EXPECT_TRUE(done);
    EXPECT_EQ(seen, 3);
}

TEST(Result, OrElseRecoversAndTransformErrorRewrites) {
    auto recovered = parse_digit('q').or_else([](const Error&) -> Result<int, Error> { return 0; });
    EXPECT_EQ(*recovered, 0);
    EXPECT_EQ(*parse_digit('5').or_else([](const Error&) -> Result<int, Error> { return 0; }), 5);

    auto coded = parse_digit('q').transform_error([](const Error& e) { return e.what.size(); });
    static_assert(std::is_same_v<decltype(coded), Result<int, std::size_t>>);
    EXPECT_EQ(coded.error(), std::string("not a digit: q").size());
}

TEST(Result, VoidFormSharesTheChainingOperations) {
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
    auto inner = std::move(owned).transform([](std::unique_ptr<int> p) { return *p; });
    EXPECT_EQ(*inner, 9);
    auto moved = Result<std::unique_ptr<int>, Error>(std::make_unique<int>(4))
                     .and_then([](std::unique_ptr<int> p) -> Result<std::unique_ptr<int>, Error> {
                         *p += 1;
                         return p;
                     });
    EXPECT_EQ(**moved, 5);
}

}  // namespace
}  // namespace ovra
