// The run-time access table: a capability resolved against the permission
// manifests into, per command key, the grants that admit its callers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "shell/acl/permission_manifest.hpp"
#include "url_pattern/glob.hpp"
#include "url_pattern/url_pattern.hpp"

namespace ovra::shell::acl {

// A URL pattern compiled when it is first tested, once, by whichever thread
// asks first. The access table holds a few hundred origin patterns and a page
// calls a handful of commands: compiled up front they would stand between the
// start of the process and its first window.
class CompiledOnFirstUse {
  public:
    explicit CompiledOnFirstUse(std::string text) : text_(std::move(text)) {}
    explicit CompiledOnFirstUse(std::shared_ptr<const url_pattern::UrlPattern> compiled);
    CompiledOnFirstUse(const CompiledOnFirstUse&) = delete;
    CompiledOnFirstUse& operator=(const CompiledOnFirstUse&) = delete;

    // nullptr when the text does not compile.
    const url_pattern::UrlPattern* get() const;
    // A pattern that does not compile matches nothing.
    bool test(std::string_view address) const {
        const url_pattern::UrlPattern* pattern = get();
        return pattern != nullptr && pattern->test(address);
    }

  private:
    std::string text_;
    mutable std::once_flag once_;
    mutable std::shared_ptr<const url_pattern::UrlPattern> compiled_;
};

// A pattern over full page addresses. The text is kept as written; the
// compiled form is shared read-only.
struct OriginPattern {
    std::string text;
    std::shared_ptr<const CompiledOnFirstUse> compiled;
};

// A page that the shell serves from the application itself.
struct LocalPage {};
// A page loaded from elsewhere, admitted when its address matches `origin`.
struct RemotePage {
    OriginPattern origin;
};
using CallerContext = std::variant<LocalPage, RemotePage>;

// One admitted kind of caller for one command.
struct CommandGrant {
    CallerContext caller;
    std::vector<url_pattern::GlobPattern> window_patterns;
    std::vector<url_pattern::GlobPattern> webview_patterns;
    std::optional<std::uint64_t> scope;  // key into AccessTable::command_scopes
};

// Scope values that a module applies to its commands.
struct PluginScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};
using CommandScope = PluginScope;

using GrantMap = std::map<std::string, std::vector<CommandGrant>>;

struct AccessTable {
    ManifestMap manifests;
    GrantMap allowed;
    GrantMap denied;
    std::map<std::uint64_t, CommandScope> command_scopes;
    std::map<std::string, PluginScope> plugin_scopes;
    bool app_manifest_declared = false;
};

// Takes every part by value and freezes the table: nothing changes it afterwards.
std::shared_ptr<const AccessTable> new_access_table(
    ManifestMap manifests, GrantMap allowed, GrantMap denied,
    std::map<std::uint64_t, CommandScope> command_scopes,
    std::map<std::string, PluginScope> plugin_scopes, bool app_manifest_declared);

// Compiles an origin pattern, keeping an unchanged copy of its text. The error
// is a readable account of why the text does not compile.
Result<OriginPattern, std::string> compile_origin_pattern(std::string_view text);
// An origin pattern that compiles on its first test. The caller has checked
// that the text compiles (compile_origin_pattern).
OriginPattern origin_pattern_compiled_on_first_use(std::string_view text);
// Compiles a window or webview label glob.
Result<url_pattern::GlobPattern, std::string> compile_label_pattern(std::string_view text);

}  // namespace ovra::shell::acl
