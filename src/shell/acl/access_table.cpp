/*
 * Builds the frozen access table and turns pattern text into compiled origin patterns and label
 * globs, with readable errors. An origin pattern holds a shared CompiledOnFirstUse, filled either
 * at once from a parsed pattern or later from its text; both ways spend the same once_flag, so
 * each object parses at most once.
 */
#include "shell/acl/access_table.hpp"

#include <type_traits>
#include <utility>

namespace ovra::shell::acl {
namespace {

// The cause is appended only when the error type has a member `message` viewable as a string_view;
// otherwise the text ends at "does not compile".
template <class E>
std::string describe(std::string_view text, const E& error) {
    std::string out = "pattern \"";
    out.append(text).append("\" does not compile");
    if constexpr (requires { std::string_view(error.message); }) {
        out.append(": ").append(std::string_view(error.message));
    }
    return out;
}

}  // namespace

std::shared_ptr<const AccessTable> new_access_table(
    ManifestMap manifests, GrantMap allowed, GrantMap denied,
    std::map<std::uint64_t, CommandScope> command_scopes,
    std::map<std::string, PluginScope> plugin_scopes, bool app_manifest_declared) {
    auto table = std::make_shared<AccessTable>();
    table->manifests = std::move(manifests);
    table->allowed = std::move(allowed);
    table->denied = std::move(denied);
    table->command_scopes = std::move(command_scopes);
    table->plugin_scopes = std::move(plugin_scopes);
    table->app_manifest_declared = app_manifest_declared;
    return table;
}

CompiledOnFirstUse::CompiledOnFirstUse(std::shared_ptr<const url_pattern::UrlPattern> compiled) {
    // Spends the once_flag here so that get() never parses the empty text_ and returns this
    // pattern instead.
    std::call_once(once_, [&] { compiled_ = std::move(compiled); });
}

const url_pattern::UrlPattern* CompiledOnFirstUse::get() const {
    // A failed parse leaves compiled_ null and still spends the flag, so the text is never parsed
    // again and every test fails.
    std::call_once(once_, [this] {
        if (auto compiled = url_pattern::parse_origin_pattern(text_)) {
            compiled_ = std::move(compiled).value();
        }
    });
    return compiled_.get();
}

Result<OriginPattern, std::string> compile_origin_pattern(std::string_view text) {
    auto compiled = url_pattern::parse_origin_pattern(text);
    if (!compiled) return fail(describe(text, compiled.error()));
    return OriginPattern{std::string(text),
                         std::make_shared<const CompiledOnFirstUse>(std::move(compiled).value())};
}

OriginPattern origin_pattern_compiled_on_first_use(std::string_view text) {
    return OriginPattern{std::string(text),
                         std::make_shared<const CompiledOnFirstUse>(std::string(text))};
}

Result<url_pattern::GlobPattern, std::string> compile_label_pattern(std::string_view text) {
    auto compiled = url_pattern::parse_window_pattern(text);
    if (!compiled) return fail(describe(text, compiled.error()));
    return std::move(compiled).value();
}

}  // namespace ovra::shell::acl
