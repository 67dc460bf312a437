// A test that this machine cannot run (a tool, a display or root missing) skips and says why.
// Where the run must be whole, OVRA_REQUIRE_ALL_TESTS=1 (scripts/test.sh sets it once it has
// installed every tool), the same test fails instead: a skip must not pass a run that was
// meant to run everything.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace ovra::testing {

inline bool all_tests_required() {
    const char* value = std::getenv("OVRA_REQUIRE_ALL_TESTS");
    return value != nullptr && std::string_view(value) == "1";
}

}  // namespace ovra::testing

// Returns from the test (or its SetUp) as a skip, or as a failure where every test must run.
#define OVRA_SKIP_OR_FAIL(why)                                                              \
    do {                                                                                    \
        if (::ovra::testing::all_tests_required()) {                                        \
            GTEST_FAIL() << (why) << " (OVRA_REQUIRE_ALL_TESTS=1: this run must not skip)"; \
        } else {                                                                            \
            GTEST_SKIP() << (why);                                                          \
        }                                                                                   \
    } while (0)
