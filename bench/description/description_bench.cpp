// The whole application-description build as the start-up runs it: on a fresh thread with the
// 8 MiB stack, so the figure includes the thread's creation, as it does at start-up.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "client/startup.hpp"
#include "common/sized_thread.hpp"
#include "config/client_description.hpp"

namespace {

void build_description_on_thread(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<ovra::Result<ovra::shell::ApplicationDescription, std::string>> built;
        auto started = ovra::run_on_sized_thread(ovra::kDescriptionThreadStack, [&built] {
            built.emplace(ovra::config::build_app_description(ovra::shell::AssetTable{}));
        });
        if (!started || !built || !*built) std::abort();
        benchmark::DoNotOptimize(built);
    }
}
BENCHMARK(build_description_on_thread)->Unit(benchmark::kMicrosecond);

// The same build on the calling thread, to tell the thread's cost from the build's.
void build_description_inline(benchmark::State& state) {
    for (auto _ : state) {
        auto built = ovra::config::build_app_description(ovra::shell::AssetTable{});
        if (!built) std::abort();
        benchmark::DoNotOptimize(built);
    }
}
BENCHMARK(build_description_inline)->Unit(benchmark::kMicrosecond);

}  // namespace
