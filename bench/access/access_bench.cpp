// Cost of the access test that every command call of a page passes, against the client's own
// table: the common product-page call, a local page, and a refusal.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "config/permissions.hpp"
#include "shell/acl/access_test.hpp"

namespace {

using ovra::shell::acl::Caller;
using ovra::shell::acl::LocalCaller;
using ovra::shell::acl::RemoteCaller;

const ovra::shell::acl::AccessTable& table() {
    static const auto built = [] {
        auto result = ovra::config::build_access_table(ovra::config::build_permission_manifests());
        if (!result) {
            std::cerr << "access table: " << result.error() << '\n';
            std::abort();
        }
        return std::move(result).value();
    }();
    return *built;
}

void check(benchmark::State& state, const char* command, const char* window, Caller caller,
           bool expected) {
    const auto& t = table();
    for (auto _ : state) {
        auto decision = ovra::shell::acl::check_access(t, command, window, window, caller);
        if (decision.allowed != expected) std::abort();
        benchmark::DoNotOptimize(decision);
    }
}

// The typical call: a product page in the main window asks for a window command.
BENCHMARK_CAPTURE(check, product_page_window_command, "plugin:window|inner_size", "main",
                  Caller{RemoteCaller{"https://app.getovra.com/workspace/42?tab=files#top"}}, true);
BENCHMARK_CAPTURE(check, product_page_app_command, "open_new_window", "main",
                  Caller{RemoteCaller{"https://app.getovra.com/workspace/42"}}, true);
BENCHMARK_CAPTURE(check, local_page, "plugin:window|title", "main", Caller{LocalCaller{}}, true);
BENCHMARK_CAPTURE(check, lookalike_refused, "plugin:window|inner_size", "main",
                  Caller{RemoteCaller{"https://app.getovra.com.example.com/"}}, false);

}  // namespace
